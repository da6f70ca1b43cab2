// The printing entry and its Word and Excel drivers. Every failure is
// answered twice: as the result code, and as CreatorStatus "0-<PDF>" so a
// client waiting on the printer chain learns at once that no job will come.
// Whatever the drivers start they close again on every path: a document or
// workbook is closed unsaved and the application quit, whatever failed.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "office/Extraction.h"
#include "office/PdfmarkText.h"
#include "office/VexelOA.h"
#include "platform/profile/Profile.h"

namespace vexeloa {

namespace {

using platform::office::Automation;
using platform::office::Failed;
using platform::office::kEFail;
using platform::office::kSOk;

// Guards g_automation, which CurrentAutomation fills on first use and SetOfficeAutomation
// replaces.
std::mutex g_automationLock;
std::shared_ptr<Automation> g_automation;

// Hands back a copy of the shared pointer, so the maker stays alive through CreateApplication even
// if SetOfficeAutomation swaps it meanwhile. The default is built under the lock, so two first
// callers cannot build two.
std::shared_ptr<Automation> CurrentAutomation() {
  std::lock_guard hold(g_automationLock);
  if (!g_automation) g_automation = MakeDefaultAutomation();
  return g_automation;
}

// Reads the output name at the moment of failure. The result of the write is dropped, as the
// caller still returns its own failure code.
void ReportOfficeFailure() {
  const std::string output = platform::WinIniGetString("Quorbis", "ZODUzidari", "");
  (void)platform::WinIniWriteString("Quorbis", "CreatorStatus", "0-" + output);
}

// Zero means "do not save" in Word's Close and Quit, and false in PrintOut's Background and
// PrintToFile.
const Value kNo = Value(0);
// Marks an optional argument as omitted while the arguments after it keep their positions.
const Value kLeftOut = Value(Missing{});

// A call whose failure is a result, not an exception.
HResult Try(CallKind kind, Value* result, const ObjectPtr& target, std::string_view member,
            const std::vector<Value>& args = {}) {
  // The drivers have to reach their Close and Quit calls, so an exception must not leave here; it
  // becomes kEFail.
  try {
    return InvokeByName(kind, result, target, member, args);
  } catch (const std::exception&) {
    return kEFail;
  }
}

// The object a successful call answered, or a failure when it answered none.
HResult TryObject(CallKind kind, ObjectPtr& out, const ObjectPtr& target, std::string_view member,
                  const std::vector<Value>& args = {}) {
  Value v;
  const HResult hr = Try(kind, &v, target, member, args);
  // Set even when the call failed, so an object can stand beside a failure code.
  // PrintExcelWorkbook tests for one before closing it.
  out = v.AsObject();
  if (Failed(hr)) return hr;
  // Success without an object becomes kEFail, so after a Failed() test a caller can use `out`
  // without a null check.
  return out ? hr : kEFail;
}

// Gives the same promise as TryObject: a code that is not a failure means `app` is set.
HResult Create(const char* progId, ObjectPtr& app) {
  try {
    platform::office::CallResult r = CurrentAutomation()->CreateApplication(progId);
    app = r.value.AsObject();
    if (Failed(r.hr)) return r.hr;
    return app ? r.hr : kEFail;
  } catch (const std::exception&) {
    return kEFail;
  }
}

// Starts Word, opens the file, writes the pdfmark file, prints, then closes the document, the
// collection and the application in that order. The pdfmark file has to be announced before
// PrintOut, because it belongs to the job that call starts. The result is PrintOut's alone; a
// failed extraction does not stop the print.
HResult PrintWordDocument(const char* path, const HBC_OPTIONS& options) {
  ObjectPtr app;
  HResult hr = Create("Word.Application", app);
  if (Failed(hr)) {
    ReportOfficeFailure();
    return hr;
  }
  const auto quit = [&app] { (void)Try(CallKind::kMethod, nullptr, app, "Quit", {kNo, kLeftOut, kLeftOut}); };
  ObjectPtr documents;
  hr = TryObject(CallKind::kGet, documents, app, "Documents");
  if (Failed(hr)) {
    ReportOfficeFailure();
    quit();
    return hr;
  }
  const auto closeAll = [&documents] {
    (void)Try(CallKind::kMethod, nullptr, documents, "Close", {kNo, kLeftOut, kLeftOut});
  };
  // Documents.Open takes its arguments by position: index 0 is the file name and index 11 Visible,
  // with the others left out.
  std::vector<Value> open(12, kLeftOut);
  open[0] = Value(std::string(path));
  open[11] = Value(-1);  // Visible
  ObjectPtr document;
  hr = TryObject(CallKind::kMethod, document, documents, "Open", open);
  if (Failed(hr)) {
    ReportOfficeFailure();
    closeAll();
    quit();
    return hr;
  }
  if (options.Hyperlinks || options.Bookmarks || options.Comments) {
    HbcPdfmarkFile file;
    // Without a temporary file nothing is gathered, and the document still prints.
    if (file) {
      const WordTexts texts = GatherWordTexts(document, options);
      // The file's order differs from the gathering order: links and comments, which sit under
      // page headers, come first, and the bookmark section closes the file.
      std::vector<std::string> parts;
      if (options.Hyperlinks) parts.push_back(texts.links);
      if (options.Comments) parts.push_back(texts.comments);
      if (options.Bookmarks) parts.push_back(texts.bookmarks);
      (void)file.Write(parts);
    }
  }
  // With Background off, PrintOut returns only when Word has finished sending the job, so the
  // Close and Quit below cannot cut it short.
  std::vector<Value> print(18, kLeftOut);
  print[0] = kNo;       // Background
  print[7] = Value(1);  // Copies
  print[10] = kNo;      // PrintToFile
  const HResult printed = Try(CallKind::kMethod, nullptr, document, "PrintOut", print);
  if (Failed(printed)) ReportOfficeFailure();
  (void)Try(CallKind::kMethod, nullptr, document, "Close", {kNo, kLeftOut, kLeftOut});
  closeAll();
  quit();
  return printed;
}

// Sheet mode prints the active sheet unless every cell of its used range is
// blank.
HResult PrintActiveSheet(const ObjectPtr& app, const ObjectPtr& sheet) {
  // The active sheet may be a chart, which has no used range to count; it ends here as a failure.
  if (!sheet->Answers("Excel.Worksheet") || !app->Answers("Excel.Application")) return kEFail;
  ObjectPtr functions;
  if (Failed(TryObject(CallKind::kGet, functions, app, "WorksheetFunction"))) return kEFail;
  try {
    const ObjectPtr used = GetObject(sheet, "UsedRange");
    if (!used) return kEFail;
    const double blanks = Method(functions, "CountBlank", {Value(used)}).AsDouble();
    const std::int64_t cells = Get(used, "Count").AsInt();
    // Equal counts mean nothing to print. An untouched sheet has the single cell A1 as its used
    // range, so 1 equals 1 and it is refused; a 3 by 4 range with one filled cell gives 11 against
    // 12 and prints.
    if (blanks == static_cast<double>(cells)) return kEFail;
  } catch (const AutomationError& e) {
    // Keeps the call's own code, but turns an exception that carries a success code into kEFail,
    // so it cannot pass for a finished print.
    return Failed(e.hr) ? e.hr : kEFail;
  }
  return Try(CallKind::kMethod, nullptr, sheet, "PrintOut");
}

// Follows the same course as PrintWordDocument, with two modes: ExcelPrintMode 1 extracts from and
// prints the whole workbook, and other values do so for the active sheet.
HResult PrintExcelWorkbook(const char* path, const HBC_OPTIONS& options) {
  ObjectPtr app;
  HResult hr = Create("Excel.Application", app);
  if (Failed(hr)) {
    ReportOfficeFailure();
    return hr;
  }
  const auto quit = [&app] { (void)Try(CallKind::kMethod, nullptr, app, "Quit"); };
  ObjectPtr books;
  hr = TryObject(CallKind::kGet, books, app, "Workbooks");
  if (Failed(hr)) {
    ReportOfficeFailure();
    // The failed call may still have answered an object, which then needs closing.
    if (books) (void)Try(CallKind::kMethod, nullptr, books, "Close");
    quit();
    return hr;
  }
  ObjectPtr book;
  hr = TryObject(CallKind::kMethod, book, books, "Open", {Value(std::string(path))});
  if (Failed(hr)) {
    ReportOfficeFailure();
    if (book) (void)Try(CallKind::kMethod, nullptr, book, "Close", {Value(false)});
    (void)Try(CallKind::kMethod, nullptr, books, "Close");
    quit();
    return hr;
  }
  Value sheetValue;
  // Asked for in both modes, but its code matters only in sheet mode; workbook mode overwrites it
  // below.
  HResult result = Try(CallKind::kGet, &sheetValue, app, "ActiveSheet");
  const ObjectPtr sheet = sheetValue.AsObject();
  const bool wholeBook = options.ExcelPrintMode == 1;
  // Bookmarks alone starts no extraction here, just as in the two Excel exports.
  if (options.Hyperlinks || options.Comments) {
    if (wholeBook)
      ConvertExcel(book, options, true);
    else if (sheet && sheet->Answers("Excel.Worksheet"))
      ConvertExcel(sheet, options, false);
  }
  // `result` still holds the ActiveSheet code at this point, so in sheet mode a failure to get the
  // sheet is returned unchanged.
  if (wholeBook)
    result = Try(CallKind::kMethod, nullptr, book, "PrintOut");
  else if (sheet)
    result = PrintActiveSheet(app, sheet);
  else if (!Failed(result))
    result = kEFail;  // no sheet to print is no success
  if (Failed(result)) ReportOfficeFailure();
  (void)Try(CallKind::kMethod, nullptr, book, "Close", {Value(false)});
  (void)Try(CallKind::kMethod, nullptr, books, "Close");
  quit();
  return result;
}

// The extension from the last dot of the file name on, without double quotes.
std::string Extension(std::string_view path) {
  // The folder part is cut off first, so a dot in a folder name does not count: "/a.b/report" has
  // no extension.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
  // A path passed in double quotes ends in one, and `.DOC"` has to become ".doc" to match.
  std::erase(ext, '"');
  // The cast to unsigned char is required: std::tolower is undefined for a negative char, which a
  // byte of 0x80 or above can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A caller's object, not ours to keep: a pointer that owns nothing.
ObjectPtr Borrow(platform::office::Object* object) { return ObjectPtr(ObjectPtr(), object); }

}  // namespace

// Affects later prints only, since a driver calls CurrentAutomation once, in Create, and then
// works with the application it got.
void SetOfficeAutomation(std::shared_ptr<Automation> automation) {
  std::lock_guard hold(g_automationLock);
  g_automation = std::move(automation);
}

}  // namespace vexeloa

extern "C" {

// `handled` tells whether a driver took the extension, not whether the print worked: a failed
// print leaves it true. The unhandled return writes no CreatorStatus.
std::int32_t PrintOfficeFile(const char* path, const HBC_OPTIONS* options, bool* handled) {
  if (handled != nullptr) *handled = true;
  // Null options read as all zeros: no extraction, and the active sheet for Excel.
  const HBC_OPTIONS none{};
  const HBC_OPTIONS& o = options != nullptr ? *options : none;
  const std::string ext = path != nullptr ? vexeloa::Extension(path) : std::string();
  for (const char* word : {".doc", ".rtf", ".htm", ".html"})
    if (ext == word) return vexeloa::PrintWordDocument(path, o);
  if (ext == ".xls") return vexeloa::PrintExcelWorkbook(path, o);
  if (handled != nullptr) *handled = false;
  return platform::office::kEFail;
}

// The options and the object are checked before HbcPdfmarkFile is built, so a call with nothing to
// do creates no temporary file.
void ConvertWordHBC(platform::office::Object* document, const HBC_OPTIONS* options) {
  if (options == nullptr || (!options->Hyperlinks && !options->Bookmarks && !options->Comments)) return;
  if (document == nullptr || !document->Answers("Word.Document")) return;
  const vexeloa::ObjectPtr doc = vexeloa::Borrow(document);
  vexeloa::HbcPdfmarkFile file;
  if (!file) return;
  const vexeloa::WordTexts texts = vexeloa::GatherWordTexts(doc, *options);
  (void)file.Write({texts.links, texts.comments, texts.bookmarks});
}

void ConvertExcelHBC_WB(platform::office::Object* workbook, const HBC_OPTIONS* options) {
  if (options == nullptr || (!options->Hyperlinks && !options->Comments)) return;
  if (workbook == nullptr || !workbook->Answers("Excel.Workbook")) return;
  vexeloa::ConvertExcel(vexeloa::Borrow(workbook), *options, true);
}

void ConvertExcelHBC_WS(platform::office::Object* worksheet, const HBC_OPTIONS* options) {
  if (options == nullptr || (!options->Hyperlinks && !options->Comments)) return;
  if (worksheet == nullptr || !worksheet->Answers("Excel.Worksheet")) return;
  vexeloa::ConvertExcel(vexeloa::Borrow(worksheet), *options, false);
}

}  // extern "C"
