#include "printer/jobproc/PrintJob.h"

#include <array>
#include <cmath>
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

namespace jobproc {
namespace {

namespace fs = std::filesystem;
using namespace pdfsettings;

constexpr std::string_view kOutputKey = "ZODUzidari";
constexpr std::string_view kStatusKey = "CreatorStatus";
// A 260-character buffer: the longest answer every reader of CreatorStatus
// takes whole.
constexpr std::size_t kPathBuffer = 260;
// Paths are read whole: a path cut to a buffer names another file, which a
// consuming reader would then delete.
constexpr std::size_t kWholeValue = 1 << 20;

std::string ReadChannelValue(std::string_view key) {
  return platform::WinIniGetString(kWinIniSection, key, {}, kWholeValue);
}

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

std::string Answer(bool made, const std::string& outputPath) {
  std::string status = (made ? "1-" : "0-") + outputPath;
  (void)platform::WinIniWriteString(kWinIniSection, kStatusKey, status);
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

// Consumes all ten option files; false when one was damaged, so the PDF
// could not be made as announced (a password that does not open, say).
bool ConsumeOptionFiles() {
  bool whole = true;
  for (const OptionReader& reader : kOptionReaders) {
    const std::string path = ReadChannelValue(reader.key);
    if (reader.read(path, 1) == SectionRead::kDamaged) whole = false;
  }
  return whole;
}

// The job's PostScript, behind the prologue that keeps every font's text.
bool CopyStdinToTempFile(std::FILE* input, std::string& path) {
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

// Watermark, viewer settings and encryption on one loaded file; false when a
// step that the settings ask for did not happen.
bool FinishFile(QuickPdfDriver& driver, const std::string& path) {
  bool ok = true;
  // A watermark that stamps nothing (an image or composite entry, size 0) is
  // skipped: the PDF is still what the settings can give.
  if (AddUserDefinedWatermark(&driver, path) == 0 && WatermarkStamps()) ok = false;
  if (AddDisplayOptions(&driver, path) == 0) ok = false;
  if (EncryptPDFUsingISed(&driver, path) == 0 && EncryptionAsked()) ok = false;
  return ok;
}

// The post-processing steps in their fixed order; false when the PDF is not
// what the settings asked for.
bool PostProcess(const std::string& output) {
  QuickPdfDriver driver;
  struct Release {
    QuickPdfDriver& d;
    ~Release() { UnInitPDFLibrary(&d); }
  } release{driver};
  int documentId = 0;
  if (!InitPDFLibrary(&driver)) return false;
  if (!LoadFromFileUsingISed(&driver, output, &documentId)) return false;

  bool ok = true;
  if (ResizePDFPagesUsingISed(&driver, output) == 0 && ResizeAsked()) ok = false;
  const int pages = driver.library ? driver.library->PageCount() : 0;
  if (StitchPDFPagesUsingISed(&driver, output) == 0 && g_pdfOtherSettings.Stitch != 0 && pages > 1) ok = false;

  if (g_pdfOtherSettings.SplitByPage == 0) return FinishFile(driver, output) && ok;

  const int count = SplitPDFPagesUsingISed(&driver, output);
  if (count < 1) return false;
  bool allSaved = true;
  for (int page = 1; page <= count; ++page) {
    std::string pagePath;
    if (CreateSplitPDFFileName(page, output, pagePath) <= 0 || !LoadFromFileUsingISed(&driver, pagePath, &documentId)) {
      allSaved = false;
      continue;
    }
    if (!FinishFile(driver, pagePath)) ok = false;
  }
  // The whole document goes only once every page stands on its own.
  if (!allSaved) return false;
  std::error_code ec;
  fs::remove(output, ec);
  return ok && !ec;
}

std::string RunJob(std::FILE* input, const JobSettings& settings, std::string& output) {
  InitializeCommonGlobals();
  g_szCreateApp.assign(1, '0');  // gcc 12 warns falsely on assigning a literal here
  g_nFileExistsAction = 0;
  g_bWizardMode = 0;

  output = ReadChannelValue(kOutputKey);
  if (output.empty()) return Answer(false, "");

  // The option files go first, whatever happens later: none of them, with
  // the passwords they may hold, stays behind.
  InitializePDFOptions();
  struct FreeLists {
    ~FreeLists() { FreePDFOtherSettings(); }
  } freeLists;
  const bool settingsWhole = ConsumeOptionFiles();
  // An answer its readers would cut could never be matched to this job.
  if (output.size() >= kPathBuffer) return Answer(false, output);

  std::string gs;
  if (!GetGhostscript(gs)) {
    platform::ShowMessageBox(std::string(kNoConverterText), std::string(kNoConverterCaption),
                             platform::kMbOk | platform::kMbIconWarning);
    return Answer(false, output);
  }
  if (!settingsWhole) return Answer(false, output);

  JobFiles files;
  if (!CopyStdinToTempFile(input, files.postScript)) return Answer(false, output);
  (void)AppendPDFDocInfo(files.postScript, g_pdfDocInfo);

  std::string commandLine;
  if (!CreateConversionCmd(gs, output, files.postScript, commandLine, files.argumentFile, settings.mergeFolders))
    return Answer(false, output);

  // A stale file from an earlier job must not pass for this job's result.
  std::error_code ec;
  fs::remove(output, ec);
  const std::optional<int> exitCode = RunGhostscript(commandLine, settings.ghostscriptTimeout);
  if (exitCode != 0 || !fs::is_regular_file(output, ec)) return Answer(false, output);

  return Answer(PostProcess(output), output);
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
  if (const std::optional<uint32_t> seconds = key->GetDword(kGhostscriptTimeoutValue); seconds && *seconds > 0)
    settings.ghostscriptTimeout = std::chrono::seconds(*seconds);
  return settings;
}

bool IsMonitorCommandLine(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::string_view(argv[1]) == kMonitorArgument;
}

std::string RunPrintJob(std::FILE* input, const JobSettings& settings) {
  std::string output;
  try {
    return RunJob(input, settings, output);
  } catch (const std::exception&) {
    return Answer(false, output);
  }
}

int VexelPrnMain(int argc, const char* const* argv) {
  if (!IsMonitorCommandLine(argc, argv)) {
    platform::ShowMessageBox(std::string(kWrongStartText), std::string(kWrongStartCaption),
                             platform::kMbOk | platform::kMbIconWarning);
    return 1;
  }
  RunPrintJob(stdin, ReadJobSettings());
  return 0;
}

}  // namespace jobproc
