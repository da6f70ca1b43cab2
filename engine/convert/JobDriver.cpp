#include "engine/convert/JobDriver.h"

#include "engine/convert/ConversionLog.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/convert/ConversionTicket.h"
#include "engine/convert/JobItems.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/render/PDFResourceManager.h"
#include "platform/base/Clock.h"
#include "platform/base/MessageBox.h"
#include "platform/base/SystemDir.h"
#include "platform/files/FileBeneath.h"
#include "platform/files/FileMove.h"
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kPageLimitReason[] = "Amount of pages to be processed exceeds MAX set by the Administrator.";

// The installation keeps the address that messages asking for a report end
// with beside the server's own settings; the server's messages read the same
// value.
constexpr char kInstallationKey[] = "Software\\Corvanti Inc.\\Quorbis\\Quorbis";
constexpr char kSupportAddressValue[] = "SupportAddress";

std::string InstalledSupportAddress() {
  std::error_code ec;
  const auto key = platform::RegistryKey::Open(platform::RegRoot::kLocalMachine, kInstallationKey, ec);
  if (!key) {
    return {};
  }
  return key->GetString(kSupportAddressValue).value_or("");
}

// Installs the job's error log for the internal-error paths of every subsystem.
class CScopedErrorLog {
 public:
  explicit CScopedErrorLog(CEngineErrorLog* log) { SetEngineErrorLog(log); }
  ~CScopedErrorLog() { SetEngineErrorLog(nullptr); }
  CScopedErrorLog(const CScopedErrorLog&) = delete;
  CScopedErrorLog& operator=(const CScopedErrorLog&) = delete;
};

// A failure that takes the failure road with its reason and ticket rule.
struct S_JobFailure {
  std::string reason;
  bool keepTicket = false;
};

std::string ExceptionText(int code) {
  switch (code) {
    case PDF_ERR_OBJECT_NOT_FOUND:
      return "Error: PDF_EXCEPTION_OBJNOTFOUND";
    case PDF_ERR_DAMAGED_FILE:
      return "Error: PDF_EXCEPTION_DAMAGED";
    case PDF_ERR_PASSWORD_REQUIRED:
      return "Error: PDF_EXCEPTION_NOPASSWORD";
    case PDF_ERR_ENCRYPTION_UNSUPPORTED:
      return "Error: PDF_EXCEPTION_ENCRYPTION_NOT_SUPPORTED";
    case PDF_ERR_NOT_PERMITTED:
      return "Error: PDF_EXCEPTION_NOCONVERSIONALLOWED";
    case PDF_ERR_FONT_MISSING:
      return "Error: PDF_EXCEPTION_NOFONT";
    default:
      return " Unspecified error. ";
  }
}

class CJobDriver {
 public:
  CJobDriver(const S_PDF_JobItems& items, const S_PDF_EngineParts& parts, const S_PDF_DeliveryTiming& timing)
      : m_items(items),
        m_parts(parts),
        m_paths(DeriveJobPaths(items, platform::Clock().Local())),
        m_log(items.logFolder, 0),
        m_errors(items.logFolder, 1, items.inputPath),
        m_scopedErrors(&m_errors),
        m_delivery(m_items, m_paths, m_log, m_errors, timing) {}

  int Run();

 private:
  void EnsureDefaultTicket();
  std::optional<S_JobFailure> ReadTickets();
  int CountPagesToProcess();
  void RebuildFullTree();
  void NoteMissingPages();
  void DrawPages();
  std::optional<S_JobFailure> RunWriters();
  // The dispatch rows the variant selects, in running order.
  [[nodiscard]] std::vector<const S_PDF_WriterMode*> SelectedModes() const;
  int Fail(const S_JobFailure& failure);
  int FailUnreachableInput(const std::error_code& ec);
  void WithdrawResults();
  void FreeJobObjects();

  const S_PDF_JobItems& m_items;
  const S_PDF_EngineParts& m_parts;
  S_PDF_JobPaths m_paths;
  CConversionLog m_log;
  CConversionLog m_errors;
  CScopedErrorLog m_scopedErrors;
  CResultDelivery m_delivery;

  std::string m_stage;
  std::string m_variantCopy;
  std::string m_resultPath;
  int m_resultRank = -1;
  bool m_fullTreeBuilt = false;
  bool m_missingPagesNoted = false;
  // What the writers of this job have written so far, in writing order.
  std::vector<std::string> m_writtenFiles;
  std::vector<std::string> m_resultNames;

  // Job objects, freed in the reverse order of their making on every path.
  std::unique_ptr<C_PDF_Document> m_document;
  std::unique_ptr<IPageDrawing> m_drawing;
  std::unique_ptr<IPageSelection> m_selection;
};

void CJobDriver::FreeJobObjects() {
  m_selection.reset();
  m_drawing.reset();
  m_document.reset();
}

// A failed job delivers nothing: the results its earlier writers wrote go,
// so the result folder never holds a part of a job beside its error note.
void CJobDriver::WithdrawResults() {
  if (m_writtenFiles.empty()) {
    return;
  }
  // A writer names a folder it made after the files in it: the folder
  // goes once they are gone, and only when nothing else is in it.
  for (const std::string& path : m_writtenFiles) {
    if (::unlink(path.c_str()) != 0 && (errno == EISDIR || errno == EPERM)) {
      ::rmdir(path.c_str());
    }
  }
  std::string names;
  for (const std::string& name : m_resultNames) {
    names += (names.empty() ? "\"" : ", \"") + name + "\"";
  }
  m_resultNames.clear();
  m_writtenFiles.clear();
  m_log.Write("   The results written before the failure are removed: " + names);
}

int CJobDriver::Fail(const S_JobFailure& failure) {
  FreeJobObjects();
  WithdrawResults();
  return m_delivery.ReportConversionFailure(failure.reason, m_variantCopy, failure.keepTicket);
}

void CJobDriver::EnsureDefaultTicket() {
  // Only the engine's own default ticket is made from the template: a job
  // ticket the server named but that is gone fails the job instead of
  // running it with settings nobody chose.
  if (!m_paths.defaultTicket || platform::PathExists(m_paths.jobTicketPath)) {
    return;
  }
  std::string bytes;
  if (!platform::ReadRegularFile(platform::JoinPath(m_paths.engineFolder, "default.tik"), bytes, 1u << 20)) {
    platform::ReplaceFileContents(m_paths.jobTicketPath, bytes);
  }
}

std::optional<S_JobFailure> CJobDriver::ReadTickets() {
  const std::string* tickets[] = {&m_paths.jobTicketPath, &m_items.limitTicket};
  for (const std::string* ticket : tickets) {
    if (ticket->empty()) {
      continue;
    }
    const bool limitTicket = ticket == &m_items.limitTicket;
    if (!platform::PathExists(*ticket)) {
      m_errors.Write("Cannot find Job Ticket file " + *ticket);
      return S_JobFailure{"", limitTicket};
    }
    if (!ReadConversionTicket(*ticket, *m_document)) {
      return S_JobFailure{};
    }
    m_variantCopy = m_document->conversionVariant;
  }
  return std::nullopt;
}

void CJobDriver::RebuildFullTree() {
  if (m_fullTreeBuilt) {
    return;
  }
  m_fullTreeBuilt = true;
  ResourceManagerOf(*m_document)->CheckMemory(true);
  m_document->BuildPageTree(false);
  NoteMissingPages();
  m_document->pageCount = m_document->PageTree()->PageCount();
  if (m_drawing != nullptr) {
    m_drawing->AfterFullTree();
  }
}

void CJobDriver::NoteMissingPages() {
  const C_PDF_PageTree* tree = m_document->PageTree();
  // A Count above the pages the tree holds was bounded by the tree: the job
  // converts the pages that are there, and says so once.
  if (m_missingPagesNoted || !tree->WalkedInFull() || tree->DeclaredPageCount() <= tree->PageCount()) {
    return;
  }
  m_missingPagesNoted = true;
  m_log.Write("The page tree holds " + std::to_string(tree->PagesBuilt()) + " pages but its Count is " +
              std::to_string(tree->DeclaredPageCount()) + "; " + std::to_string(tree->PageCount()) +
              " pages are converted");
}

int CJobDriver::CountPagesToProcess() {
  const int pageCount = m_document->pageCount;
  return m_selection != nullptr ? m_selection->SelectedCount(pageCount) : pageCount;
}

void CJobDriver::DrawPages() {
  for (int j = 1; j <= m_document->pageCount; ++j) {
    if (j != 1 && m_selection != nullptr && !m_selection->IsSelected(j)) {
      continue;
    }
    C_PDF_PageSource* page = m_document->GetPage(j, false);
    if (page == nullptr) {
      break;
    }
    // Collection resolution: 64 pixels per inch, from the page size in twips.
    long long widthTwips = static_cast<long long>(page->width) * 20;
    long long heightTwips = static_cast<long long>(page->height) * 20;
    if (page->rotate != 0 && page->rotate != 180) {
      std::swap(widthTwips, heightTwips);
    }
    if (m_drawing != nullptr) {
      m_drawing->DrawPage(*page, static_cast<int>(widthTwips * 2 / 45), static_cast<int>(heightTwips * 2 / 45));
    }
    if (m_selection != nullptr) {
      m_selection->ClearPageMarks(j);
    }
    if (m_document->PageTree()->FirstPageOnly() && m_document->PageTree()->PageCount() != 1) {
      RebuildFullTree();
    }
  }
}

std::vector<const S_PDF_WriterMode*> CJobDriver::SelectedModes() const {
  const std::string& variant = m_document->conversionVariant;
  std::vector<const S_PDF_WriterMode*> selected;
  for (const S_PDF_WriterMode& mode : WriterModes()) {
    if (variant.empty() || variant == mode.variant || (mode.otherVariant != nullptr && variant == mode.otherVariant)) {
      selected.push_back(&mode);
    }
  }
  return selected;
}

std::optional<S_JobFailure> CJobDriver::RunWriters() {
  const std::string& variant = m_document->conversionVariant;
  const std::vector<const S_PDF_WriterMode*> selected = SelectedModes();
  const bool matched = !selected.empty();
  if (const std::error_code ec = m_delivery.OpenResultFolder(); ec && matched) {
    const std::string reason =
        "the result folder " + m_items.resultFolder + " cannot be reached: " + platform::BeneathProblem(ec);
    m_errors.Write("Error: " + reason);
    return S_JobFailure{reason};
  }
  for (CConversionLog* log : {&m_log, &m_errors})
    log->ShowFolderAs(m_delivery.HeldResultFolderPath(), platform::StripTrailingSeparators(m_items.resultFolder));
  for (const S_PDF_WriterMode* row : selected) {
    const S_PDF_WriterMode& mode = *row;
    m_stage = mode.stage;
    const std::string resultName = m_paths.outputName + mode.suffix;
    m_log.Write("   Converting to \"" + resultName + "\" ");
    const PDF_WriterRun& writer = m_parts.writers[static_cast<size_t>(mode.writer)];
    if (!writer) {
      m_errors.Write("Error: the conversion variant \"" + std::string(mode.variant) +
                     "\" cannot be converted yet, no result is written");
      return S_JobFailure{};
    }
    // The last writer of the job frees each page once it took it.
    // Written in the held folder: a folder on the result path swapped for a
    // link meanwhile leads nowhere.
    S_PDF_WriterJob job{*m_document, m_selection.get(), m_drawing.get(),
                        platform::JoinPath(m_delivery.HeldResultFolderPath(), resultName), {}, row == selected.back()};
    g_bWordSimpleMode = mode.writer == E_PDF_Writer::WordSimple ? 1 : 0;
    g_bWordStandMode = mode.writer == E_PDF_Writer::WordStand ? 1 : 0;
    if (mode.writer == E_PDF_Writer::Excel) {
      g_bExcelMode = 1;
      g_conversionSettings.Excel_Fonts = 1;
      g_conversionSettings.Excel_Spacing = 1;
      m_document->customExcel = variant == "ExcelCustom";
    }
    writer(job);
    g_bWordSimpleMode = 0;
    g_bWordStandMode = 0;
    m_writtenFiles.push_back(job.outputPath);
    m_resultNames.push_back(resultName);
    m_writtenFiles.insert(m_writtenFiles.end(), job.besideFiles.begin(), job.besideFiles.end());
    if (mode.attachmentRank > m_resultRank) {
      m_resultRank = mode.attachmentRank;
      m_resultPath = job.outputPath;
    }
  }
  if (!matched) {
    // A variant no writer answers to would otherwise end as a success without a result.
    m_errors.Write("Error: unknown conversion variant \"" + variant + "\"");
    return S_JobFailure{};
  }
  return std::nullopt;
}

int CJobDriver::Run() {
  EnsureDefaultTicket();
  try {
    m_stage = "Document and Creator initialization ";
    m_log.Write("reading file \"" + m_items.inputPath + "\"");
    // The input is reached from "/" with no link followed on its path (the
    // server resolves its folder of the configuration), and the reader
    // opens what that walk holds: a folder a user swapped for a link leads
    // nowhere.
    platform::FileBeneath input;
    if (const std::error_code ec = platform::OpenBeneath("/", m_items.inputPath, input)) {
      return FailUnreachableInput(ec);
    }
    m_document = std::make_unique<C_PDF_Document>(MakeResourceManager);
    if (!m_document->Open("/proc/self/fd/" + std::to_string(input.file.get()))) {
      if (m_errors.LineCount() == 0) {
        m_errors.Write("Cannot initialize file ");
      }
      return Fail({});
    }
    NoteMissingPages();
    if (m_parts.makeDrawing) {
      m_drawing = m_parts.makeDrawing(*m_document);
    }

    m_stage = "JT files processing";
    if (const auto failure = ReadTickets()) {
      return Fail(*failure);
    }

    m_stage = "Selection Manager initializing";
    if (!m_document->pageRange.empty()) {
      if (!m_parts.makeSelection) {
        m_errors.Write("Error: page ranges cannot be selected yet, the PageRange \"" + m_document->pageRange +
                       "\" is not converted");
        return Fail({});
      }
      // A range is read against the pages the file holds, not a Count
      // that may claim billions of them.
      if (m_document->PageTree()->FirstPageOnly()) {
        RebuildFullTree();
      }
      m_selection = m_parts.makeSelection(*m_document, m_drawing.get(), m_document->pageRange);
    }
    const int limit = g_conversionSettings.PagesAmountMax;
    if (limit > 0 && CountPagesToProcess() > limit && m_document->PageTree()->FirstPageOnly()) {
      // Count may claim more pages than the file holds: judge the limit
      // by the pages that are there.
      RebuildFullTree();
    }
    if (limit > 0 && limit < CountPagesToProcess()) {
      m_errors.Write(kPageLimitReason);
      return Fail({kPageLimitReason, false});
    }

    m_stage = "Pages drawing";
    if (m_drawing != nullptr) {
      bool pictures = false;
      for (const S_PDF_WriterMode* mode : SelectedModes()) {
        pictures = pictures || WriterDrawsPages(mode->writer);
      }
      m_drawing->SetPicturesWanted(pictures);
    }
    DrawPages();

    m_stage = "All Tokens Marking ";
    if (m_selection != nullptr) {
      m_selection->MarkSelection();
    }
    if (m_drawing != nullptr) {
      m_drawing->RecognisePages(m_selection.get());
    }
    ResourceManagerOf(*m_document)->CheckMemory(true);
    g_bExcelMode = 0;

    if (const auto failure = RunWriters()) {
      return Fail(*failure);
    }
    // Results in a folder that was moved away are nowhere anyone looks for them.
    if (const std::string moved = m_delivery.ResultFolderMoved(); !moved.empty()) {
      m_errors.Write("Error: " + moved);
      return Fail({moved});
    }
    FreeJobObjects();
    m_log.Write("File \"" + m_items.inputPath + "\" conversion is done. ");
  } catch (const C_PDF_Exception& e) {
    // The reader and the drawing write lines that do not end the job: the
    // reason it ended is written whatever came before it.
    m_errors.Write(m_stage + ExceptionText(e.code));
    return Fail({});
  } catch (...) {
    m_errors.Write("Error during " + m_stage);
    return Fail({});
  }
  // The input must be put away as it was reached; one whose path became a
  // link meanwhile cannot be, and its job fails rather than leave it.
  platform::FileBeneath input;
  if (const std::error_code ec = platform::OpenBeneath("/", m_items.inputPath, input);
      ec && ec != std::errc::no_such_file_or_directory) {
    return FailUnreachableInput(ec);
  }
  return m_delivery.DeliverResult(m_resultPath, m_variantCopy);
}

int CJobDriver::FailUnreachableInput(const std::error_code& ec) {
  const std::string reason = "the file cannot be reached: " + platform::BeneathProblem(ec);
  m_errors.Write(m_stage + "Error: " + reason);
  return Fail({reason});
}

}  // namespace

int RunConversionJob(const std::vector<std::string>& args, const std::string& password, const S_PDF_EngineParts& parts,
                     const S_PDF_DeliveryTiming& timing) {
  if (args.empty()) {
    return kExitFailed;
  }
  SetSupportAddress(InstalledSupportAddress());
  S_PDF_JobItems items;
  int count = 0;
  if (!ParseJobItems(args, items, count)) {
    std::string text = "Amount of parameters is less than 17 (" + std::to_string(count) + ")";
    text += SupportAddress().empty() ? "\nPlease report this problem."
                                     : "\nPlease report this problem to " + SupportAddress() + ".";
    platform::ShowMessageBox(text, "Pexmora", platform::kMbOk);
    return kExitFailed;
  }
  items.smtpPassword = password;
  // Every job starts from the settings' defaults, whatever ran before it.
  g_conversionSettings = S_PDF_ConversionSettings{};
  g_bExcelMode = 0;
  g_bWordStandMode = 0;
  g_bWordSimpleMode = 0;
  CJobDriver driver(items, parts, timing);
  return driver.Run();
}
