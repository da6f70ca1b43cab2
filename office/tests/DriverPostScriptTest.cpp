// The printed pages in the printer driver's shape: each page ends with its
// trailer text and "LH", so the pdfmark merge puts a page's marks right
// there, and the bookmark block appended at the end stays in the document.
#include <gtest/gtest.h>

#include "office/tests/OfficeTestSupport.h"
#include "pdfsettings/PdfmarkMerge.h"
#include "platform/office/LibreOffice.h"

namespace vexeloa::testing {
namespace {

TEST_F(OfficeTest, PagesEndLikeTheDriversAndTakeTheirMarks) {
  const auto in = temp_ / "pages.ps";
  const auto out = temp_ / "job.ps";
  testsupport::WriteFile(in,
                         "%!PS-Adobe-3.0\n%%Pages: 2\n%%BeginProlog\n/x 1 def\n%%EndProlog\n%%Page: 1 1\n"
                         "(one) show\nshowpage\n%%Page: 2 2\n(two) show\nshowpage\n%%Trailer\n%%EOF\n");
  ASSERT_TRUE(platform::office::ShapeAsDriverPostScript(in.string(), out.string()));
  const std::string prolog =
      "/QuorbisMarkSpace { gsave initmatrix 0 currentpagedevice /PageSize get 1 get translate 0.12 -0.12 scale } "
      "bind def\n/LH { grestore showpage } bind def\n";
  EXPECT_EQ(testsupport::ReadFile(out),
            "%!PS-Adobe-3.0\n%%Pages: 2\n%%BeginProlog\n/x 1 def\n" + prolog +
                "%%EndProlog\n%%Page: 1 1\n(one) show\nQuorbisMarkSpace\n(%%[Page: 1]%%) pop\nLH\n"
                "%%Page: 2 2\n(two) show\nQuorbisMarkSpace\n(%%[Page: 2]%%) pop\nLH\n%%Trailer\n");

  const auto marks = temp_ / "marks";
  testsupport::WriteFile(marks, OnDisk({"@Page 2@", "[/Rect [1 2 1 2] /Title (a) /Contents (b) /ANN pdfmark",
                                        "@Bookmark@", "[/Action /GoTo /Dest /D /Title (D) /OUT pdfmark"}));
  ASSERT_EQ(pdfsettings::MergeHyperlinkBookmarkIntoPSFile(out.string(), marks.string()), 1);
  const std::string merged = testsupport::ReadFile(out);
  EXPECT_NE(merged.find("(%%[Page: 2]%%) pop\n\r\n\r[/Rect [1 2 1 2] /Title (a) /Contents (b) /ANN pdfmark\r\n\r\r\nLH\n"),
            std::string::npos)
      << merged;
  const std::string tail = "%%Trailer\n\n\r[/Action /GoTo /Dest /D /Title (D) /OUT pdfmark\r\n\r";
  ASSERT_GE(merged.size(), tail.size());
  EXPECT_EQ(merged.substr(merged.size() - tail.size()), tail);

  testsupport::WriteFile(in, "%!PS\n(no pages) show\n");
  EXPECT_FALSE(platform::office::ShapeAsDriverPostScript(in.string(), out.string()));
}

}  // namespace
}  // namespace vexeloa::testing
