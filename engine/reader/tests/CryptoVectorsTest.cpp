// MD5 and RC4 against their published test vectors (RFC 1321 appendix A.5,
// RFC 6229 section 2).
#include "engine/reader/PDFMD5.h"
#include "engine/reader/PDFRC4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes two digits per byte, high half first, so 0xd4 gives "d4". The digits are lower case
// because the tests compare the result as text with lower-case vectors.
std::string Hex(const uint8_t* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Takes the digits in pairs: "4b6579" gives 0x4b, 0x65, 0x79. The loop bound drops an odd last
// digit, and a pair std::stoi cannot parse makes it throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(PDFMD5, Rfc1321Suite) {
  const struct {
    std::string message;
    std::string digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
    const auto whole = C_PDF_MD5::Of(bytes, c.message.size());
    EXPECT_EQ(Hex(whole.data(), whole.size()), c.digest) << '"' << c.message << '"';

    // Fed in uneven pieces across block edges: the same digest.
    C_PDF_MD5 pieces;
    size_t offset = 0;
    // The step stays between 1 and 71, so the loop always advances. The 80-byte message goes in as
    // 1, 4, 13, 40 and 22 bytes, the last piece running from byte 58 over the block edge at 64.
    // The empty message skips the loop, so Final runs without an Update before it.
    for (size_t step = 1; offset < c.message.size(); step = step * 3 % 71 + 1) {
      const size_t take = std::min(step, c.message.size() - offset);
      pieces.Update(bytes + offset, take);
      offset += take;
    }
    const auto pieced = pieces.Final();
    EXPECT_EQ(Hex(pieced.data(), pieced.size()), c.digest) << "in pieces: \"" << c.message << '"';
  }
}

// MD5 appends a marker byte and an eight-byte length. 55 + 9 fills one 64-byte block exactly, 56 +
// 9 spills into a second, and 64 leaves a block holding nothing but padding.
TEST(PDFMD5, LengthsAroundThePaddingEdge) {
  // 55, 56 and 64 bytes put the length field in the same or a second block.
  const struct {
    size_t length;
    std::string digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {64, "014842d480b571495a4a0363793f7367"},
  };
  for (const auto& c : cases) {
    const std::string message(c.length, 'a');
    const auto digest = C_PDF_MD5::Of(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    EXPECT_EQ(Hex(digest.data(), digest.size()), c.digest) << c.length << " bytes";
  }
}

TEST(PDFRC4, Rfc6229KeyStreams) {
  const struct {
    std::string key;
    size_t offset;
    std::string stream;
  } cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> key = FromHex(c.key);
    // Key stream = encryption of zero bytes; crypt in two calls to show the
    // state carries over between them.
    std::vector<uint8_t> zeros(c.offset + 16, 0);
    C_PDF_RC4 rc4(key.data(), key.size());
    // A third is 5 of the 16 bytes at offset 0 and 90 of the 272 at offset 256. A state that
    // started afresh in the second call would spoil the compared bytes.
    const size_t split = zeros.size() / 3;
    rc4.Crypt(zeros.data(), split);
    rc4.Crypt(zeros.data() + split, zeros.size() - split);
    // RC4 cannot jump ahead, so the bytes before the offset are generated too and just the last 16
    // are compared.
    EXPECT_EQ(Hex(zeros.data() + c.offset, 16), c.stream) << "key " << c.key << " offset " << c.offset;
  }
}

TEST(PDFRC4, DecryptionUndoesEncryption) {
  const std::vector<uint8_t> key = FromHex("4b6579");  // "Key"
  std::string text = "Plaintext";
  // Crypt works in place and advances the state, so each direction needs a new object that starts
  // its key stream from the beginning.
  C_PDF_RC4(key.data(), key.size()).Crypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "bbf316e8d940af0ad3");
  C_PDF_RC4(key.data(), key.size()).Crypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
  EXPECT_EQ(text, "Plaintext");
}

// The RC4 key schedule takes key bytes modulo the key length, which has no meaning for length
// zero. This pins the outcome for that case: the data stays as it was.
TEST(PDFRC4, EmptyKeyCryptsNothing) {
  std::string text = "unchanged";
  C_PDF_RC4(nullptr, 0).Crypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
