// The Word extraction against a small scripted page layout: lines of ten
// characters, 6 points wide each, starting 90 points from the page's left
// edge; the selection moves over it as Word's does. Whole pdfmark files are
// compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "office/tests/OfficeTestSupport.h"

namespace vexeloa::testing {
namespace {

struct Line {
  int page, number;  // line numbers start again on every page
  float y;
  int start, end;  // character offsets, end excluded
};

// Page 1: three lines at y 72, 96, 120; page 2: two lines at y 72, 96.
const std::vector<Line> kLines = {
    {1, 1, 72, 0, 10}, {1, 2, 96, 10, 20}, {1, 3, 120, 20, 30}, {2, 1, 72, 30, 40}, {2, 2, 96, 40, 50},
};
constexpr int kLength = 50;

class Layout {
 public:
  std::vector<float> sizes = std::vector<float>(kLength, 12.0f);
  double spacing = 12.0;
  int spacingRule = 0;  // single

  const Line& LineOf(int pos) const {
    for (const Line& l : kLines)
      if (pos >= l.start && pos < l.end) return l;
    return kLines.back();
  }
  float X(int pos) const { return 90.0f + 6.0f * static_cast<float>(pos - LineOf(pos).start); }
  // As Word does, a range reaching past the document's end is read up to it.
  float Size(int from, int to) const {
    from = std::clamp(from, 0, kLength - 1);
    to = std::min(to, kLength);
    if (to <= from) return sizes[from];
    const float first = sizes[from];
    return std::all_of(sizes.begin() + from, sizes.begin() + to, [first](float s) { return s == first; }) ? first
                                                                                                            : 9999999.0f;
  }
};

// A range or the selection: a start and an end over the layout.
class Span : public FakeObject {
 public:
  Span(std::string name, std::shared_ptr<std::vector<std::string>> log, std::shared_ptr<Layout> layout, int start,
       int end, std::shared_ptr<Span> selection)
      : FakeObject(std::move(name), std::move(log)),
        start_(start),
        end_(end),
        layout_(std::move(layout)),
        selection_(std::move(selection)) {}
  int start_, end_;

  CallResult Invoke(CallKind kind, std::string_view member, const std::vector<Value>& args) override {
    const std::string m(member);
    Log()->push_back(Name() + "." + m);
    const auto arg = [&args](std::size_t i) { return static_cast<int>(args.at(i).AsInt()); };
    if (m == "Start" || m == "End") {
      int& field = m == "Start" ? start_ : end_;
      if (kind == CallKind::kPut) {
        field = arg(0);
        if (start_ > end_) (m == "Start" ? end_ : start_) = field;
        return {};
      }
      return {kSOk, Value(field)};
    }
    if (m == "Select") {
      selection_->start_ = start_;
      selection_->end_ = end_;
      return {};
    }
    if (m == "Collapse") {
      if (arg(0) == 1)
        end_ = start_;
      else
        start_ = end_;
      return {};
    }
    if (m == "Information") {
      const int active = end_ > start_ ? end_ - 1 : start_;
      switch (arg(0)) {
        case 3: return {kSOk, Value(layout_->LineOf(active).page)};
        case 5: return {kSOk, Value(static_cast<double>(layout_->X(start_)))};
        case 6: return {kSOk, Value(static_cast<double>(layout_->LineOf(start_).y))};
        case 9: return {kSOk, Value(start_ - layout_->LineOf(start_).start + 1)};
        case 10: return {kSOk, Value(layout_->LineOf(start_).number)};
      }
      return {platform::office::kEFail, {}};
    }
    if (m == "HomeKey") return Place(layout_->LineOf(start_).start);
    if (m == "EndKey") return Place(layout_->LineOf(start_).end - 1);
    if (m == "Move") return Place(std::max(0, start_ + arg(1)));
    if (m == "MoveDown") {
      const Line& line = layout_->LineOf(start_);
      if (line.end >= kLength) return {};
      const Line& next = layout_->LineOf(line.end);
      return Place(std::min(next.start + (start_ - line.start), next.end - 1));
    }
    if (m == "MoveStart") {
      start_ = std::min(start_ + arg(1), end_);
      return {};
    }
    if (m == "Font") return {kSOk, Value(Font(layout_->Size(start_, end_)))};
    if (m == "ParagraphFormat") {
      auto format = std::make_shared<FakeObject>(Name() + ".ParagraphFormat", Log());
      format->Property("LineSpacing", layout_->spacing).Property("LineSpacingRule", layout_->spacingRule);
      return {kSOk, Value(ObjectPtr(format))};
    }
    if (m == "Characters") {
      auto characters = std::make_shared<FakeObject>(Name() + ".Characters", Log());
      const float size = layout_->sizes[std::min(start_, kLength - 1)];
      auto first = std::make_shared<FakeObject>(Name() + ".Characters.Item", Log());
      first->Property("Font", Value(Font(size)));
      characters->Property("Item", Value(ObjectPtr(first)));
      return {kSOk, Value(ObjectPtr(characters))};
    }
    return FakeObject::Invoke(kind, member, args);
  }

 private:
  CallResult Place(int pos) {
    start_ = end_ = pos;
    return {};
  }
  ObjectPtr Font(float size) {
    auto font = std::make_shared<FakeObject>(Name() + ".Font", Log());
    font->Property("Size", Value(static_cast<double>(size)));
    return font;
  }
  std::shared_ptr<Layout> layout_;
  std::shared_ptr<Span> selection_;
};

class WordExtractionTest : public OfficeTest {
 protected:
  WordExtractionTest() {
    selection_ = std::make_shared<Span>("selection", log_, layout_, 0, 0, nullptr);
    document_ = std::make_shared<FakeObject>("doc", log_, std::set<std::string>{"Word.Document"});
    auto window = document_->Child("ActiveWindow");
    window->Property("Selection", Value(ObjectPtr(selection_)));
    window->Child("View");
    document_->Child("PageSetup")->Property("PageHeight", 792.0);
  }
  ObjectPtr Range(int start, int end) {
    return std::make_shared<Span>("range", log_, layout_, start, end, selection_);
  }
  struct Link {
    Value address;
    std::string subAddress;
    int start, end;
  };
  void Links(const std::vector<Link>& links) {
    std::vector<ObjectPtr> items;
    for (const Link& l : links) {
      auto link = std::make_shared<FakeObject>("link", log_);
      link->Property("Address", l.address).Property("SubAddress", l.subAddress).Property("Type", 0);
      link->Property("Range", Value(Range(l.start, l.end)));
      items.push_back(link);
    }
    Items(document_->Child("Hyperlinks"), items);
  }
  struct Comment {
    std::string author, text;
    int start, end;
  };
  void Comments(const std::vector<Comment>& comments) {
    std::vector<ObjectPtr> items;
    for (const Comment& c : comments) {
      auto comment = std::make_shared<FakeObject>("comment", log_);
      comment->Child("Range")->Property("Text", c.text);
      comment->Property("Author", c.author).Property("Scope", Value(Range(c.start, c.end)));
      items.push_back(comment);
    }
    Items(document_->Child("Comments"), items);
  }
  void Bookmark(const std::string& name, int start) {
    auto collection = document_->Child("Bookmarks");
    collection->Property("Count", 1);
    auto bookmark = collection->Child("Item");
    bookmark->Property("Name", name).Property("Range", Value(Range(start, start + 1)));
  }
  std::string Convert(HBC_OPTIONS options) {
    ConvertWordHBC(document_.get(), &options);
    const std::string path = Announced();
    return path.empty() ? std::string() : testsupport::ReadFile(path);
  }

  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<Layout> layout_ = std::make_shared<Layout>();
  std::shared_ptr<Span> selection_;
  std::shared_ptr<FakeObject> document_;
};

TEST_F(WordExtractionTest, LinksCommentsAndBookmarksByteForByte) {
  layout_->sizes[43] = 18.0f;  // one larger character on page 2, line 2
  Links({
      {Value("http://example.org/a(b)"), "", 2, 6},  // one line
      {Value(), "Harbour", 25, 34},                   // page 1's last line on to page 2
      {Value("mailto:ann@example.org"), "", 44, 46},  // a line of mixed sizes
      {Value("HTTP://EXAMPLE.ORG\\q"), "", 46, 48},   // no scheme in capitals: a file
  });
  Comments({{"Ann", "Check (this)", 12, 14}, {"Zo\xc3\xab", "ok", 32, 33}});
  Bookmark("Harbour", 30);
  EXPECT_EQ(Convert({1, 1, 1, 0, 0}),
            OnDisk({
                "@Page 1@",
                "[/Rect [850 600 1050 700] /Action /Launch /Border [0 0 0] /URI (http://example.org/a\\(b\\)) "
                "/Subtype /Link /ANN pdfmark",
                "[/Rect [1000 1000 1150 1100] /Border [0 0 0] /Dest /Harbour /Subtype /Link /ANN pdfmark",
                "@Page 2@",
                "[/Rect [750 600 950 700] /Border [0 0 0] /Dest /Harbour /Subtype /Link /ANN pdfmark",
                "[/Rect [950 800 1050 950] /Action /Launch /Border [0 0 0] /URI (mailto:ann\\100example.org) "
                "/Subtype /Link /ANN pdfmark",
                "[/Rect [1050 800 1150 950] /Action /Launch /Border [0 0 0] /File (HTTP://EXAMPLE.ORG\\\\q) "
                "/Subtype /Link /ANN pdfmark",
                "@Page 1@",
                "[/Rect [850 800 850 800] /Title (Ann) /Contents (Check \\(this\\)) /ANN pdfmark",
                "@Page 2@",
                "[/Rect [850 600 850 600] /Title <FEFF005A006F00EB> /Contents (ok) /ANN pdfmark",
                "@Bookmark@",
                "[/Dest /Harbour /Page 2 /View [/XYZ 90 720 0] /DEST pdfmark",
                "[/Action /GoTo /Dest /Harbour /Title (Harbour) /OUT pdfmark",
            }));
  // Comments are hidden after the links were measured.
  const auto hidden = std::find(log_->begin(), log_->end(), "doc.ActiveWindow.View.ShowComments=False");
  EXPECT_NE(hidden, log_->end());
}

// The merge cuts the file at every "@Page N@" and "@Bookmark@" it meets, so a
// document's text holding one would end its PostScript string there and run
// the rest as code. Whatever a link, destination, comment or bookmark holds,
// the only lines with an "@" are the file's own headers, and the text keeps
// its "@" as an escape that PostScript reads back.
TEST_F(WordExtractionTest, NoTextOfTheDocumentReadsAsARecordHeader) {
  const std::string injected = "x@Page 1@ 72 72 moveto (INJECTED) show @Page 2@X@Bookmark@";
  Links({
      {Value("http://example.org/" + injected), "", 2, 6},
      {Value(), injected, 12, 14},
      {Value(), "Mark@Page", 22, 24},
  });
  Comments({{injected, injected, 32, 33}});
  Bookmark(injected, 30);
  const std::string text = Convert({1, 1, 1, 0, 0});
  ASSERT_FALSE(text.empty());
  const std::string headers[] = {"@Page 1@", "@Page 2@", "@Bookmark@"};
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n\r", start)) != std::string::npos; start = end + 3) {
    const std::string line = text.substr(start, end - start);
    if (line.find('@') == std::string::npos) continue;
    EXPECT_NE(std::find(std::begin(headers), std::end(headers), line), std::end(headers))
        << "a document's text reads as a header: " << line;
  }
  EXPECT_EQ(start, text.size());
  EXPECT_NE(text.find("/URI (http://example.org/x\\100Page 1\\100 72 72 moveto \\(INJECTED\\) show "
                      "\\100Page 2\\100X\\100Bookmark\\100)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/Dest (Mark\\100Page) cvn"), std::string::npos) << text;
}

TEST_F(WordExtractionTest, EachProducerRunsOnlyWhenAskedAndEmptyResultsLeaveNoFile) {
  Links({{Value("http://example.org/"), "", 2, 6}});
  Bookmark("Start", 0);
  EXPECT_EQ(Convert({0, 1, 0, 0, 0}), OnDisk({"@Bookmark@", "[/Dest /Start /Page 1 /View [/XYZ 90 720 0] /DEST pdfmark",
                                              "[/Action /GoTo /Dest /Start /Title (Start) /OUT pdfmark"}));
  const std::string first = Announced();
  // No comments: nothing written, the announcement stays the last file's,
  // and no empty file is left behind.
  Comments({});
  EXPECT_EQ(Convert({0, 0, 1, 0, 0}), testsupport::ReadFile(first));
  EXPECT_EQ(Announced(), first);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{first});
  log_->clear();
  EXPECT_EQ(Convert({0, 0, 0, 0, 0}), testsupport::ReadFile(first));
  EXPECT_TRUE(log_->empty()) << "no option: the document is not touched";
}

// Line spacing of at least 18 points around 12-point text: the box is the
// text's 12 points, 6 points below the line's top.
TEST_F(WordExtractionTest, AtLeastSpacingPutsTheBoxAtTheLinesFoot) {
  layout_->spacing = 18.0;
  layout_->spacingRule = 4;
  Links({{Value("http://example.org/"), "", 2, 6}});
  EXPECT_EQ(Convert({1, 0, 0, 0, 0}),
            OnDisk({"@Page 1@", "[/Rect [850 650 1050 750] /Action /Launch /Border [0 0 0] /URI (http://example.org/) "
                                "/Subtype /Link /ANN pdfmark"}));
}

// A link on the document's last line whose end the walk never meets still
// ends the walk (the selection cannot move further down).
TEST_F(WordExtractionTest, TheLineWalkEndsAtTheEndOfTheDocument) {
  Links({{Value("http://example.org/"), "", 35, 60}});
  const std::string text = Convert({1, 0, 0, 0, 0});
  EXPECT_NE(text.find("@Page 2@"), std::string::npos);
}

TEST_F(WordExtractionTest, AFailureKeepsWhatWasGatheredAndShowsTheBox) {
  Links({{Value("http://example.org/"), "", 2, 6}});
  document_->Method("Bookmarks", static_cast<platform::office::HResult>(0x800A03ECu));
  Comments({{"Ann", "never read", 12, 14}});
  std::string text;
  EXPECT_EQ(BoxesShown([&] { text = Convert({1, 1, 1, 0, 0}); }), 1);
  EXPECT_EQ(text, OnDisk({"@Page 1@",
                          "[/Rect [850 600 1050 700] /Action /Launch /Border [0 0 0] /URI (http://example.org/) "
                          "/Subtype /Link /ANN pdfmark"}));
}

}  // namespace
}  // namespace vexeloa::testing
