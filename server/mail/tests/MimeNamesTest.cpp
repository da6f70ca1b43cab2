/*
 * Checks that file names from mail headers come out as UTF-8 whatever way they were encoded, and
 * that oversized or broken values stay bounded. Most cases go through DecodedParameter with a
 * whole header field; the last test also calls DecodeEncodedWords and CharsetToUtf8 directly.
 */
#include "server/mail/MimeNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "Bericht-Ü.pdf", "Résumé.pdf" and "報告.pdf" in UTF-8.
const std::string kBericht = "Bericht-\xc3\x9c.pdf";
const std::string kResume = "R\xc3\xa9sum\xc3\xa9.pdf";
const std::string kReport = "\xe5\xa0\xb1\xe5\x91\x8a.pdf";

// Bytes are collected before the charset is applied. In the split case the first word ends in C3
// and the second starts with 9C, which form one character only when joined. Continuations are put
// in order by their number, the charset comes from part 0, and a part without the trailing star is
// taken literally. Numbers 0, 1, 3 stop at the gap and give "ab".
TEST(MimeNames, FileNamesInEveryEncodingMailersUse) {
  const struct {
    const char* what;
    std::string field;
    std::string expected;
  } cases[] = {
      {"plain quoted", "attachment; filename=\"report.pdf\"", "report.pdf"},
      {"plain token", "attachment; filename=report.pdf", "report.pdf"},
      {"encoded word, base64", "attachment; filename=\"=?UTF-8?B?QmVyaWNodC3DnC5wZGY=?=\"", kBericht},
      {"encoded word, Q with an underscore for a blank", "attachment; filename=\"=?utf-8?Q?Bericht-=C3=9C_1.pdf?=\"",
       "Bericht-\xc3\x9c 1.pdf"},
      {"encoded words split inside a character, joined before conversion",
       "attachment; filename=\"=?UTF-8?B?QmVyaWNodC3D?= =?UTF-8?B?nC5wZGY=?=\"", kBericht},
      {"encoded word in Latin-1", "attachment; filename=\"=?ISO-8859-1?Q?R=E9sum=E9.pdf?=\"", kResume},
      {"encoded word in Windows-1252", "attachment; filename=\"=?windows-1252?B?UulzdW3pLnBkZg==?=\"", kResume},
      {"encoded word in Shift_JIS", "attachment; filename=\"=?Shift_JIS?B?lfGNkC5wZGY=?=\"", kReport},
      {"encoded word in ISO-2022-JP", "attachment; filename=\"=?ISO-2022-JP?B?GyRCSnM5cBsoQi5wZGY=?=\"", kReport},
      {"encoded word with a language", "attachment; filename=\"=?UTF-8*de?B?QmVyaWNodC3DnC5wZGY=?=\"", kBericht},
      {"encoded word unquoted", "attachment; filename==?UTF-8?B?QmVyaWNodC3DnC5wZGY=?=", kBericht},
      {"text around an encoded word is kept", "attachment; filename=\"Kopie =?UTF-8?Q?=C3=9C?=.pdf\"",
       "Kopie \xc3\x9c.pdf"},
      {"RFC 2231 single", "attachment; filename*=UTF-8''Bericht-%C3%9C.pdf", kBericht},
      {"RFC 2231 with a language", "attachment; filename*=iso-8859-1'fr'R%E9sum%E9.pdf", kResume},
      {"RFC 2231 before the plain name whatever their order",
       "attachment; filename=\"Bericht.pdf\"; filename*=UTF-8''Bericht-%C3%9C.pdf", kBericht},
      {"RFC 2231 continuations, extended and plain, out of order",
       "attachment;\r\n filename*1*=%9C; filename*0*=UTF-8''Bericht-%C3; filename*2=\".pdf\"", kBericht},
      {"RFC 2231 continuations end at a gap", "attachment; filename*0=a; filename*1=b; filename*3=d", "ab"},
      {"raw UTF-8", "attachment; filename=\"" + kBericht + "\"", kBericht},
      {"raw Latin-1 read as Windows-1252", "attachment; filename=\"R\xe9sum\xe9.pdf\"", kResume},
      {"unknown charset, valid UTF-8 kept", "attachment; filename=\"=?x-nothing?Q?R=C3=A9sum=C3=A9.pdf?=\"",
       kResume},
      {"broken encoded word kept as text", "attachment; filename=\"=?UTF-8?B?broken\"", "=?UTF-8?B?broken"},
      {"an undefined byte becomes _", "attachment; filename*=windows-1252''a%81b.pdf", "a_b.pdf"},
      {"no such parameter", "attachment; size=12", ""},
      {"a parameter whose name only ends like it", "attachment; xfilename=\"x.pdf\"", ""},
      {"a semicolon inside a quoted name", "attachment; filename=\"a;b.pdf\"; size=3", "a;b.pdf"},
  };
  // An empty expected value means the field has no such parameter.
  for (const auto& c : cases) EXPECT_EQ(DecodedParameter(c.field, "filename"), c.expected) << c.what;
}

TEST(MimeNames, HugeOrHostileValuesStayBounded) {
  // A continuation number no mailer writes, and a name of a megabyte.
  EXPECT_EQ(DecodedParameter("attachment; filename*0=a; filename*99999=b", "filename"), "a");
  // 1 << 20 is 1,048,576 bytes, 64 times the limit of 16384 checked below for both ways in.
  const std::string huge(1 << 20, 'x');
  EXPECT_LE(DecodedParameter("attachment; filename=\"" + huge + "\"", "filename").size(), 16384u);
  EXPECT_LE(DecodeEncodedWords("=?UTF-8?Q?" + huge + "?=").size(), 16384u);
  // Each undecodable byte of a charset gives one "_" and decoding goes on.
  EXPECT_EQ(CharsetToUtf8("a\xff\xfe" "b", "utf-8"), "a\xc3\xbf\xc3\xbe" "b");
  // 0x95 opens a two-byte Shift_JIS character that never gets its second byte, so it becomes "_".
  // The case above differs: FF FE is not valid UTF-8 and is read as Windows-1252, giving two real
  // characters. Its literal is split so that the "b" is not taken as another hex digit.
  EXPECT_EQ(CharsetToUtf8("a\x95", "Shift_JIS"), "a_");
}

}  // namespace
