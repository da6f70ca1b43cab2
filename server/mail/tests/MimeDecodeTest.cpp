#include "server/mail/MimeDecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(MimeDecode, Base64SkipsEverythingOutsideItsAlphabet) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWE", "Ma"},  // padding missing: the short group still counts
      {"T", ""},      // one character gives no byte
      {"TW\r\nFu\r\n", "Man"},
      {" T W F u ", "Man"},
      {"AP8A/w==", "\x00\xff\x00\xff"s},
      {"!!!*", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;
}

TEST(MimeDecode, Base64LinesOf76DecodeLikeUnbrokenText) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xff));
  // Encoded by hand so the test does not rely on the decoder's own tables.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    const auto b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0u;
    encoded += kAlphabet[b0 >> 2];
    encoded += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    encoded += i + 1 < bytes.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    encoded += i + 2 < bytes.size() ? kAlphabet[b2 & 63] : '=';
  }
  std::string lines;
  for (std::size_t i = 0; i < encoded.size(); i += 76) lines += encoded.substr(i, 76) + "\r\n";
  EXPECT_EQ(DecodeBase64(encoded), bytes);
  EXPECT_EQ(DecodeBase64(lines), bytes);
}

TEST(MimeDecode, QuotedPrintableHexSoftBreaksAndStrayEquals) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"caf=C3=A9", "caf\xc3\xa9"},
      {"caf=c3=a9", "caf\xc3\xa9"},
      {"long=\r\nline", "longline"},
      {"long=\nline", "longline"},
      {"long=  \r\nline", "longline"},  // blanks a transport added after the soft break
      {"a=3D=20\r\nb", "a= \r\nb"},
      {"x=00y", "x\0y"s},
      {"end=", "end"},     // nothing is read past the data
      {"end=4", "end=4"},  // not two hex digits: kept as it stands
      {"=ZZ=4x", "=ZZ=4x"},
      {"trailing  \r\n", "trailing  \r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

}  // namespace
