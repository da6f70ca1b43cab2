/*
 * Feeds small handwritten PDF texts to the reader and checks which cross-reference entries and
 * which trailer come out. Opening a text reads the sections from startxref back through Prev; the
 * tests then look at the table and the trailer, and load objects where the offsets are real. Sound
 * tables must be used as they stand, damaged ones rebuilt from the object headers, and texts
 * without a usable trailer refused with an error code. Offsets are byte positions in the text, so
 * they are taken from its size before the next part is appended. The text is read in place and has
 * to outlive the OpenedPdf that uses it.
 */
#include "engine/reader/tests/ObjectReaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The three fields of an entry that the tests compare, with equality for EXPECT_EQ on whole lists.
struct EntryView {
  int objNum;
  int genNum;
  int64_t offset;
  bool operator==(const EntryView&) const = default;
};

// gtest finds this by argument lookup and prints a failed entry as "1 0 @17" instead of raw bytes.
void PrintTo(const EntryView& e, std::ostream* os) { *os << e.objNum << " " << e.genNum << " @" << e.offset; }

// Keeps the table's own order, so comparing the result also checks that newer sections come before
// older ones.
std::vector<EntryView> Entries(const C_PDF_XRefTable& table) {
  std::vector<EntryView> out;
  for (const S_PDF_XRefEntry& e : table.Entries()) {
    out.push_back({e.objNum, e.genNum, e.offset});
  }
  return out;
}

std::string Tail(size_t xrefOffset) { return "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n"; }

TEST(XRefTable, SectionsAndSubsectionsGiveTheInUseEntries) {
  const struct {
    const char* what;
    std::string section;
    // Numbers count up from the subsection's first one, free entries included: "3 3" covers 3, 4
    // and 5, and with 4 free the entries 3 and 5 remain.
    std::vector<EntryView> expected;
  } cases[] = {
      {"one subsection",
       "xref\n0 3\n0000000000 65535 f \n0000000017 00000 n \n0000000081 00000 n \n",
       {{1, 0, 17}, {2, 0, 81}}},
      {"two subsections",
       "xref\n0 1\n0000000000 65535 f \n5 2\n0000000100 00000 n \n0000000200 00001 n \n",
       {{5, 0, 100}, {6, 1, 200}}},
      {"free entries in between and CR LF lines",
       "xref\r\n3 3\r\n0000000300 00000 n\r\n0000000000 00001 f\r\n0000000500 00002 n\r\n",
       {{3, 0, 300}, {5, 2, 500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.section + "trailer\n<< /Size 7 /Root 1 0 R >>\n" + Tail(0);
    OpenedPdf pdf;
    pdf.OpenText(text);
    EXPECT_EQ(Entries(*pdf.table), c.expected);
    EXPECT_FALSE(pdf.table->Rebuilt());
    ASSERT_NE(pdf.trailer->root, nullptr);
    EXPECT_EQ(pdf.trailer->root->objNum, 1);
  }
}

TEST(XRefTable, IncrementalUpdateWinsAndAdoptsOlderTrailerEntries) {
  std::string text =
      "xref\n0 2\n0000000000 65535 f \n0000000010 00000 n \n"
      "trailer\n<< /Size 2 /Root 1 0 R /Encrypt 9 0 R /ID [<01> <02>] >>\n";
  // The newer section starts where the older text ends; startxref names this place, and its Prev
  // of 0 leads back to the older section.
  const size_t newer = text.size();
  text += "xref\n1 1\n0000000050 00000 n \n3 1\n0000000070 00000 n \ntrailer\n<< /Size 4 /Prev 0 >>\n" + Tail(newer);
  OpenedPdf pdf;
  pdf.OpenText(text);
  EXPECT_EQ(Entries(*pdf.table), (std::vector<EntryView>{{1, 0, 50}, {3, 0, 70}, {1, 0, 10}}));
  // The list holds object 1 twice, at 50 and at 10. Find must give the entry of the newer section,
  // which stands first.
  EXPECT_EQ(pdf.table->Find(1, 0)->offset, 50);
  EXPECT_EQ(pdf.table->Find(2, 0), nullptr);
  // The newer trailer has no Encrypt of its own, so its flag stays false, while the table reports
  // encryption found in any section. Code that asks the trailer alone would miss it.
  EXPECT_FALSE(pdf.trailer->encrypted);
  EXPECT_TRUE(pdf.table->Encrypted());
  ASSERT_NE(pdf.trailer->encrypt, nullptr);
  EXPECT_EQ(pdf.trailer->encrypt->objNum, 9);
  ASSERT_NE(pdf.trailer->root, nullptr);
  ASSERT_NE(pdf.trailer->id, nullptr);
  EXPECT_EQ(pdf.trailer->id->kind, PDF_KIND_ARRAY);
  EXPECT_EQ(pdf.table->SectionTrailers().size(), 2u);
}

TEST(XRefTable, PrevChainsThatLoopStopAtTheFirstRepeat) {
  // A section naming itself, and two sections naming each other.
  const std::string selfLoop = "xref\n1 1\n0000000050 00000 n \ntrailer\n<< /Root 1 0 R /Prev 0 >>\n" + Tail(0);
  std::string pair = "xref\n1 1\n0000000050 00000 n \ntrailer\n<< /Root 1 0 R /Prev 58 >>\n";
  const size_t second = pair.size();
  // The first section is 64 bytes long, so "/Prev 58" becomes "/Prev 64". Both have eight
  // characters; a longer number would shift the second section away from the offset just taken.
  pair.replace(pair.find("/Prev 58"), 8, "/Prev " + std::to_string(second));
  pair += "xref\n2 1\n0000000060 00000 n \ntrailer\n<< /Prev 0 >>\n" + Tail(second);
  // The cast gives both pointers the same type, without which the braced list has no single
  // element type.
  for (const std::string* text : {&selfLoop, static_cast<const std::string*>(&pair)}) {
    OpenedPdf pdf;
    pdf.OpenText(*text);
    // One trailer for the section naming itself, two for the pair: the walk goes from 64 to 0 and
    // stops when 0 names 64 again.
    EXPECT_LE(pdf.table->SectionTrailers().size(), 2u);
    EXPECT_NE(pdf.table->Find(1, 0), nullptr);
  }

  // A chain longer than the trailer list ends at the list's size.
  std::string chain;
  size_t previous = 0;
  // Each section's Prev names the one before it, with 50 more sections than the list can hold, so
  // the size limit ends the walk and not a repeat.
  for (int k = 0; k < C_PDF_XRefTable::kMaxSectionTrailers + 50; ++k) {
    const size_t here = chain.size();
    chain += "xref\n" + std::to_string(k + 1) + " 1\n0000000009 00000 n \ntrailer\n<< /Prev " +
             std::to_string(previous) + " >>\n";
    previous = here;
  }
  chain += "trailer\n<< /Root 1 0 R >>\n" + Tail(previous);
  OpenedPdf pdf;
  pdf.OpenText(chain);
  EXPECT_EQ(static_cast<int>(pdf.table->SectionTrailers().size()), C_PDF_XRefTable::kMaxSectionTrailers);
}

TEST(XRefTable, OffsetsThatPointAtWhiteSpaceBeforeTheKeywordReadTheTable) {
  // startxref one byte before "xref" (the end of the line before it), and a
  // Prev naming the CR LF and a comment line before the older section.
  std::string text =
      "%PDF-1.4\r\n%comment\r\nxref\n0 2\n0000000000 65535 f \n0000000010 00000 n \n"
      "trailer\n<< /Size 2 /Root 1 0 R >>\n";
  const size_t newer = text.size();
  // Prev 8 is the CR after the eight characters of "%PDF-1.4"; skipping the line end and the
  // comment line leads to "xref" at byte 20. newer - 1 is the line feed that ends the older
  // trailer.
  text += "xref\n1 1\n0000000050 00000 n \ntrailer\n<< /Size 2 /Prev 8 >>\n" + Tail(newer - 1);
  OpenedPdf pdf;
  pdf.OpenText(text);
  EXPECT_FALSE(pdf.table->Rebuilt());
  EXPECT_EQ(Entries(*pdf.table), (std::vector<EntryView>{{1, 0, 50}, {1, 0, 10}}));
  EXPECT_EQ(pdf.table->SectionTrailers().size(), 2u);
  ASSERT_NE(pdf.trailer->root, nullptr);

  // A Prev naming the white space before its own section reads it once.
  const std::string loop = " xref\n1 1\n0000000050 00000 n \ntrailer\n<< /Root 1 0 R /Prev 0 >>\n" + Tail(0);
  OpenedPdf once;
  once.OpenText(loop);
  EXPECT_FALSE(once.table->Rebuilt());
  // startxref and Prev both name the space at byte 0, while the keyword stands at byte 1; the
  // section must still count once.
  EXPECT_EQ(once.table->SectionTrailers().size(), 1u);
}

TEST(XRefTable, DamagedTablesAreRebuiltFromTheObjectHeaders) {
  // No startxref at all, an object defined twice, and text that only looks like headers.
  const std::string text =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n(first)\nendobj\n"
      "x2 0 obj\n3 0 objects\n"
      "2 0 obj(second)\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\n";
  OpenedPdf pdf;
  pdf.OpenText(text);
  EXPECT_TRUE(pdf.table->Rebuilt());
  ASSERT_NE(pdf.trailer->root, nullptr);
  EXPECT_EQ(pdf.trailer->root->objNum, 1);
  EXPECT_EQ(pdf.table->Find(3, 0), nullptr);
  // The later definition of object 2 wins, and its header is accepted though the body follows
  // "obj" without a space.
  EXPECT_EQ(pdf.Load(2)->Text(), "second");
  EXPECT_EQ(pdf.Load(1)->Find("Type")->Text(), "Catalog");

  // startxref pointing into an object; Root only in an earlier trailer.
  const std::string older =
      "1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n"
      "trailer\n<< /Size 2 >>\nstartxref\n20\n%%EOF\n";
  OpenedPdf rebuilt;
  rebuilt.OpenText(older);
  EXPECT_TRUE(rebuilt.table->Rebuilt());
  ASSERT_NE(rebuilt.trailer->root, nullptr);
  EXPECT_EQ(rebuilt.trailer->root->objNum, 1);

  // A startxref or a Prev beyond the file's end is damage like any other.
  const std::string object = "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  // The entry for object 1 is right, since the object starts at byte 0. In the second text the bad
  // Prev alone must cause the rebuild.
  const std::string table = "xref\n0 2\n0000000000 65535 f \n0000000000 00000 n \ntrailer\n<< /Root 1 0 R";
  for (const std::string& text : {object + "trailer\n<< /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n",
                                  object + table + " /Prev 999999 >>\nstartxref\n" + std::to_string(object.size()) +
                                      "\n%%EOF\n"}) {
    OpenedPdf beyond;
    beyond.OpenText(text);
    EXPECT_TRUE(beyond.table->Rebuilt());
    ASSERT_NE(beyond.trailer->root, nullptr);
    EXPECT_EQ(beyond.trailer->root->objNum, 1);
    ASSERT_NE(beyond.table->Find(1, 0), nullptr);
    EXPECT_EQ(beyond.Load(1)->Find("Type")->Text(), "Catalog");
  }

  // The file ends in the keyword directly followed by the dictionary; and a
  // startxref that points at the "xref" inside "startxref" is no table.
  std::string tail = "1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer << /Root 1 0 R >>\nstartxref\n";
  // The text ends in "startxref" and a line feed, so five bytes back from its end is the x of the
  // "xref" inside that word.
  tail += std::to_string(tail.size() - 5) + "\n%%EOF\n";
  for (const std::string& text : {std::string("1 0 obj\n<< >>\nendobj\ntrailer<< /Root 1 0 R >>"), tail}) {
    OpenedPdf ending;
    ending.OpenText(text);
    EXPECT_TRUE(ending.table->Rebuilt());
    ASSERT_NE(ending.trailer->root, nullptr);
    EXPECT_EQ(ending.trailer->root->objNum, 1);
    EXPECT_NE(ending.table->Find(1, 0), nullptr);
  }
}

TEST(XRefTable, HostileTablesEndInTheirErrorCodes) {
  const struct {
    const char* what;
    std::string text;
    int code;
  } cases[] = {
      {"no trailer keyword", "1 0 obj\n<< >>\nendobj\n", PDF_ERR_DAMAGED_FILE},
      {"trailer only inside a longer word", "xtrailers << /Root 1 0 R >>\n", PDF_ERR_DAMAGED_FILE},
      {"trailer without dictionary", "trailer\n42\nstartxref\n0\n", PDF_ERR_DAMAGED_FILE},
      {"trailer dictionary cut off", "trailer\n<< /Root 1 0 R", PDF_ERR_DAMAGED_FILE},
      {"section trailer not a dictionary",
       "xref\n0 1\n0000000000 65535 f \ntrailer\n(text)\ntrailer\n<< >>\n" + Tail(0), PDF_ERR_DAMAGED_FILE},
  };
  // Object headers alone are not enough to open a file: a trailer dictionary must be found, and
  // the keyword must stand alone. In the last case a sound final trailer does not make up for a
  // section whose own trailer is a string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingErrorLog log;
    OpenedPdf pdf;
    EXPECT_EQ(CodeOf([&] { pdf.OpenText(c.text); }), c.code);
  }
}

}  // namespace
