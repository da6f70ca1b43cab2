// The Excel extraction against a scripted sheet: columns 50 points wide,
// rows 20 high, used range A1:D10, one horizontal page break above row 6
// (100 points down) and one vertical break before column C (100 points
// across), margins 36 (left) and 48 (top). The scratch cell measures the
// text of each link cell as the test set it up.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "office/tests/OfficeTestSupport.h"

namespace vexeloa::testing {
namespace {

// How a cell's text shows: what AutoFit measures and how it is aligned.
struct Format {
  double fitW = 40, fitH = 15;
  int indent = 0;
  int hAlign = 1, vAlign = -4107;  // general, bottom
};

struct Model {
  std::map<std::pair<int, int>, std::string> texts;
  // A cell's Value when it is not its text (a number, a date, money).
  std::map<std::pair<int, int>, Value> values;
  std::map<std::pair<int, int>, Format> formats;
  std::pair<int, int> copied{0, 0};
  Format pasted;
  int usedRows = 10, usedColumns = 4;
};

class Cell : public FakeObject {
 public:
  Cell(std::shared_ptr<std::vector<std::string>> log, std::shared_ptr<Model> model, int row, int col, int rows = 1,
       int cols = 1)
      : FakeObject(Ref(row, col) + (rows * cols > 1 ? ":" + Ref(row + rows - 1, col + cols - 1) : ""), std::move(log)),
        model_(std::move(model)),
        row_(row),
        col_(col),
        rows_(rows),
        cols_(cols) {}

  static std::string Ref(int row, int col) {
    std::string letters;
    for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row);
  }

  CallResult Invoke(CallKind kind, std::string_view member, const std::vector<Value>& args) override {
    const std::string m(member);
    Log()->push_back(Name() + "." + m);
    const auto at = [&args](std::size_t i) { return static_cast<int>(args.at(i).AsInt()); };
    if (m == "Left") return {kSOk, Value((col_ - 1) * 50.0)};
    if (m == "Top") return {kSOk, Value((row_ - 1) * 20.0)};
    if (m == "Width") return {kSOk, Value(cols_ * 50.0)};
    if (m == "Height") return {kSOk, Value(rows_ * 20.0)};
    if (m == "Count") return {kSOk, Value(rows_ * cols_)};
    if (const auto v = model_->values.find({row_, col_}); m == "Value" && v != model_->values.end())
      return {kSOk, v->second};
    if (m == "Text" || m == "Value") {
      const auto t = model_->texts.find({row_, col_});
      return {kSOk, t == model_->texts.end() ? (m == "Text" ? Value("") : Value()) : Value(t->second)};
    }
    if (m == "Item") {
      const int r = args.size() == 2 ? row_ + at(0) - 1 : row_;
      const int c = args.size() == 2 ? col_ + at(1) - 1 : col_;
      if (r < 1 || c < 1) return {};
      return {kSOk, Value(ObjectPtr(std::make_shared<Cell>(Log(), model_, r, c)))};
    }
    if (m == "Copy") {
      model_->copied = {row_, col_};
      return {};
    }
    if (m == "PasteSpecial") {
      model_->pasted = model_->formats[model_->copied];
      return {kSOk, Value(true)};
    }
    if (m == "Rows" || m == "Columns") {
      auto part = std::make_shared<FakeObject>(Name() + "." + m, Log());
      part->Property("Count", m == "Rows" ? rows_ : cols_).Method("AutoFit");
      part->Property(m == "Rows" ? "Height" : "Width", m == "Rows" ? model_->pasted.fitH : model_->pasted.fitW);
      return {kSOk, Value(ObjectPtr(part))};
    }
    if (m == "IndentLevel") return {kSOk, Value(model_->pasted.indent)};
    if (m == "HorizontalAlignment") return {kSOk, Value(model_->pasted.hAlign)};
    if (m == "VerticalAlignment") return {kSOk, Value(model_->pasted.vAlign)};
    if (m == "Clear" || m == "Select") return {};
    return FakeObject::Invoke(kind, member, args);
  }

 private:
  std::shared_ptr<Model> model_;
  int row_, col_, rows_, cols_;
};

// "B7" into its row and column.
std::pair<int, int> Parse(const std::string& ref) {
  int col = 0;
  std::size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) col = col * 26 + (ref[i] - 'A' + 1);
  return {std::stoi(ref.substr(i)), col};
}

class ExcelExtractionTest : public OfficeTest {
 protected:
  ExcelExtractionTest() { sheet_ = MakeSheet("Sheet1", setup_); }

  // A worksheet of the layout above; `setup` receives its page setup.
  std::shared_ptr<FakeObject> MakeSheet(const std::string& name, std::shared_ptr<FakeObject>& setup) {
    auto sheet = std::make_shared<FakeObject>(name, log_, std::set<std::string>{"Excel.Worksheet"});
    sheet->Property("Name", name);
    sheet->On("UsedRange", [this](CallKind, const std::vector<Value>&) {
      return CallResult{kSOk, Value(ObjectPtr(
                                  std::make_shared<Cell>(log_, model_, 1, 1, model_->usedRows, model_->usedColumns)))};
    });
    sheet->On("Range", [this](CallKind, const std::vector<Value>& args) {
      const auto [r, c] = Parse(args.at(0).AsText());
      return CallResult{kSOk, Value(ObjectPtr(std::make_shared<Cell>(log_, model_, r, c)))};
    });
    setup = sheet->Child("PageSetup");
    setup->Property("LeftMargin", 36.0).Property("TopMargin", 48.0).Property("Order", 2);
    setup->Property("CenterFooter", "&P");
    auto hBreak = std::make_shared<FakeObject>("hbreak", log_);
    hBreak->Property("Location", Value(ObjectPtr(std::make_shared<Cell>(log_, model_, 6, 1))));
    Items(sheet->Child("HPageBreaks"), {hBreak});
    auto vBreak = std::make_shared<FakeObject>("vbreak", log_);
    vBreak->Property("Location", Value(ObjectPtr(std::make_shared<Cell>(log_, model_, 1, 3))));
    Items(sheet->Child("VPageBreaks"), {vBreak});
    names_ = sheet->Child("Application")->Child("ActiveWorkbook")->Child("Names");
    Items(names_, {});
    Items(sheet->Child("Comments"), {});
    Items(sheet->Child("Hyperlinks"), {});
    return sheet;
  }

  ObjectPtr At(const std::string& ref, int rows = 1, int cols = 1) {
    const auto [r, c] = Parse(ref);
    return std::make_shared<Cell>(log_, model_, r, c, rows, cols);
  }
  ObjectPtr Comment(const std::string& ref, const std::string& author, const std::string& text) {
    auto comment = std::make_shared<FakeObject>("comment", log_);
    comment->Property("Parent", Value(At(ref))).Property("Author", author).Method("Text", kSOk, Value(text));
    return comment;
  }
  ObjectPtr Link(Value address, const std::string& subAddress, int type, ObjectPtr where) {
    auto link = std::make_shared<FakeObject>("link", log_);
    link->Property("Address", address).Property("SubAddress", subAddress).Property("Type", type);
    link->Property(type == 0 ? "Range" : "Shape", Value(where));
    return link;
  }
  std::string Convert(HBC_OPTIONS options) {
    (void)pdfsettings::WriteSettingToRegistry("", "HBCTempFileName");
    ConvertExcelHBC_WS(sheet_.get(), &options);
    const std::string path = Announced();
    return path.empty() ? std::string() : testsupport::ReadFile(path);
  }

  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<Model> model_ = std::make_shared<Model>();
  std::shared_ptr<FakeObject> sheet_, setup_, names_;
};

TEST_F(ExcelExtractionTest, CommentsAndLinksMappedOntoThePrintedPages) {
  Items(sheet_->Child("Comments"), {Comment("B7", "Ann", "Wet paint")});
  // Left-aligned text 120 points wide in B2 runs on over the empty C2 and
  // D2, across the vertical break: one piece on page 1, one on page 2.
  model_->texts[{2, 2}] = "Tide tables for the whole year";
  model_->formats[{2, 2}] = {120, 15, 0, -4131, -4107};
  // Right-aligned with indent 2, centred vertically.
  model_->texts[{5, 3}] = "Moorings";
  model_->formats[{5, 3}] = {48, 10, 2, -4152, -4108};
  auto shape = std::make_shared<FakeObject>("shape", log_);
  shape->Property("Left", 10.0).Property("Top", 10.0).Property("Width", 20.0).Property("Height", 5.0);
  auto tide = std::make_shared<FakeObject>("name", log_);
  tide->Property("Name", "Tide").Property("Value", "=Sheet1!$D$8");
  Items(names_, {tide});
  Items(sheet_->Child("Hyperlinks"),
        {
            Link(Value("http://example.org/tide"), "", 0, At("B2")),
            Link(Value(""), "Sheet1!$D$8", 0, At("C5")),
            Link(Value(""), "'Other'!A1", 0, At("A1")),  // another sheet: dropped
            Link(Value(""), "Tide", 1, shape),             // a defined name, on a shape
        });
  EXPECT_EQ(Convert({1, 0, 1, 0, 0}),
            OnDisk({
                "@Page 3@",
                "[/Rect [739 561 739 561] /Title (Ann) /Contents (Wet paint) /ANN pdfmark",
                "@Page 1@",
                "[/Rect [739 602 1179 723] /Action /Launch /Border [0 0 0] /URI (http://example.org/tide) "
                "/Subtype /Link /ANN pdfmark",
                "@Page 2@",
                "[/Rect [300 602 915 723] /Action /Launch /Border [0 0 0] /URI (http://example.org/tide) "
                "/Subtype /Link /ANN pdfmark",
                "[/Rect [343 1087 606 1167] /Border [0 0 0] /Dest /D8 /Subtype /Link /ANN pdfmark",
                "@Page 1@",
                "[/Rect [387 480 563 521] /Border [0 0 0] /Dest /D8 /Subtype /Link /ANN pdfmark",
                "@Bookmark@",
                "[/Dest /D8 /Page 4 /View [/XYZ 739 723 0] /DEST pdfmark",
            }));
}

// A link cell of General alignment is placed by the kind of its value: text
// as if aligned left, a date or money as if aligned right, any other number
// over the whole cell.
TEST_F(ExcelExtractionTest, GeneralAlignmentFollowsTheValuesKind) {
  struct Case {
    const char* name;
    Value value;
    int alignedAs;  // the alignment whose box the cell gets
  };
  const Case cases[] = {
      {"text", Value("Tide"), -4131},
      {"date", Value(platform::office::Date{46095.0}), -4152},
      {"money", Value(platform::office::Currency{125000}), -4152},
      {"number", Value(7.0), 7},  // 7: no alignment the rule knows, so the whole box
  };
  const auto linkBox = [this](const Value& value, int hAlign) {
    model_->texts[{2, 2}] = value.AsText();
    model_->values[{2, 2}] = value;
    model_->formats[{2, 2}] = {20, 15, 0, hAlign, -4107};
    Items(sheet_->Child("Hyperlinks"), {Link(Value("http://example.org/tide"), "", 0, At("B2"))});
    return Convert({1, 0, 0, 0, 0});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string general = linkBox(c.value, 1);
    EXPECT_FALSE(general.empty());
    EXPECT_EQ(general, linkBox(c.value, c.alignedAs));
  }
  // The three boxes differ, so each case above tells them apart.
  EXPECT_NE(linkBox(Value("Tide"), -4131), linkBox(Value("Tide"), -4152));
  EXPECT_NE(linkBox(Value("Tide"), -4131), linkBox(Value("Tide"), 7));
  EXPECT_NE(linkBox(Value("Tide"), -4152), linkBox(Value("Tide"), 7));
}

// Order 1 counts pages down the first column of pages, then the next.
TEST_F(ExcelExtractionTest, PageOrderDownThenOver) {
  setup_->Property("Order", 1);
  Items(sheet_->Child("Comments"),
        {Comment("A1", "a", "1"), Comment("A7", "a", "2"), Comment("C1", "a", "3"), Comment("C7", "a", "4")});
  const std::string text = Convert({0, 0, 1, 0, 0});
  EXPECT_LT(text.find("@Page 1@"), text.find("@Page 2@"));
  EXPECT_LT(text.find("@Page 2@"), text.find("@Page 3@"));
  EXPECT_LT(text.find("@Page 3@"), text.find("@Page 4@"));
  // A7 lies below the break: page 2 with order 1 (page 3 with the other order).
  EXPECT_NE(text.find("@Page 2@\r\n\r[/Rect [300 561 300 561] /Title (a) /Contents (2)"), std::string::npos);
}

// The workbook form: every sheet's pages come after those of the sheets
// before it (a chart sheet prints one page here, each worksheet four), and a
// link to a cell of another worksheet becomes a destination named by that
// sheet and cell, written with the other sheet's page.
TEST_F(ExcelExtractionTest, TheWorkbookCountsPagesAcrossSheets) {
  std::map<std::string, int> pages = {{"chart", 1}, {"Sheet1", 4}, {"Sheet2", 4}};
  auto active = std::make_shared<std::string>();
  auto app = std::make_shared<FakeObject>("excel", log_, std::set<std::string>{"Excel.Application"});
  app->On("ExecuteExcel4Macro", [pages, active](CallKind, const std::vector<Value>&) {
    return CallResult{kSOk, Value(static_cast<double>(pages.at(*active)))};
  });
  auto chart = std::make_shared<FakeObject>("chart", log_, std::set<std::string>{"Excel.Chart"});
  chart->Child("PageSetup")->Property("CenterFooter", "");
  std::shared_ptr<FakeObject> setup2;
  auto sheet2 = MakeSheet("Sheet2", setup2);
  for (const auto& [sheet, name] : std::vector<std::pair<std::shared_ptr<FakeObject>, std::string>>{
           {chart, "chart"}, {sheet_, "Sheet1"}, {sheet2, "Sheet2"}})
    sheet->On("Activate", [active, name = name](CallKind, const std::vector<Value>&) {
      *active = name;
      return CallResult{};
    });
  Items(sheet_->Child("Comments"), {Comment("A1", "a", "first")});
  model_->texts[{2, 2}] = "Tides";
  Items(sheet_->Child("Hyperlinks"), {Link(Value(""), "'Sheet2'!$B$3", 0, At("B2"))});
  Items(sheet2->Child("Comments"), {Comment("C7", "b", "second")});
  auto book = std::make_shared<FakeObject>("book", log_, std::set<std::string>{"Excel.Workbook"});
  book->Property("Application", Value(ObjectPtr(app)));
  Items(book->Child("Sheets"), {chart, sheet_, sheet2});
  Items(book->Child("Names"), {});

  HBC_OPTIONS options{1, 0, 1, 0, 1};
  ConvertExcelHBC_WB(book.get(), &options);
  EXPECT_EQ(testsupport::ReadFile(Announced()),
            OnDisk({
                "@Page 2@",
                "[/Rect [300 400 300 400] /Title (a) /Contents (first) /ANN pdfmark",
                "[/Rect [739 602 1091 723] /Border [0 0 0] /Dest /Sheet2!B3 /Subtype /Link /ANN pdfmark",
                "@Page 9@",
                "[/Rect [300 561 300 561] /Title (b) /Contents (second) /ANN pdfmark",
                "@Bookmark@",
                "[/Dest /Sheet2!B3 /Page 6 /View [/XYZ 739 723 0] /DEST pdfmark",
            }));
  // Every sheet prints at quality 600, its footer written back unchanged.
  EXPECT_EQ(std::count(log_->begin(), log_->end(), "Sheet1.PageSetup.PrintQuality=600"), 1);
  EXPECT_EQ(std::count(log_->begin(), log_->end(), "chart.PageSetup.PrintQuality=600"), 1);
  EXPECT_EQ(std::count(log_->begin(), log_->end(), "Sheet2.PageSetup.CenterFooter=\"&P\""), 1);
}

// The scratch cell lies beyond the used range; where that range reaches the
// sheet's last row, the cell beside it is used, and nothing is pasted into
// a cell the sheet uses.
TEST_F(ExcelExtractionTest, TheScratchCellNeverLandsOnAUsedCell) {
  struct Case {
    int rows, columns;
    const char* scratch;  // the log line that takes it; nullptr: none, the sheet is skipped
  };
  const Case cases[] = {
      {10, 4, "A1:D10.Item"},
      {65536, 4, "A1:D65536.Item"},
      {10, 256, "A1:IV10.Item"},
      {65536, 256, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    model_->usedRows = c.rows;
    model_->usedColumns = c.columns;
    model_->texts[{2, 2}] = "Tide";
    Items(sheet_->Child("Hyperlinks"), {Link(Value("http://example.org/"), "", 0, At("B2"))});
    log_->clear();
    const std::string text = Convert({1, 0, 0, 0, 0});
    EXPECT_EQ(text.empty(), c.scratch == nullptr);
    // Every paste went to a cell outside the used range.
    for (const std::string& line : *log_) {
      if (line.size() < 13 || line.compare(line.size() - 13, 13, ".PasteSpecial") != 0) continue;
      const auto [r, col] = Parse(line.substr(0, line.size() - 13));
      EXPECT_TRUE(r > c.rows || col > c.columns) << line;
    }
  }
}

}  // namespace
}  // namespace vexeloa::testing
