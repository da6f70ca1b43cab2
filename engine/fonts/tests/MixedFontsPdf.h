// The shared fixtures of the font tests: a program folder holding the
// ZapfDingbats file, and a page drawn with fonts of every kind the loader
// reads without a program or with a whole installed face embedded.
#pragma once

#include "testsupport/PdfFixture.h"
#include "testsupport/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fonttest {

namespace fs = std::filesystem;

inline const fs::path kFixtures = fs::path(QUORBIS_SOURCE_DIR_DEFAULT) / "testdata" / "fonts";
inline const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline std::string WithoutSpace(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

// Points the program folder at a private one holding the ZapfDingbats file
// (or none), and restores the setting afterwards.
class ProgramFolder {
 public:
  explicit ProgramFolder(bool withDingbats) {
    if (const char* saved = std::getenv("QUORBIS_SYSTEM_DIR")) {
      m_saved = saved;
    }
    fs::create_directories(m_dir / "system" / "TarnwellQuorbis");
    if (withDingbats) {
      fs::copy_file(fs::path(QUORBIS_BINARY_DIR_DEFAULT) / "bin" / "ZAPFDING.TTF",
                    m_dir / "system" / "TarnwellQuorbis" / "ZAPFDING.TTF");
    }
    setenv("QUORBIS_SYSTEM_DIR", (m_dir / "system").c_str(), 1);
  }
  ~ProgramFolder() {
    if (m_saved) {
      setenv("QUORBIS_SYSTEM_DIR", m_saved->c_str(), 1);
    } else {
      unsetenv("QUORBIS_SYSTEM_DIR");
    }
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

 private:
  testsupport::TempDir m_dir{"fontload"};
  std::optional<std::string> m_saved;
};

inline std::string ToUnicodeCMap() {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
         "2 beginbfchar <0141> <0041> <0241> <0042> endbfchar\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Non-embedded Helvetica-Bold, 'Arial,Bold' and ZapfDingbats, and a Type0
// Identity-H font over the whole DejaVu Sans with a ToUnicode map.
inline std::string MixedFontsPdf() {
  const std::string dejaVu = testsupport::ReadFile(kDejaVu);
  return pdffixture::OnePage(
      "BT /F1 12 Tf 72 700 Td (Bold) Tj /F2 12 Tf 0 -20 Td (Arial) Tj /F3 12 Tf 0 -20 Td (4) Tj "
      "/F4 12 Tf 0 -20 Td <01410241> Tj ET",
      "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R >> >>",
      {
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
          "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H "
          "/DescendantFonts [9 0 R] /ToUnicode 10 0 R >>",
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDToGIDMap /Identity "
          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 11 0 R "
          "/DW 600 >>",
          pdffixture::Stream(ToUnicodeCMap()),
          "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox [0 0 1000 1000] "
          "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >>",
          pdffixture::Stream(dejaVu),
      });
}

}  // namespace fonttest
