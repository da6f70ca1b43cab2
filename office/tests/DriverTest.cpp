// The print drivers against the scripted Word and Excel: which calls they
// make in which order, and what each failure answers in CreatorStatus. Every
// path that started an application closes what it opened and quits it.
#include <gtest/gtest.h>

#include "office/tests/OfficeTestSupport.h"

namespace vexeloa::testing {
namespace {

constexpr platform::office::HResult kBroken = static_cast<platform::office::HResult>(0x800A03ECu);

class DriverTest : public OfficeTest {
 public:
  void SetUp() override {
    SetOfficeAutomation(automation_);
  }
  std::vector<std::string>& Log() { return *automation_->log; }

  // Word with a document that opens and prints.
  void MakeWord() {
    auto app = std::make_shared<FakeObject>("word", automation_->log);
    app->Method("Quit");
    auto documents = app->Child("Documents");
    wordDocument_ = std::make_shared<FakeObject>("doc", automation_->log, std::set<std::string>{"Word.Document"});
    wordDocument_->Method("PrintOut").Method("Close");
    documents->Method("Open", kSOk, Value(ObjectPtr(wordDocument_))).Method("Close");
    automation_->applications["Word.Application"] = app;
    word_ = app;
  }
  // Excel with a workbook whose active sheet holds two cells, one blank.
  void MakeExcel() {
    auto app = std::make_shared<FakeObject>("excel", automation_->log, std::set<std::string>{"Excel.Application"});
    app->Method("Quit");
    auto books = app->Child("Workbooks");
    book_ = std::make_shared<FakeObject>("book", automation_->log, std::set<std::string>{"Excel.Workbook"});
    book_->Method("PrintOut").Method("Close");
    books->Method("Open", kSOk, Value(ObjectPtr(book_))).Method("Close");
    sheet_ = std::make_shared<FakeObject>("sheet", automation_->log, std::set<std::string>{"Excel.Worksheet"});
    sheet_->Method("PrintOut");
    auto used = sheet_->Child("UsedRange");
    used->Property("Count", 2);
    app->Property("ActiveSheet", Value(ObjectPtr(sheet_)));
    functions_ = app->Child("WorksheetFunction");
    functions_->Method("CountBlank", kSOk, Value(1.0));
    automation_->applications["Excel.Application"] = app;
    excel_ = app;
  }

  int32_t Print(const std::string& name, HBC_OPTIONS options, bool& handled) {
    Log().clear();
    return PrintOfficeFile((temp_ / name).c_str(), &options, &handled);
  }

  std::shared_ptr<FakeAutomation> automation_ = std::make_shared<FakeAutomation>();
  std::shared_ptr<FakeObject> word_, wordDocument_, excel_, book_, sheet_, functions_;
};

const std::vector<std::string> kWordOpens = {
    "create Word.Application", "word.Documents",
    "word.Documents.Open(\"PATH\", ~, ~, ~, ~, ~, ~, ~, ~, ~, ~, -1)"};
const std::string kWordPrint = "doc.PrintOut(0, ~, ~, ~, ~, ~, ~, 1, ~, ~, 0, ~, ~, ~, ~, ~, ~, ~)";
const std::vector<std::string> kWordCloses = {"doc.Close(0, ~, ~)", "word.Documents.Close(0, ~, ~)",
                                              "word.Quit(0, ~, ~)"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(DriverTest, WordDriverCallsAndTheAnswerOfEachFailure) {
  struct Case {
    const char* what;
    std::function<void(DriverTest&)> breakIt;
    int32_t result;
    std::vector<std::string> calls;
    bool failed;  // CreatorStatus "0-<pdf>"
  };
  const Case cases[] = {
      {"printed", [](DriverTest&) {}, kSOk, Concat({kWordOpens, {kWordPrint}, kWordCloses}), false},
      {"Word cannot be made",
       [](DriverTest& t) { t.automation_->failures["Word.Application"] = kBroken; }, kBroken,
       {"create Word.Application"}, true},
      {"no documents collection",
       [](DriverTest& t) { t.word_->Method("Documents", kBroken); }, kBroken,
       {"create Word.Application", "word.Documents", "word.Quit(0, ~, ~)"}, true},
      {"the document does not open (a password is asked for)",
       [](DriverTest& t) {
         std::static_pointer_cast<FakeObject>(t.word_->Get("Documents").AsObject())->Method("Open", kBroken);
       },
       kBroken, Concat({kWordOpens, {"word.Documents.Close(0, ~, ~)", "word.Quit(0, ~, ~)"}}), true},
      {"printing fails", [](DriverTest& t) { t.wordDocument_->Method("PrintOut", kBroken); }, kBroken,
       Concat({kWordOpens, {kWordPrint}, kWordCloses}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    automation_->failures.clear();
    MakeWord();
    c.breakIt(*this);
    (void)platform::WinIniWriteString("Quorbis", "CreatorStatus", "-1");
    bool handled = false;
    EXPECT_EQ(Print("harbour.doc", {}, handled), c.result);
    EXPECT_TRUE(handled);
    std::vector<std::string> expected = c.calls;
    for (std::string& line : expected) {
      const std::size_t at = line.find("PATH");
      if (at != std::string::npos) line.replace(at, 4, (temp_ / "harbour.doc").string());
    }
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(CreatorStatus(), c.failed ? "0-" + Pdf() : "-1");
  }
}

TEST_F(DriverTest, ExtensionsChooseTheApplicationWithoutCase) {
  MakeWord();
  MakeExcel();
  struct Case {
    const char* name;
    const char* application;  // nullptr: not handled
  };
  const Case cases[] = {
      {"a.doc", "Word.Application"},  {"a.DOC", "Word.Application"},   {"a.Rtf", "Word.Application"},
      {"a.htm", "Word.Application"},  {"a.HTML", "Word.Application"},  {"a.xls", "Excel.Application"},
      {"a.XLS", "Excel.Application"}, {"\"a.doc\"", "Word.Application"}, {"a.docx", nullptr},
      {"a.txt", nullptr},             {"doc", nullptr},                {"dir.doc/a", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool handled = false;
    const int32_t result = Print(c.name, {}, handled);
    EXPECT_EQ(handled, c.application != nullptr);
    if (c.application == nullptr) {
      EXPECT_EQ(result, kEFail);
      EXPECT_TRUE(Log().empty()) << "nothing is started for a type no application prints";
    } else {
      ASSERT_FALSE(Log().empty());
      EXPECT_EQ(Log().front(), std::string("create ") + c.application);
    }
  }
}

const std::vector<std::string> kExcelOpens = {"create Excel.Application", "excel.Workbooks",
                                              "excel.Workbooks.Open(\"PATH\")", "excel.ActiveSheet"};
const std::vector<std::string> kExcelCloses = {"book.Close(False)", "excel.Workbooks.Close()", "excel.Quit()"};
const std::vector<std::string> kBlankTest = {"excel.WorksheetFunction", "sheet.UsedRange",
                                             "excel.WorksheetFunction.CountBlank(object)",
                                             "sheet.UsedRange.Count"};

TEST_F(DriverTest, ExcelDriverCallsAndTheAnswerOfEachFailure) {
  struct Case {
    const char* what;
    int mode;  // ExcelPrintMode
    std::function<void(DriverTest&)> breakIt;
    int32_t result;
    std::vector<std::string> calls;
    bool failed;
  };
  const Case cases[] = {
      {"the active sheet printed", 0, [](DriverTest&) {}, kSOk,
       Concat({kExcelOpens, kBlankTest, {"sheet.PrintOut()"}, kExcelCloses}), false},
      {"the whole workbook printed, blank or not", 1,
       [](DriverTest& t) { t.functions_->Method("CountBlank", kSOk, Value(2.0)); }, kSOk,
       Concat({kExcelOpens, {"book.PrintOut()"}, kExcelCloses}), false},
      {"Excel cannot be made", 0,
       [](DriverTest& t) { t.automation_->failures["Excel.Application"] = kBroken; }, kBroken,
       {"create Excel.Application"}, true},
      {"no workbooks collection", 0, [](DriverTest& t) { t.excel_->Method("Workbooks", kBroken); }, kBroken,
       {"create Excel.Application", "excel.Workbooks", "excel.Quit()"}, true},
      {"the workbook does not open", 0,
       [](DriverTest& t) {
         std::static_pointer_cast<FakeObject>(t.excel_->Get("Workbooks").AsObject())->Method("Open", kBroken);
       },
       kBroken,
       {"create Excel.Application", "excel.Workbooks", "excel.Workbooks.Open(\"PATH\")",
        "excel.Workbooks.Close()", "excel.Quit()"},
       true},
      {"every cell of the active sheet blank", 0,
       [](DriverTest& t) { t.functions_->Method("CountBlank", kSOk, Value(2.0)); }, kEFail,
       Concat({kExcelOpens, kBlankTest, kExcelCloses}), true},
      {"the active sheet is a chart", 0,
       [](DriverTest& t) {
         t.excel_->Property("ActiveSheet", Value(ObjectPtr(std::make_shared<FakeObject>("chart", t.automation_->log))));
       },
       kEFail, Concat({kExcelOpens, kExcelCloses}), true},
      {"no used range to test (an automation error)", 0,
       [](DriverTest& t) { t.sheet_->Method("UsedRange", kBroken); }, kBroken,
       Concat({kExcelOpens, {"excel.WorksheetFunction", "sheet.UsedRange"}, kExcelCloses}), true},
      {"no active sheet", 0, [](DriverTest& t) { t.excel_->Property("ActiveSheet", Value()); }, kEFail,
       Concat({kExcelOpens, kExcelCloses}), true},
      {"printing fails", 0, [](DriverTest& t) { t.sheet_->Method("PrintOut", kBroken); }, kBroken,
       Concat({kExcelOpens, kBlankTest, {"sheet.PrintOut()"}, kExcelCloses}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    automation_->failures.clear();
    MakeExcel();
    c.breakIt(*this);
    (void)platform::WinIniWriteString("Quorbis", "CreatorStatus", "-1");
    bool handled = false;
    HBC_OPTIONS options{};
    options.ExcelPrintMode = c.mode;
    EXPECT_EQ(Print("tides.xls", options, handled), c.result);
    std::vector<std::string> expected = c.calls;
    for (std::string& line : expected) {
      const std::size_t at = line.find("PATH");
      if (at != std::string::npos) line.replace(at, 4, (temp_ / "tides.xls").string());
    }
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(CreatorStatus(), c.failed ? "0-" + Pdf() : "-1");
  }
}

// A failed extraction shows the box and printing goes on; the empty
// temporary file does not stay behind and nothing is announced.
TEST_F(DriverTest, AFailedExtractionShowsTheBoxAndStillPrints) {
  MakeWord();
  wordDocument_->Method("Hyperlinks", kBroken);
  bool handled = false;
  HBC_OPTIONS options{};
  options.Hyperlinks = 1;
  EXPECT_EQ(BoxesShown([&] { EXPECT_EQ(Print("harbour.doc", options, handled), kSOk); }), 1);
  EXPECT_NE(std::find(Log().begin(), Log().end(), kWordPrint), Log().end());
  EXPECT_EQ(Announced(), "");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(CreatorStatus(), "-1");
}

}  // namespace
}  // namespace vexeloa::testing
