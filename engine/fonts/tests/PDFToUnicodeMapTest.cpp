#include "engine/fonts/PDFToUnicodeMap.h"

#include "engine/reader/tests/ObjectReaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::u16string TextOf(const C_PDF_ToUnicodeMap& map, uint32_t code) {
  std::u16string text;
  if (!map.AppendText(code, text)) {
    return u"<none>";
  }
  return text;
}

struct LookupCase {
  const char* cmap;
  unsigned char first;
  unsigned char second;
  unsigned short expected;
};

TEST(ToUnicodeMap, OneAndTwoByteLookups) {
  const LookupCase cases[] = {
      {"beginbfchar <01> <0041> endbfchar", 0x00, 0x01, 0x0041},
      {"beginbfchar <01> <0041> endbfchar", 0x00, 0x02, 0x0002},  // unmapped: the code itself
      {"beginbfrange <0020> <007E> <0020> endbfrange", 0x00, 0x41, 0x0041},
      {"beginbfrange <0020> <007E> <0420> endbfrange", 0x00, 0x7E, 0x047E},
      {"beginbfrange <0020> <007E> <FFF0> endbfrange", 0x00, 0x30, 0x0000},  // wraps modulo 65,536
      // The range test is per byte: 0x0170 lies between the ends, (0x01, 0x70) does not.
      {"beginbfrange <0130> <0260> <1000> endbfrange", 0x01, 0x40, 0x1010},
      {"beginbfrange <0130> <0260> <1000> endbfrange", 0x01, 0x70, 0x0170},
      // A one-byte destination stands for the character of that value.
      {"beginbfchar <05> <41> endbfchar", 0x00, 0x05, 0x0041},
      // The first entry in file order wins, whichever kind it is.
      {"beginbfrange <00> <FF> <0100> endbfrange beginbfchar <41> <0061> endbfchar", 0x00, 0x41, 0x0141},
      {"beginbfchar <41> <0061> endbfchar beginbfrange <00> <FF> <0100> endbfrange", 0x00, 0x41, 0x0061},
      {"beginbfchar <41> <0061> <41> <0062> endbfchar", 0x00, 0x41, 0x0061},
      {"beginbfrange <0140> <0150> <0061> <0100> <01FF> <1000> endbfrange", 0x01, 0x45, 0x0066},
      {"beginbfrange <0100> <01FF> <1000> <0140> <0150> <0061> endbfrange", 0x01, 0x45, 0x1045},
      {"beginbfrange <0000> <02FF> <2000> <0140> <0150> <0061> endbfrange", 0x01, 0x45, 0x2145},
      {"beginbfrange <0140> <0150> <0061> <0000> <02FF> <2000> endbfrange", 0x01, 0x45, 0x0066},
  };
  for (const LookupCase& c : cases) {
    const C_PDF_ToUnicodeMap map{std::string_view(c.cmap)};
    EXPECT_EQ(ToUnicodeLookup(&map, c.first, c.second), c.expected) << c.cmap;
  }
  EXPECT_EQ(ToUnicodeLookup(nullptr, 0x12, 0x34), 0x1234);
}

TEST(ToUnicodeMap, ReadsAWholeCMapAndStopsAtItsEnd) {
  const char* cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
      "2 beginbfchar\n<0003> <0020>\n<0011> <0030>\nendbfchar\n"
      "1 beginbfrange\n<0024> <0026> <0041>\nendbfrange\n"
      "endcmap\nbeginbfchar <0050> <0058> endbfchar\n"
      "CMapName currentdict /CMap defineresource pop\nend\nend\n";
  const C_PDF_ToUnicodeMap map{std::string_view(cmap)};
  EXPECT_EQ(map.Entries().size(), 3u);
  EXPECT_EQ(map.codeLength, 2);
  EXPECT_EQ(TextOf(map, 0x0003), u" ");
  EXPECT_EQ(TextOf(map, 0x0011), u"0");
  EXPECT_EQ(TextOf(map, 0x0025), u"B");
  EXPECT_EQ(TextOf(map, 0x0050), u"<none>");  // after endcmap
}

TEST(ToUnicodeMap, DestinationsKeepEveryUnit) {
  const C_PDF_ToUnicodeMap map{
      std::string_view("beginbfchar <0044> <00660069> <0045> <D835DC00> <0046> <006600660069> endbfchar "
                       "beginbfrange <0050> <0052> <D835DC00> <0060> <0061> <00660066> endbfrange")};
  EXPECT_EQ(TextOf(map, 0x0044), u"fi");  // a ligature is not lost to U+0000
  EXPECT_EQ(ToUnicodeLookup(&map, 0x00, 0x44), u'f');
  EXPECT_EQ(TextOf(map, 0x0046), u"ffi");
  EXPECT_EQ(map.LookupCodePoint(0x0045), U'\U0001D400');
  EXPECT_EQ(map.LookupCodePoint(0x0044), U'f');
  // Inside a range the last unit grows with the code.
  EXPECT_EQ(map.LookupCodePoint(0x0052), U'\U0001D402');
  EXPECT_EQ(TextOf(map, 0x0061), u"fg");
  EXPECT_EQ(map.LookupCodePoint(0x1234), U'\x1234');
}

TEST(ToUnicodeMap, RangeArraysGiveEachCodeItsOwnDestination) {
  const C_PDF_ToUnicodeMap map{
      std::string_view("beginbfrange <0000> <0005> [<0041> <00660069> <0043>] <0010> <0011> [<0061> <0062> <0063>] "
                       "endbfrange")};
  EXPECT_EQ(TextOf(map, 0x0000), u"A");
  EXPECT_EQ(TextOf(map, 0x0001), u"fi");
  EXPECT_EQ(TextOf(map, 0x0002), u"C");
  EXPECT_EQ(TextOf(map, 0x0003), u"<none>");  // beyond the array
  EXPECT_EQ(ToUnicodeLookup(&map, 0x00, 0x03), 0x0003);
  EXPECT_EQ(TextOf(map, 0x0011), u"b");
  EXPECT_EQ(TextOf(map, 0x0012), u"<none>");  // beyond the range, though the array goes on
}

TEST(ToUnicodeMap, CodesOfOneToFourBytes) {
  const C_PDF_ToUnicodeMap map{
      std::string_view("beginbfchar <41> <0061> <0142> <0062> <010243> <0063> <01020344> <0064> endbfchar "
                       "beginbfrange <01020300> <010203FF> <3000> endbfrange")};
  EXPECT_EQ(map.codeLength, 4);
  EXPECT_EQ(TextOf(map, 0x41), u"a");
  EXPECT_EQ(TextOf(map, 0x0142), u"b");
  EXPECT_EQ(TextOf(map, 0x010243), u"c");
  EXPECT_EQ(TextOf(map, 0x01020344), u"d");  // the single code comes first
  EXPECT_EQ(TextOf(map, 0x01020345), u"\x3045");
  EXPECT_EQ(TextOf(map, 0x01020245), u"<none>");
  // A one-byte code and the same value on two bytes compare alike.
  EXPECT_EQ(ToUnicodeLookup(&map, 0x00, 0x41), u'a');
  const C_PDF_ToUnicodeMap oneByte{std::string_view("beginbfchar <41> <0061> endbfchar")};
  EXPECT_EQ(oneByte.codeLength, 1);
}

TEST(ToUnicodeMap, DamagedSectionsKeepWhatCanBeRead) {
  const struct {
    const char* cmap;
    size_t entries;
  } cases[] = {
      // A section cut short: the keyword that follows is still obeyed.
      {"beginbfchar <01> <0041> <02> beginbfrange <10> <20> <0030> endbfrange", 2},
      {"beginbfchar <01> <0041> <02> endcmap beginbfchar <03> <0043> endbfchar", 1},
      // Sources that are no code (too long, empty, not a string) and
      // destinations that are no string are skipped.
      {"beginbfchar <0102030405> <0041> <> <0041> 12 <0041> <05> /space <06> <> <07> <0047> endbfchar", 1},
      {"beginbfrange <10> 5 <0041> <20> <30> /A <40> <41> <0042> endbfrange", 1},
      // A literal string is a code as good as a hexadecimal one.
      {"beginbfchar (a) <0061> endbfchar", 1},
      // Unbalanced delimiters and a string running to the end of the text.
      {"beginbfchar <01> <0041> >> ] ) <02> <0042> endbfchar beginbfchar (open", 2},
      {"", 0},
      {"beginbfrange", 0},
  };
  for (const auto& c : cases) {
    const C_PDF_ToUnicodeMap map{std::string_view(c.cmap)};
    EXPECT_EQ(map.Entries().size(), c.entries) << c.cmap;
  }
}

TEST(ToUnicodeMap, OverlongDestinationsAreCutAndLongTokensRead) {
  std::string longText = "beginbfchar <01> <";
  for (int i = 0; i < 1000; ++i) {
    longText += "0041";
  }
  longText += "> <02> <0042> endbfchar";
  const C_PDF_ToUnicodeMap map{std::string_view(longText)};
  ASSERT_EQ(map.Entries().size(), 2u);
  EXPECT_EQ(TextOf(map, 0x01).size(), 256u);
  EXPECT_EQ(TextOf(map, 0x02), u"B");
}

// A classic PDF around one stream object.
std::string PdfWithStream(const std::string& dict, const std::string& data) {
  std::string out = "%PDF-1.4\n";
  const size_t offset = out.size();
  out += "1 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
  const size_t xref = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
  out += std::string("xref\n0 2\n0000000000 65535 f \n") + entry + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

S_PDF_Lex_Object Reference(int objNum) {
  S_PDF_Lex_Object reference;
  reference.kind = PDF_KIND_REFERENCE;
  reference.objNum = objNum;
  reference.genNum = 0;
  return reference;
}

TEST(ToUnicodeMap, ReadsTheDecodedStreamOfAReference) {
  const std::string text =
      PdfWithStream("/Filter /ASCIIHexDecode", "626567696e626663686172203c30313e203c303034313e20656e646266636861720a>");
  OpenedPdf pdf;
  pdf.OpenText(text);
  const S_PDF_Lex_Object reference = Reference(1);
  const C_PDF_ToUnicodeMap map(&reference, pdf.reader.get());
  EXPECT_EQ(ToUnicodeLookup(&map, 0x00, 0x01), 0x0041);
  EXPECT_EQ(map.codeLength, 1);
}

TEST(ToUnicodeMap, AStreamThatCannotBeReadAnswersEveryCodeWithItself) {
  const std::string text = PdfWithStream("/Filter /FlateDecode", "not deflated beginbfchar <01> <0041> endbfchar");
  OpenedPdf pdf;
  pdf.OpenText(text);
  const auto expectEmpty = [&](const S_PDF_Lex_Object& stream) {
    const C_PDF_ToUnicodeMap map(&stream, pdf.reader.get());
    EXPECT_TRUE(map.Entries().empty());
    EXPECT_EQ(map.codeLength, 0);
    EXPECT_EQ(ToUnicodeLookup(&map, 0x00, 0x01), 0x0001);
  };
  expectEmpty(Reference(1));  // damaged data

  // A missing object or a name where the stream belongs is no internal error.
  RecordingErrorLog log;
  expectEmpty(Reference(7));
  S_PDF_Lex_Object name;
  name.kind = PDF_KIND_NAME;
  name.SetText("Identity-H");
  expectEmpty(name);
  EXPECT_TRUE(log.lines.empty()) << (log.lines.empty() ? "" : log.lines.front());
}

}  // namespace
