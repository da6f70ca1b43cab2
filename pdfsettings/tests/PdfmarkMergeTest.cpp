// The pdfmark merge on small PostScript files shaped like the printer
// driver's output: each page ends "LH" CR LF followed by its trailer.
#include "pdfsettings/PdfmarkMerge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "testsupport/TestSupport.h"

namespace pdfsettings {
namespace {

// The page number stands in the opening comment, the body and the trailer, so pages differ and an
// insertion on the wrong page shows up in the comparison.
std::string PageText(int page) {
  const std::string n = std::to_string(page);
  return "%%Page: " + n + " " + n + "\r\n72 700 moveto (Sheet " + n + ") show\r\nLH\r\n(%%[Page: " + n +
         "]%%) = \r\n%%PageTrailer\r\n";
}

// The padding goes into the prolog, which pushes the page marks back by that many bytes without
// changing the pages.
std::string PostScript(int pages, std::size_t padding = 0) {
  std::string ps = "%!PS-Adobe-3.0\r\n%%Pages: " + std::to_string(pages) + "\r\n";
  // Binary data in the prolog (a font, an image) is ordinary bytes.
  ps += std::string("\0\x01\xff", 3) + std::string(padding, 'x') + "\r\n";
  for (int page = 1; page <= pages; ++page) ps += PageText(page);
  return ps + "%%EOF\r\n";
}

// `ps` with `text` + CR LF put in front of the "LH" of `page`.
std::string WithMarks(std::string ps, int page, const std::string& text) {
  // The closing bracket belongs to the search text: without it page 1 would also match page 12.
  // The insertion point is the "LH", so text added later for the same page follows the earlier
  // text.
  const std::size_t at = ps.find("LH\r\n(%%[Page: " + std::to_string(page) + "]");
  EXPECT_NE(at, std::string::npos);
  return ps.insert(at, text + "\r\n");
}

class PdfmarkMergeTest : public ::testing::Test {
 protected:
  // Runs the merge; its result, and the PostScript file afterwards.
  std::pair<int, std::string> Merge(const std::string& ps, const std::string& marks) {
    // Both files are written anew for each call, so no case sees what an earlier merge left
    // behind.
    testsupport::WriteFile(psPath(), ps);
    testsupport::WriteFile(marksPath(), marks);
    const int result = MergeHyperlinkBookmarkIntoPSFile(psPath(), marksPath());
    EXPECT_TRUE(std::filesystem::exists(marksPath())) << "the pdfmark file is never deleted";
    return {result, testsupport::ReadFile(psPath())};
  }
  std::string psPath() const { return (dir_ / "job.ps").string(); }
  std::string marksPath() const { return (dir_ / "job.pdfmark").string(); }

  testsupport::TempDir dir_{"pdfmark"};
};

TEST_F(PdfmarkMergeTest, PageAndBookmarkBlocksLandWhereTheyBelong) {
  const std::string link = "\r\n[ /Rect [0 0 10 10] /URI (mailto:ann@example.org) /LNK pdfmark";
  const std::string note = "\r\n[ /Contents (note) /ANN pdfmark";
  const std::string outline = "[ /Title (Start) /OUT pdfmark\r\n";
  struct Case {
    const char* name;
    std::string ps;
    std::string marks;
    std::string expected;
  };
  // Blocks run from their header to the next one, and an @ inside a link target must not end them.
  // Page text goes in front of that page's "LH", and bookmarks go after the end of the PostScript.
  // Blocks for unknown or unreadable page numbers leave no trace.
  const Case cases[] = {
      {"one page block, link with an @ in its target", PostScript(2), "@Page 2@" + link,
       WithMarks(PostScript(2), 2, link)},
      {"text in front of the first header is ignored", PostScript(2), "junk @Page@ here\r\n@Page 1@" + link,
       WithMarks(PostScript(2), 1, link)},
      {"page 3 of a two-page job is dropped", PostScript(2), "@Page 1@" + link + "@Page 3@" + note,
       WithMarks(PostScript(2), 1, link)},
      {"two blocks for one page, links first", PostScript(3), "@Page 2@" + link + "@Page 2@" + note,
       WithMarks(WithMarks(PostScript(3), 2, link), 2, note)},
      // The header and the CR after it are skipped; the LF stays with the text.
      {"bookmark block only, without its header", PostScript(1), "@Bookmark@\r\n" + outline,
       PostScript(1) + "\n" + outline},
      {"pages then bookmarks", PostScript(2), "@Page 1@" + link + "@Bookmark@\r\n" + outline,
       WithMarks(PostScript(2), 1, link) + "\n" + outline},
      {"page not found anywhere", PostScript(1), "@Page 7@" + link, PostScript(1)},
      {"page number that is no number", PostScript(1), "@Page x1@" + link, PostScript(1)},
      {"PostScript without driver marks", "%!PS\nshowpage\n", "@Page 1@" + link, "%!PS\nshowpage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [result, after] = Merge(c.ps, c.marks);
    // The result is 1 even where no page matched and the file stayed as it was, so it does not
    // tell whether anything was inserted.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(after, c.expected);
  }
}

// Headers and page marks cut by a 10,240-byte block boundary are still found,
// and a tail longer than a block moves intact.
TEST_F(PdfmarkMergeTest, BlockBoundariesCutNothing) {
  const std::string link = "\r\n[ /Rect [1 2 3 4] /LNK pdfmark";
  // The padding leaves exactly `cut` header bytes in the first block. With 7 that is "@Page 1",
  // which could pass for page 1 if the rest were not joined on; with 8 just the closing @ is
  // missing.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{5}, std::size_t{7}, std::size_t{8}}) {
    SCOPED_TRACE(cut);
    // "@Page 12@" split after `cut` of its bytes.
    std::string marks(kPdfmarkBlockSize - cut, ' ');
    marks += "@Page 12@" + link;
    // Twelve pages, so that page 1 exists too and a number cut short would put the link there.
    const std::string ps = PostScript(12, 3 * kPdfmarkBlockSize);
    const auto [result, after] = Merge(ps, marks);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(after, WithMarks(ps, 12, link));
  }
  for (std::size_t shift = 0; shift < 16; ++shift) {
    SCOPED_TRACE(shift);
    // Page 1's marks near the first block's end, a long tail to move.
    std::string ps = PostScript(3);
    const std::size_t trailer = ps.find("(%%[Page: 1]");
    // The filler moves the trailer to offset 10240 + shift, and the "LH" CR LF before it to 10236
    // + shift. At shift 0 these four bytes end the first block, shifts 1 to 3 cut through them,
    // and from 4 on they lie in the second.
    ps.insert(trailer - 20, std::string(kPdfmarkBlockSize - trailer + shift, 'p'));
    ps += std::string(2 * kPdfmarkBlockSize + 17, 'q');
    const auto [result, after] = Merge(ps, "@Page 1@" + link);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(after, WithMarks(ps, 1, link));
  }
}

TEST_F(PdfmarkMergeTest, MissingOrEmptyFilesChangeNothing) {
  // Empty or missing input gives 0, unlike a merge that finds no matching page, which gives 1.
  EXPECT_EQ(Merge(PostScript(1), "").first, 0);
  EXPECT_EQ(testsupport::ReadFile(psPath()), PostScript(1));
  EXPECT_EQ(Merge("", "@Page 1@x").first, 0);
  EXPECT_EQ(MergeHyperlinkBookmarkIntoPSFile((dir_ / "none.ps").string(), marksPath()), 0);
  EXPECT_EQ(MergeHyperlinkBookmarkIntoPSFile(psPath(), (dir_ / "none").string()), 0);
  EXPECT_EQ(MergeHyperlinkBookmarkIntoPSFile(dir_.path().string(), marksPath()), 0) << "a folder is no file";
}

TEST_F(PdfmarkMergeTest, FindAndInsertWorkOnTheOpenFile) {
  const std::string text = std::string("ab\0cd", 5) + std::string(kPdfmarkBlockSize, '.') + "key";
  testsupport::WriteFile(psPath(), text);
  platform::UniqueFd fd(::open(psPath().c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const auto key = static_cast<std::int64_t>(text.size() - 3);
  EXPECT_EQ(FindTextInFile(fd.get(), "key", 0, FindFrom::kFileStart), key);
  // The explicit length keeps the leading NUL in the search text; a plain literal would end there
  // and be empty.
  EXPECT_EQ(FindTextInFile(fd.get(), std::string_view("\0c", 2), 0, FindFrom::kFileStart), 2);
  EXPECT_EQ(FindTextInFile(fd.get(), "ab", 1, FindFrom::kOffset), -1);
  ASSERT_EQ(::lseek(fd.get(), 100, SEEK_SET), 100);
  // The result counts from where the search starts: "key" lies at 10245, so from 100 it is 10145.
  EXPECT_EQ(FindTextInFile(fd.get(), "key", 0, FindFrom::kCurrent), key - 100);
  // Starting at 110 works only if the previous search left the file position at 100.
  EXPECT_EQ(FindTextInFile(fd.get(), "key", 10, FindFrom::kCurrentPlus), key - 110);
  EXPECT_EQ(FindTextInFile(fd.get(), "", 0, FindFrom::kFileStart), -1);

  struct Insert {
    std::int64_t position;
    std::string expected;
  };
  const std::string base = "0123456789";
  // Position 4 moves "456789" back by two bytes. A negative position or one past the end appends.
  const Insert inserts[] = {{0, "XY0123456789"}, {4, "0123XY456789"}, {-1, "0123456789XY"}, {99, "0123456789XY"}};
  for (const Insert& insert : inserts) {
    testsupport::WriteFile(psPath(), base);
    platform::UniqueFd f(::open(psPath().c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(InsertTextInFile(f.get(), "XY", insert.position));
    // Inserting nothing succeeds and leaves the file as it was.
    EXPECT_TRUE(InsertTextInFile(f.get(), "", 0));
    EXPECT_EQ(testsupport::ReadFile(psPath()), insert.expected) << insert.position;
  }
}

}  // namespace
}  // namespace pdfsettings
