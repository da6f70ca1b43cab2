// Documents written here by hand: the open sequence, the page tree with its
// inherited attributes and its faults, page look-up and content loading.
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"
#include "engine/render/PDFResources.h"
#include "testsupport/PdfFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pdffixture::BuildPdf;
using pdffixture::Stream;

// Counts by message prefix, so other lines the engine logs do not disturb the number.
int SkippedLines(const RecordingErrorLog& errors) {
  int count = 0;
  for (const std::string& line : errors.lines) {
    count += line.starts_with("Error:MSG_CONTENT_STREAM_SKIPPED=") ? 1 : 0;
  }
  return count;
}

// The code opening and building the full tree throws, or 0.
int OpenCode(const std::string& pdf) {
  // Either call may throw, and the caller cannot tell which one did. The document lives inside the
  // try block, so a half-built tree is also torn down before the code is returned.
  try {
    C_PDF_Document document{MakeResourceManager};
    document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()));
    document.BuildPageTree(false);
    return 0;
  } catch (const C_PDF_Exception& e) {
    return e.code;
  }
}

// Opens the document over its own copy of the bytes. With fullTree false the tree stays as
// OpenMemory leaves it, with just the first page built.
struct OpenedDocument {
  explicit OpenedDocument(std::string bytes, bool fullTree = true) : pdf(std::move(bytes)) {
    document.OpenMemory(reinterpret_cast<const unsigned char*>(pdf.data()), static_cast<int64_t>(pdf.size()));
    if (fullTree) {
      document.BuildPageTree(false);
    }
  }
  // Declared before document so that it is initialised first and destroyed last: OpenMemory is
  // given a pointer into this string.
  std::string pdf;
  C_PDF_Document document{MakeResourceManager};
};

// A leaf with its own MediaBox, valid under a parent that has none. Parent names object 2 even
// where a test hangs the page from a deeper node.
const std::string kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>";

// Builds one small file per fault and compares the code it ends with. A structure that is there
// but wrong gives PDF_ERR_DAMAGED_FILE; an absent Pages entry or a kid that is not in the file
// gives PDF_ERR_OBJECT_NOT_FOUND. An absent Root object counts as damage.
TEST(PDFDocumentFaults, EachFaultOfCatalogAndTreeHasItsCode) {
  std::string chain;  // 300 Pages nodes, each the only kid of the one before
  std::vector<std::string> deep = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // The loop variable is the object number of the node being added, so object 301 names 302, which
  // is the page pushed after the loop.
  for (int k = 2; k <= 301; ++k) {
    deep.push_back("<< /Type /Pages /Kids [" + std::to_string(k + 1) + " 0 R] /Count 1 >>");
  }
  deep.push_back(kPage);
  // 21 levels of Pages nodes, each listing the next one twice: a small file
  // standing for two million pages.
  std::vector<std::string> fanOut = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // Each level doubles the paths to the single page, object 23: 2^21 is 2,097,152. No node is its
  // own ancestor, so a cycle check alone would let this tree through.
  for (int k = 2; k <= 22; ++k) {
    const std::string next = std::to_string(k + 1) + " 0 R ";
    fanOut.push_back("<< /Type /Pages /Kids [" + next + next + "] /Count 2 >>");
  }
  fanOut.push_back(kPage);
  // 13 levels: eight thousand pages from about a kilobyte, within the largest
  // budget but far past what the file's bytes can hold of a tree.
  std::vector<std::string> smallFanOut = {"<< /Type /Catalog /Pages 2 0 R >>"};
  // 2^13 is 8192 paths to object 15.
  for (int k = 2; k <= 14; ++k) {
    const std::string next = std::to_string(k + 1) + " 0 R ";
    smallFanOut.push_back("<< /Type /Pages /Kids [" + next + next + "] /Count 2 >>");
  }
  smallFanOut.push_back(kPage);

  const struct {
    const char* what;
    std::string pdf;
    // The second argument of BuildPdf supplies the trailer entries: an empty one leaves Root out,
    // and "/Root 9 0 R" points it at an object that does not exist. The cases without it use
    // object 1 as the catalog.
    int code;
  } cases[] = {
      {"no Root", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>"}, ""), PDF_ERR_DAMAGED_FILE},
      {"Root not there", BuildPdf({"<< /Type /Catalog >>"}, "/Root 9 0 R"), PDF_ERR_DAMAGED_FILE},
      {"Root no dictionary", BuildPdf({"[1 2 3]"}), PDF_ERR_DAMAGED_FILE},
      {"no Pages", BuildPdf({"<< /Type /Catalog >>"}), PDF_ERR_OBJECT_NOT_FOUND},
      {"no Count", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", kPage}), PDF_ERR_DAMAGED_FILE},
      {"no Kids", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Count 1 >>"}), PDF_ERR_DAMAGED_FILE},
      {"Kids no array", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids 5 /Count 1 >>"}), PDF_ERR_DAMAGED_FILE},
      {"empty kid", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< >>"}),
       PDF_ERR_DAMAGED_FILE},
      {"kid no dictionary", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "42"}),
       PDF_ERR_DAMAGED_FILE},
      {"page without box",
       BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page >>"}),
       PDF_ERR_DAMAGED_FILE},
      {"box of three numbers",
       BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612] >>",
                 "<< /Type /Page >>"}),
       PDF_ERR_DAMAGED_FILE},
      {"box of names",
       BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /MediaBox [/a /b /c /d] >>"}),
       PDF_ERR_DAMAGED_FILE},
      {"kid is the root", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", kPage}),
       PDF_ERR_DAMAGED_FILE},
      {"node is its own kid",
       BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}),
       PDF_ERR_DAMAGED_FILE},
      {"cycle two levels down",
       BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}),
       PDF_ERR_DAMAGED_FILE},
      {"tree 300 deep", BuildPdf(deep), PDF_ERR_DAMAGED_FILE},
      {"shared nodes fanning out past the node budget", BuildPdf(fanOut), PDF_ERR_DAMAGED_FILE},
      {"shared nodes fanning out past what a small file holds", BuildPdf(smallFanOut), PDF_ERR_DAMAGED_FILE},
      {"kid not in the file", BuildPdf({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [7 0 R] /Count 1 >>"}),
       PDF_ERR_OBJECT_NOT_FOUND},
  };
  // A fault that goes unnoticed shows up as code 0, and the remaining cases still run.
  for (const auto& c : cases) {
    EXPECT_EQ(OpenCode(c.pdf), c.code) << c.what;
  }
}

// A file that cannot be opened is reported by a false result and one log line, not by an
// exception. The document stays usable as an empty one: no pages, and a null page on request. The
// log is declared first so that it is in place when Open writes.
TEST(PDFDocumentFaults, MissingFileIsNotOpenedAndLogged) {
  RecordingErrorLog errors;
  C_PDF_Document document{MakeResourceManager};
  EXPECT_FALSE(document.Open("/nonexistent/quorbis/none.pdf"));
  EXPECT_EQ(errors.lines.size(), 1u);
  EXPECT_EQ(document.PageCount(), 0);
  EXPECT_EQ(document.GetPage(1, true), nullptr);
}

TEST(PDFDocument, OpenSetsTheTemplateDefaultsAndBuildsOnlyTheFirstPage) {
  OpenedDocument opened(BuildPdf({
                            "<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
                            "<< /Type /Page /Parent 2 0 R >>",
                            "<< /Type /Page /Parent 2 0 R >>",
                            "<< /Type /Page /Parent 2 0 R >>",
                        }),
                        false);
  C_PDF_Document& document = opened.document;
  EXPECT_EQ(document.YHLine1, 5);
  EXPECT_EQ(document.YHLine2, 5);
  EXPECT_EQ(document.KVLines, -1);
  EXPECT_EQ(document.dateOrderHint, 2);
  // This number comes from Count in the root node. It is known before the other two pages have
  // been built.
  EXPECT_EQ(document.PageCount(), 3);
  EXPECT_EQ(document.PageTree()->PagesBuilt(), 1);
  // One page built and one node held: the root Pages node has no entry of its own in this list.
  ASSERT_EQ(document.PageTree()->Nodes().size(), 1u);
  const C_PDF_PageSource* first = document.GetPage(1, false);
  ASSERT_NE(first, nullptr);
  // Points divided by 72 give inches: 612 / 72 = 8.5 and 792 / 72 = 11. The text is 20 characters
  // long, counting the five spaces in the middle.
  EXPECT_EQ(first->label, "1 of 3     8.5x11 in");
  EXPECT_EQ(first->labelLength, 20);
  // FindPage searches what has been built and does not build more, so page 2 is not found yet.
  EXPECT_EQ(document.PageTree()->FindPage(2), nullptr);

  // The full build after the first-page build must end with three pages, not four: page 1 is not
  // counted twice.
  document.BuildPageTree(false);
  EXPECT_EQ(document.PageTree()->PagesBuilt(), 3);
  EXPECT_EQ(document.GetPage(3, false)->pageNumber, 3);
}

// The nearest value wins. The root's 300 by 400 box, object 8, reaches no page, because the middle
// node and page 3 each bring their own, while its Rotate 90 reaches pages 1 and 3.
TEST(PDFDocument, InheritedAndOwnAttributes) {
  // Root: Rotate 90, MediaBox by reference; middle node: MediaBox; pages:
  // own CropBox, own Rotate (by reference), no Type on one node.
  OpenedDocument opened(BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /Rotate 90 /MediaBox 8 0 R >>",
      "<< /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /CropBox [10 10 600 780] >>",
      "<< /Type /Page /Rotate 9 0 R >>",
      "<< /MediaBox [0 0 612.5 792.9] >>",
      "<< >>",
      "[0 0 300 400]",
      "180",
  }));
  const C_PDF_Document& document = opened.document;
  // Page 1 is cut at x = 595, so its width is 595 - 10 = 585 and its height 780 - 10 = 770. Labels
  // keep three significant digits: 585 / 72 = 8.125 prints as 8.12 and 770 / 72 = 10.69 as 10.7.
  // Rotation does not swap the sides. On page 3, 792.9 becomes 792, so fractions are cut off, not
  // rounded.
  const struct {
    int n, x, y, width, height, rotate;
    const char* label;
  } pages[] = {
      // The CropBox reaches beyond the MediaBox [0 0 595 842]: only the part inside shows.
      {1, 10, 10, 585, 770, 90, "1 of 3     8.12x10.7 in"},
      {2, 0, 0, 595, 842, 180, "2 of 3     8.26x11.7 in"},
      {3, 0, 0, 612, 792, 90, "3 of 3     8.5x11 in"},  // a page without Type; 612.5 reads as 612
  };
  for (const auto& p : pages) {
    const C_PDF_PageSource* page = opened.document.PageTree()->FindPage(p.n);
    ASSERT_NE(page, nullptr) << p.n;
    EXPECT_TRUE(page->isPage);
    EXPECT_EQ(page->cropX, p.x) << p.n;
    EXPECT_EQ(page->cropY, p.y) << p.n;
    EXPECT_EQ(page->width, p.width) << p.n;
    EXPECT_EQ(page->height, p.height) << p.n;
    EXPECT_EQ(page->rotate, p.rotate) << p.n;
    EXPECT_EQ(page->label, p.label) << p.n;
    EXPECT_EQ(page->m_DV_MediaBox, nullptr);  // build-time values do not outlive the build
  }
  // Nodes that are not pages share the list with the pages and carry -1 as their number, so a
  // position in the list is not a page number.
  EXPECT_EQ(document.PageTree()->Nodes()[0]->pageNumber, -1);  // the Pages node
  EXPECT_FALSE(document.PageTree()->Nodes()[0]->isPage);
}

// The number of pages is the smaller of Count and the leaves reached. Sharing is allowed as long
// as it is no cycle: object 5 under two parents, listing page 6 twice, gives 2 x 2 = 4 pages.
TEST(PDFDocument, ThePagesAreThoseTheTreeHolds) {
  const std::string page = "<< /Type /Page /Contents 9 0 R >>";
  const struct {
    const char* what;
    std::string root;  // object 2
    std::vector<std::string> nodes;  // objects 3 to 8
    int pages;
  } cases[] = {
      {"Count above the pages", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>", {page, page}, 2},
      {"a page listed twice", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", {page}, 2},
      {"a Pages node under two parents",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 >>",
       {"<< /Type /Pages /Kids [5 0 R] /Count 2 >>", "<< /Type /Pages /Kids [5 0 R] /Count 2 >>",
        "<< /Type /Pages /Kids [6 0 R 6 0 R] /Count 2 >>", page},
       4},
      {"Count below the pages", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>", {page, page, page}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", c.root};
    objects.insert(objects.end(), c.nodes.begin(), c.nodes.end());
    // Fills the unused numbers up to object 8, so that the content stream pushed below is object 9
    // in each case, as the pages' Contents entry expects.
    objects.resize(8, "<< >>");
    // The position two characters from the end is just before the closing ">>", so the box lands
    // inside the root dictionary and is inherited by pages that have none.
    objects[1].insert(objects[1].size() - 2, "/MediaBox [0 0 400 500] ");
    objects.push_back(Stream("0 0 m"));
    OpenedDocument opened(BuildPdf(objects));
    C_PDF_Document& document = opened.document;
    ASSERT_EQ(document.PageTree()->PageCount(), c.pages);
    for (int n = 1; n <= c.pages; ++n) {
      C_PDF_PageSource* found = document.GetPageWithResources(n, true);
      ASSERT_NE(found, nullptr) << n;
      // A page object listed twice yields a separate page for each listing, with its own number.
      EXPECT_EQ(found->pageNumber, n);
      EXPECT_EQ(found->TextContents(), "0 0 m");
    }
    // No page is made up past the last one: the document's count, still
    // the Count it was opened with, comes down to the pages that are there.
    for (int n : {c.pages + 1, 0, -1, 100}) {
      EXPECT_EQ(document.GetPage(n, true), nullptr) << n;
      EXPECT_EQ(document.GetPageWithResources(n, true), nullptr) << n;
    }
    // Has to come after the look-ups past the end, since those bring the count down: from 4 to 2
    // in the first case.
    EXPECT_EQ(document.PageCount(), c.pages);
  }
}

// Streams are joined with one space between them, so that tokens at their edges do not run
// together. A stream that cannot be used is left out along with its space and logged, and the page
// keeps the rest.
TEST(PDFDocument, ContentStreamsJoinedAndBadOnesLeftOut) {
  OpenedDocument opened(BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 10 10] >>",
      // two streams by a reference to an array
      "<< /Type /Page /Contents 8 0 R >>",
      // good, not in the file, not a stream, unknown filter, good
      "<< /Type /Page /Contents [9 0 R 99 0 R 1 0 R 11 0 R 12 0 R] >>",
      // one undecodable stream
      "<< /Type /Page /Contents 11 0 R >>",
      // no Contents
      "<< /Type /Page >>",
      // a first stream that decodes to nothing
      "<< /Type /Page /Contents [13 0 R 9 0 R] >>",
      "[9 0 R 12 0 R]",
      Stream("BT (A) Tj ET"),
      "null",
      Stream("xyz", "/Filter /NoSuchDecode"),
      Stream("6869>", "/Filter /ASCIIHexDecode"),
      Stream(""),
  }));
  C_PDF_Document& document = opened.document;
  // Declared after the document is open, so it records what loading the contents reports and
  // nothing from the opening.
  RecordingErrorLog errors;

  C_PDF_PageSource* byReference = document.GetPage(1, true);
  EXPECT_EQ(byReference->TextContents(), "BT (A) Tj ET hi");
  // 12 characters, one space and the two of "hi", which object 12 holds as the hex digits 6869.
  EXPECT_EQ(byReference->contentLength, 15);
  EXPECT_FALSE(byReference->m_isPageEmpty);
  ASSERT_NE(byReference->contents, nullptr);
  EXPECT_EQ(byReference->contents->kind, PDF_KIND_ARRAY);  // the page now holds the array itself
  byReference->LoadContents();                             // loaded once; nothing changes
  EXPECT_EQ(byReference->TextContents(), "BT (A) Tj ET hi");
  EXPECT_TRUE(errors.lines.empty());

  C_PDF_PageSource* mixed = document.GetPage(2, true);
  EXPECT_EQ(mixed->TextContents(), "BT (A) Tj ET hi");
  // The three are object 99, which is absent, object 1, a plain dictionary, and object 11 with its
  // unknown filter.
  EXPECT_EQ(SkippedLines(errors), 3);  // one line per stream left out

  errors.lines.clear();
  C_PDF_PageSource* broken = document.GetPage(3, true);
  // A page whose Contents exist but yield nothing has length 0 and is not marked empty. Page 4
  // below, without Contents, is marked empty and keeps length -1.
  EXPECT_FALSE(broken->m_isPageEmpty);
  EXPECT_EQ(broken->contentLength, 0);
  EXPECT_EQ(broken->TextContents(), "");
  // Must stop the test on failure, because back() on an empty list is undefined.
  ASSERT_EQ(SkippedLines(errors), 1);
  EXPECT_EQ(errors.lines.back(),
            "Error:MSG_CONTENT_STREAM_SKIPPED=Page 3: a content stream could not be decoded "
            "and was left out (object 11 0)");

  C_PDF_PageSource* none = document.GetPage(4, true);
  EXPECT_TRUE(none->m_isPageEmpty);
  EXPECT_EQ(none->contentLength, -1);

  // A stream that decodes to no bytes still counts as a part, so its separating space stays in
  // front of the next one. A skipped stream leaves no such space.
  EXPECT_EQ(document.GetPage(5, true)->TextContents(), " BT (A) Tj ET");
}

// Follows a page's resources pointer through its life: shared with the root or owned by the page,
// cleared by ReleaseResources, then built again on request.
TEST(PDFDocument, ResourceViewsSharedOwnedAndRebuilt) {
  OpenedDocument opened(BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 10 10] /Resources << /ProcSet [/PDF] >> >>",
      "<< /Type /Page >>",
      "<< /Type /Pages /Kids [5 0 R] /Count 1 /Resources 6 0 R >>",
      "<< /Type /Page >>",
      "<< /Font << >> >>",
  }));
  C_PDF_Document& document = opened.document;
  C_PDF_PageTree* tree = document.PageTree();
  const S_PDF_Lex_Object* rootResources = tree->RootDictionary()->Find("Resources");
  ASSERT_NE(tree->RootResources(), nullptr);
  // Compares addresses, which proves that the view reads the root's own dictionary entry and not a
  // copy of it.
  EXPECT_EQ(tree->RootResources()->Dictionary(), rootResources);

  // Page 1 has no Resources of its own: it shares the root's view.
  C_PDF_PageSource* shared = document.GetPageWithResources(1, false);
  EXPECT_EQ(shared->resources, tree->RootResources());
  EXPECT_EQ(shared->ownedResources, nullptr);
  EXPECT_EQ(shared->m_DV_Resources, nullptr);

  // Page 2 inherits a copy of its parent's Resources and builds its own view.
  C_PDF_PageSource* inheriting = document.GetPage(2, false);
  ASSERT_NE(inheriting->m_DV_Resources, nullptr);
  // What the page inherits is the reference to object 6 as written, not the dictionary it leads
  // to.
  EXPECT_EQ(inheriting->m_DV_Resources->kind, PDF_KIND_REFERENCE);
  EXPECT_EQ(inheriting->m_DV_Resources->objNum, 6);
  // GetPage alone leaves the view unbuilt; the GetPageWithResources call below fills it in on the
  // same page object.
  EXPECT_EQ(inheriting->resources, nullptr);
  document.GetPageWithResources(2, false);
  ASSERT_NE(inheriting->resources, nullptr);
  EXPECT_EQ(inheriting->resources, inheriting->ownedResources.get());
  EXPECT_EQ(inheriting->resources->Dictionary(), inheriting->m_DV_Resources.get());

  // Views are destroyed here, so the pointers of both the sharing and the owning page must become
  // null with them, or they would dangle.
  tree->ReleaseResources();
  EXPECT_EQ(tree->RootResources(), nullptr);
  EXPECT_EQ(shared->resources, nullptr);
  EXPECT_EQ(inheriting->resources, nullptr);

  // Built again on demand: page 1 now gets a view of its own over the root's Resources.
  document.GetPageWithResources(1, false);
  ASSERT_NE(shared->resources, nullptr);
  EXPECT_EQ(shared->resources, shared->ownedResources.get());
  // The release drops views but not the parsed dictionaries, so the address taken at the start
  // still holds.
  EXPECT_EQ(shared->resources->Dictionary(), rootResources);
}

// A page source made without a document has to be usable: LoadContents returns without reading,
// and the length stays -1, the same mark as a page without Contents.
TEST(PDFDocument, EmptyPageSourceForGlyphProcedures) {
  C_PDF_PageSource empty;
  EXPECT_EQ(empty.pageNumber, -1);
  EXPECT_EQ(empty.contentLength, -1);
  EXPECT_TRUE(empty.m_isPageEmpty);
  EXPECT_EQ(empty.resources, nullptr);
  empty.LoadContents();  // nothing to load, nothing to read from
  EXPECT_EQ(empty.contentLength, -1);
}

}  // namespace
