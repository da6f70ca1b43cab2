#include "printer/jobproc/PrintJob.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "pdfsettings/FileHelpers.h"
#include "pdfsettings/GhostscriptCommand.h"
#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/PdfOptions.h"
#include "pdfsettings/QuickPdfSteps.h"
#include "platform/base/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/quickpdf/QuickPdf.h"
#include "platform/registry/Registry.h"
#include "printer/jobproc/Delivery.h"

namespace jobproc {
namespace {

namespace fs = std::filesystem;
using namespace pdfsettings;

// A 260-character buffer: the longest answer every reader of CreatorStatus
// takes whole.
constexpr std::size_t kPathBuffer = 260;

struct OptionReader {
  std::string_view key;
  SectionRead (*read)(const std::string&, int);
};
// The order in which the option files are consumed.
constexpr std::array<OptionReader, 10> kOptionReaders = {{
    {"PDFGeneral", ReadPDFGeneralFromINI},
    {"PDFSecurity", ReadPDFSecurityFromINI},
    {"PageSetup", ReadPDFPageSetupFromINI},
    {"FileOptions", ReadPDFFileOptionsFromINI},
    {"PDFCompression", ReadPDFCompressionFromINI},
    {"FontOptions", ReadPDFFontOptionsFromINI},
    {"ColorOptions", ReadPDFColorOptionsFromINI},
    {"DisplayOptions", ReadPDFDisplayOptionsFromINI},
    {"WatermarkOptions", ReadPDFWatermarkOptionsFromINI},
    {"PDFOtherSettings", ReadPDFOtherSettingsFromINI},
}};

constexpr std::array<std::string_view, kOptionKeyCount> OptionKeys() {
  std::array<std::string_view, kOptionKeyCount> keys{};
  for (size_t i = 0; i < kOptionKeyCount; ++i) keys[i] = kOptionReaders[i].key;
  return keys;
}

// One line an INI value and a log hold: control characters become blanks,
// and it ends within kReasonMax bytes (on a whole UTF-8 character).
std::string ReasonLine(std::string reason) {
  for (char& c : reason)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return platform::CutToBuffer(reason, kReasonMax + 1);
}

// The answer carries the token of the announcement it answers, so the
// server takes it for that job alone; a failure gives its reason with it
// (to standard error as well, for whoever reads the printer's log). `reason`
// is empty for a success. Returns the status the job ends with: an answer
// that cannot be written fails the job, whatever it said.
std::string Answer(const std::string& outputPath, const std::string& jobToken, const std::string& reason) {
  const bool made = reason.empty();
  const std::string line = made ? std::string() : ReasonLine(reason);
  const char* shown = outputPath.empty() ? "no PDF announced" : outputPath.c_str();
  if (!made) std::fprintf(stderr, "vexelPrn: %s: %s\n", shown, line.c_str());
  const std::string status = (made ? "1-" : "0-") + outputPath;
  if (const std::error_code ec = WriteAnswer(status, jobToken, line)) {
    LogRefusal("the answer \"" + status + "\" cannot be written to win.ini (" + ec.message() + ")");
    return "0-" + outputPath;
  }
  return status;
}

// Removes the files of the job that are ours to remove, whatever road it took.
struct JobFiles {
  std::string postScript;
  std::string argumentFile;
  ~JobFiles() {
    std::error_code ec;
    if (!postScript.empty()) fs::remove(postScript, ec);
    if (!argumentFile.empty()) fs::remove(argumentFile, ec);
  }
};

// Consumes the announced option files that lie in the server's ticket
// folder; any other path is neither read nor deleted, and refuses the job
// (`refusal` says why). The key of the first file that was damaged, so the
// PDF could not be made as announced (a password that does not open, say),
// empty when none was.
std::string ConsumeOptionFiles(const Announcement& taken, const Confinement& confinement, std::string& refusal) {
  std::string damaged;
  for (size_t i = 0; i < kOptionKeyCount; ++i) {
    const std::string& path = taken.optionFiles[i];
    const std::string why = path.empty() ? std::string() : CheckOptionFile(path, confinement);
    if (!why.empty()) {
      if (refusal.empty()) refusal = why + ": \"" + path + "\"";
      continue;
    }
    // The keys were blanked as the announcement was taken; a consuming
    // reader would blank them again, perhaps under the next job's feet.
    if (kOptionReaders[i].read(path, 0) == SectionRead::kDamaged && damaged.empty())
      damaged = kOptionReaders[i].key;
    if (!path.empty()) ::unlink(path.c_str());
  }
  return damaged;
}

// The job's PostScript, behind the prologue that keeps every font's text;
// `copied` counts the job's own bytes.
bool CopyStdinToTempFile(std::FILE* input, std::string& path, std::uintmax_t& copied) {
  copied = 0;
  UniqueFile file = CreateUniqueTempFile("tmp", path, "wb");
  if (!file) return false;
  if (std::fwrite(kDistinctFontNamesPrologue.data(), 1, kDistinctFontNamesPrologue.size(), file.get()) !=
      kDistinctFontNamesPrologue.size())
    return false;
  std::array<char, 64 * 1024> block{};
  for (;;) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), input);
    if (n == 0) break;
    if (std::fwrite(block.data(), 1, n, file.get()) != n) return false;
    copied += n;
  }
  if (std::ferror(input)) return false;
  return std::fclose(file.release()) == 0;
}

// Ghostscript's exit code, or nullopt when it could not be started or had to
// be killed after the time-out.
std::optional<int> RunGhostscript(const std::string& commandLine, std::chrono::milliseconds timeout) {
  const std::vector<std::string> argv = CommandLineToArgvA(commandLine);
  if (argv.empty()) return std::nullopt;
  std::error_code ec;
  platform::Process gs = LaunchProgram(argv[0], {argv.begin() + 1, argv.end()}, ec);
  if (!gs) return std::nullopt;
  if (!gs.WaitFor(timeout)) {
    (void)gs.Kill();
    gs.Wait();
    return std::nullopt;
  }
  return gs.ExitCode();
}

// The page-setup record asks for a redraw unless it keeps letter pages
// (612 x 792 points, portrait) at 100 %.
bool ResizeAsked() {
  const auto [w, h] = TargetPageSize(g_pdfPageSetup);
  return g_pdfPageSetup.Scaling != 100 || std::abs(w - 612) > 0.5 || std::abs(h - 792) > 0.5;
}

bool EncryptionAsked() {
  const _PDF_SECURITY_INFO& s = g_pdfSecInfo;
  if (s.UseSecurity == 0) return false;
  const auto text = [](const std::string& v) { return v.substr(0, v.find('\0')); };
  return (s.PasswdOpen && !text(s.PasswdOpenString).empty()) || (s.PasswdChange && !text(s.PasswdChangeString).empty());
}

// Watermark, viewer settings and encryption on one loaded file; the first
// step the settings ask for that did not happen, empty when none.
std::string FinishFile(QuickPdfDriver& driver, const std::string& path) {
  std::string failed;
  // A watermark that stamps nothing (an image or composite entry, size 0) is
  // skipped: the PDF is still what the settings can give.
  if (AddUserDefinedWatermark(&driver, path) == 0 && WatermarkStamps()) failed = "the watermark could not be stamped";
  if (AddDisplayOptions(&driver, path) == 0 && failed.empty()) failed = "the viewer settings could not be saved";
  if (EncryptPDFUsingISed(&driver, path) == 0 && EncryptionAsked() && failed.empty())
    failed = "the PDF could not be encrypted";
  return failed;
}

// The post-processing steps in their fixed order; why the PDF is not what
// the settings asked for, empty when it is. `pageFiles` is the count of page
// files a split left beside `output` (which is then gone), else 0.
std::string PostProcess(const std::string& output, int& pageFiles) {
  pageFiles = 0;
  QuickPdfDriver driver;
  struct Release {
    QuickPdfDriver& d;
    ~Release() { UnInitPDFLibrary(&d); }
  } release{driver};
  int documentId = 0;
  if (!InitPDFLibrary(&driver)) return "the PDF library could not be started";
  if (!LoadFromFileUsingISed(&driver, output, &documentId)) return "Ghostscript's PDF could not be read";

  std::string failed;
  if (ResizePDFPagesUsingISed(&driver, output) == 0 && ResizeAsked()) failed = "the pages could not be resized";
  const int pages = driver.library ? driver.library->PageCount() : 0;
  if (StitchPDFPagesUsingISed(&driver, output) == 0 && g_pdfOtherSettings.Stitch != 0 && pages > 1 && failed.empty())
    failed = "the pages could not be stitched";

  if (g_pdfOtherSettings.SplitByPage == 0) {
    const std::string finished = FinishFile(driver, output);
    return failed.empty() ? finished : failed;
  }

  const int count = SplitPDFPagesUsingISed(&driver, output);
  if (count < 1) return "the PDF has no page to split";
  bool allSaved = true;
  for (int page = 1; page <= count; ++page) {
    std::string pagePath;
    if (CreateSplitPDFFileName(page, output, pagePath) <= 0 || !LoadFromFileUsingISed(&driver, pagePath, &documentId)) {
      allSaved = false;
      continue;
    }
    const std::string finished = FinishFile(driver, pagePath);
    if (failed.empty() && !finished.empty()) failed = finished + " (page " + std::to_string(page) + ")";
  }
  // The whole document goes only once every page stands on its own.
  if (!allSaved) return "a page file could not be saved";
  std::error_code ec;
  fs::remove(output, ec);
  if (ec && failed.empty()) failed = "the split document could not be removed (" + ec.message() + ")";
  pageFiles = count;
  return failed;
}

// The finished files leave the job's private folder for the announced
// place as one step: the PDF, or every page file of a split one with an
// older PDF of the announced name removed (readers would take it for this
// job's). Why they could not, empty when they all stand in place.
std::string Deliver(Delivery& delivery, const std::string& made, const std::string& output, int pageFiles) {
  const std::string name = fs::path(output).filename().string();
  if (pageFiles == 0) {
    if (const std::error_code ec = delivery.Add(made, name))
      return "the PDF cannot be written into the result folder (" + ec.message() + ")";
  }
  for (int page = 1; page <= pageFiles; ++page) {
    std::string from, to;
    if (CreateSplitPDFFileName(page, made, from) <= 0 || CreateSplitPDFFileName(page, output, to) <= 0)
      return "page " + std::to_string(page) + " has no file name";
    if (const std::error_code ec = delivery.Add(from, fs::path(to).filename().string()))
      return "page " + std::to_string(page) + " cannot be written into the result folder (" + ec.message() + ")";
  }
  if (pageFiles > 0) delivery.Remove(name);
  if (const std::error_code ec = delivery.Place())
    return "the finished files cannot take their names in the result folder, which is left as it was (" +
           ec.message() + ")";
  return {};
}

std::string RunJob(std::FILE* input, const JobSettings& settings, std::string& output, std::string& token) {
  InitializeCommonGlobals();
  g_szCreateApp.assign(1, '0');  // gcc 12 warns falsely on assigning a literal here
  g_nFileExistsAction = 0;
  g_bWizardMode = 0;

  // The announcement is taken whole and blanked at once: it serves this job
  // alone. A job that finds none of its own (a stray, late or foreign print
  // job) is refused: nothing of it reaches a result or the answer, and
  // another job's announcement stays for that job.
  const char* title = std::getenv(std::string(kJobTitleVariable).c_str());
  std::string unbound;
  const std::optional<Announcement> taken =
      TakeAnnouncement(OptionKeys(), TitleToken(title != nullptr ? title : ""), unbound);
  if (!taken) {
    LogRefusal(unbound);
    return "0-";
  }
  output = taken->output;
  token = taken->jobToken;

  // The option files go first, whatever happens later: none of them, with
  // the passwords they may hold, stays behind.
  InitializePDFOptions();
  struct FreeLists {
    ~FreeLists() { FreePDFOtherSettings(); }
  } freeLists;
  std::string refusal;
  const std::string damaged = ConsumeOptionFiles(*taken, settings.confinement, refusal);
  // The folder is held from here on: the PDF goes into the folder this walk
  // found, never through a link put on its path later.
  platform::UniqueFd outputFolder;
  if (refusal.empty()) {
    if (const std::string why = CheckOutputPath(output, settings.confinement); !why.empty())
      refusal = why + ": \"" + output + "\"";
    else if (const std::string unreached = OpenOutputFolder(output, settings.confinement, outputFolder);
             !unreached.empty())
      refusal = unreached + ": \"" + output + "\"";
  }
  if (!refusal.empty()) {
    LogRefusal(refusal);
    return Answer(output, token, "the job was refused: " + refusal);
  }
  // An answer its readers would cut could never be matched to this job.
  if (output.size() >= kPathBuffer)
    return Answer(output, token,
                  "the announced path is longer than " + std::to_string(kPathBuffer - 1) + " bytes");

  std::string gs;
  if (!GetGhostscript(gs)) {
    platform::ShowMessageBox(std::string(kNoConverterText), std::string(kNoConverterCaption),
                             platform::kMbOk | platform::kMbIconWarning);
    return Answer(output, token, "Ghostscript (" + std::string(kGhostscriptProgram) + ") was not found");
  }
  if (!damaged.empty()) return Answer(output, token, "the settings file announced as " + damaged + " is damaged");

  // Everything the job makes, the unencrypted PDF above all, stays in a
  // folder only this account enters until it is finished.
  const PrivateTempFolder work;
  if (!work.Made()) {
    LogRefusal("no private temporary folder can be made");
    return Answer(output, token, "no private temporary folder can be made");
  }
  JobFiles files;
  std::uintmax_t copied = 0;
  if (!CopyStdinToTempFile(input, files.postScript, copied))
    return Answer(output, token, "the print job could not be stored in the temporary folder");
  if (copied == 0) {
    // The document never became pages: a filter before us failed (a
    // picture that is none) and the scheduler fails the job. A blank PDF
    // would pass for the document; the client that printed it learns from
    // the scheduler why it failed and answers with that reason.
    std::fprintf(stderr, "vexelPrn: %s: the print job brought no data: no PDF is made\n", output.c_str());
    return "0-" + output;
  }
  (void)AppendPDFDocInfo(files.postScript, g_pdfDocInfo);

  const std::string made = (work.Path() / "out.pdf").string();
  std::string commandLine, why;
  if (!CreateConversionCmd(gs, made, files.postScript, commandLine, files.argumentFile, settings.mergeFolders,
                           &why))
    return Answer(output, token, "Ghostscript's arguments could not be made: " + why);

  std::error_code ec;
  const std::optional<int> exitCode = RunGhostscript(commandLine, settings.ghostscriptTimeout);
  if (!exitCode)
    return Answer(output, token, "Ghostscript could not be started or did not finish within its time-out");
  if (*exitCode != 0)
    return Answer(output, token, "Ghostscript failed (exit code " + std::to_string(*exitCode) + ")");
  if (!fs::is_regular_file(made, ec)) return Answer(output, token, "Ghostscript made no PDF");

  int pageFiles = 0;
  if (const std::string failed = PostProcess(made, pageFiles); !failed.empty()) return Answer(output, token, failed);
  // A folder moved away or replaced while the PDF was made is no place anyone
  // looks for it.
  if (const std::string moved = FolderMovedSince(output, settings.confinement, outputFolder); !moved.empty())
    return Answer(output, token, moved);
  Delivery delivery(std::move(outputFolder), settings.resultMode);
  if (const std::string why = Deliver(delivery, made, output, pageFiles); !why.empty())
    return Answer(output, token, why);
  // A result nobody hears of was not delivered: unless the answer is
  // written, the folder goes back as it was.
  const std::string status = Answer(output, token, "");
  if (status.starts_with("1-")) delivery.Keep();
  return status;
}

}  // namespace

JobSettings ReadJobSettings() {
  JobSettings settings;
  std::error_code ec;
  const std::optional<platform::RegistryKey> key =
      platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
  if (!key) return settings;
  if (const std::optional<std::string> folders = key->GetString(kMergeFoldersValue)) {
    std::istringstream lines(*folders);
    for (std::string line; std::getline(lines, line);) {
      const fs::path folder(line);
      if (folder.is_absolute()) settings.mergeFolders.push_back(folder);
    }
  }
  if (const std::optional<uint32_t> mode = key->GetDword(kResultModeValue))
    settings.resultMode = (*mode & 0666) | 0600;
  if (const std::optional<uint32_t> seconds = key->GetDword(kGhostscriptTimeoutValue); seconds && *seconds > 0)
    settings.ghostscriptTimeout = std::chrono::seconds(*seconds);
  settings.confinement = ReadConfinement();
  return settings;
}

bool IsMonitorCommandLine(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::string_view(argv[1]) == kMonitorArgument;
}

std::string RunPrintJob(std::FILE* input, const JobSettings& settings) {
  std::string output, token;
  try {
    return RunJob(input, settings, output, token);
  } catch (const std::exception& e) {
    return output.empty() ? std::string("0-") : Answer(output, token, std::string("unexpected failure: ") + e.what());
  }
}

int VexelPrnMain(int argc, const char* const* argv) {
  if (!IsMonitorCommandLine(argc, argv)) {
    platform::ShowMessageBox(std::string(kWrongStartText), std::string(kWrongStartCaption),
                             platform::kMbOk | platform::kMbIconWarning);
    return 1;
  }
  // The monitor fails the print job on a failed answer, so the scheduler
  // does not count it done.
  return RunPrintJob(stdin, ReadJobSettings()).starts_with("1-") ? 0 : kJobFailedExit;
}

}  // namespace jobproc
