/*
 * Checks how the document buffer joins its body with the font and colour tables, and how it saves
 * the result. Compose is compared once as exact text and otherwise read back through ReadRtf, so
 * the tables are judged by what a reader makes of them. Save is compared with Compose byte for
 * byte, apart from the line ends. Its failure must show twice, as an exception and as a line in
 * the global error log.
 */
#include "engine/rtf/RTFDocumentBuffer.h"

#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/rtf/tests/RTFTestFonts.h"
#include "engine/rtf/tests/RTFTestReader.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(RTFDocumentBufferTest, ADocumentWithoutFontsHasOnlyTheFallbackFontAndAnEmptyColourTable) {
  C_RTFDocumentBuffer buffer;
  RTFTestFonts fonts;
  EXPECT_EQ(buffer.Compose(fonts.Lookup(), false),
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\n{\\f1000000 Times New Roman;}\n}{\\colortbl;\n}"
            "\\viewkind1\\viewscale100}\n");
}

TEST(RTFDocumentBufferTest, FontAndColourTablesNumberEveryOutputFont) {
  RTFTestFonts fonts;
  // Fonts get ids from 2 in the order they are added. Colours are red, green, blue from the high
  // byte down: 0x00FF8000 reads back as 255, 128, 0.
  fonts.Add("Arial", 10, 0x00FF8000);
  // Braces, backslash, semicolon and control byte must all come back as part of one name, and byte
  // 0xe9 as the letter U+00E9.
  fonts.Add("Evil}{\\rtf1 ;\x01Name\xe9", 12, 0x00FFFFFF);  // a face name from a damaged document
  fonts.Add("Courier New", 8, 0x00010203);
  C_RTFDocumentBuffer buffer;
  buffer.Append("{\\f3\\cf2 x}");

  for (const bool simple : {false, true}) {
    std::string error;
    const auto doc = ReadRtf(buffer.Compose(fonts.Lookup(), simple), error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(
        doc->fonts,
        (std::map<long, std::u16string>{
            {2, u"Arial"}, {3, u"Evil}{\\rtf1 ;\x01Name\u00e9"}, {4, u"Courier New"}, {1000000, u"Times New Roman"}}));
    // The simple form turns white into black and leaves the other colours as they are.
    const std::array<int, 3> white = simple ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 255, 255};
    // Index 0 is the automatic colour; index n - 1 is font n's colour.
    EXPECT_EQ(doc->colours, (std::vector<std::array<int, 3>>{{0, 0, 0}, {255, 128, 0}, white, {1, 2, 3}}))
        << "simple " << simple;
    ASSERT_EQ(doc->BodyText(), u"x");
    EXPECT_EQ(doc->body[0].font, 3);
  }
}

class CapturingLog : public CEngineErrorLog {
 public:
  void Write(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

TEST(RTFDocumentBufferTest, SaveWritesCrLfLinesAndReportsAFileThatCannotBeWritten) {
  testsupport::TempDir dir;
  RTFTestFonts fonts;
  fonts.Add("Arial", 10, 0);
  C_RTFDocumentBuffer buffer;
  buffer.Append("\npage");
  const std::string path = (dir.path() / "out.rtf").string();
  buffer.Save(path, fonts.Lookup(), false);
  std::string expected = buffer.Compose(fonts.Lookup(), false);
  std::string crlf;
  // Compose ends its lines with a bare line feed; the file must hold a carriage return before each
  // one.
  for (const char c : expected) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_EQ(testsupport::ReadFile(path), crlf);

  CapturingLog log;
  // The global log points at a local object, so it is set back to null before the test ends.
  SetEngineErrorLog(&log);
  try {
    // The folder was never created, so the file cannot be opened. Reaching the next line means
    // that Save kept silent.
    buffer.Save((dir.path() / "missing" / "out.rtf").string(), fonts.Lookup(), false);
    ADD_FAILURE() << "a file in a missing folder was saved";
  } catch (const C_PDF_Exception& e) {
    EXPECT_EQ(e.code, PDF_ERR_INTERNAL);
  }
  SetEngineErrorLog(nullptr);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Error:MSG_DOCUMENT_CANT_SAVE=Converted Document Could Not be "
                                                 "Saved - Check Disk Writting Permissions and Disk Space"}));
}

}  // namespace
