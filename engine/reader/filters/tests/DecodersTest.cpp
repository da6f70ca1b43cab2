/*
 * Runs the LZW, ASCII85, run-length, ASCIIHex and Flate decoders over stored fixtures, small
 * hand-made inputs, damaged data and input that expands past a size limit. Small factories wrap
 * each decoder in one function type, so a table of cases can mix them and DecodeWith can run any
 * of them. DecodeWith hands back the status together with a copy of the output. Messages from the
 * LZW decoder collect in the global g_traces, which DecodeWith empties first, so a test has to
 * look at them before its next decode.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/reader/filters/Ascii85Decoder.h"
#include "engine/reader/filters/AsciiHexDecoder.h"
#include "engine/reader/filters/FlateDecoder.h"
#include "engine/reader/filters/LzwDecoder.h"
#include "engine/reader/filters/RunLengthDecoder.h"
#include "engine/reader/filters/tests/FilterTestSupport.h"

namespace {

using DecodeFn = std::function<E_PDF_FilterStatus(const Bytes&, C_PDF_DecodeBuffer&)>;

// Status and bytes are kept apart because a decode that ends as Damaged or TooBig may still have
// produced output worth checking.
struct Decoded {
  E_PDF_FilterStatus status;
  Bytes bytes;
};

std::vector<std::string> g_traces;
// A plain function has no state of its own, so the messages have to go to a global.
void RecordTrace(const char* text) { g_traces.emplace_back(text); }

// The decoder is built inside the lambda, so every call starts with a new one and no table carries
// over between cases.
DecodeFn Lzw() {
  return [](const Bytes& in, C_PDF_DecodeBuffer& out) { return C_PDF_LzwDecoder(RecordTrace).Decode(in, out); };
}
DecodeFn Ascii85() {
  return [](const Bytes& in, C_PDF_DecodeBuffer& out) { return C_PDF_Ascii85Decoder().Decode(in, out); };
}
DecodeFn RunLength() {
  return [](const Bytes& in, C_PDF_DecodeBuffer& out) { return C_PDF_RunLengthDecoder().Decode(in, out); };
}
DecodeFn AsciiHex() {
  return [](const Bytes& in, C_PDF_DecodeBuffer& out) { return C_PDF_AsciiHexDecoder().Decode(in, out); };
}
DecodeFn Flate() {
  return [](const Bytes& in, C_PDF_DecodeBuffer& out) { return C_PDF_FlateDecoder().Decode(in, out); };
}

// The bytes are copied whatever the status is, since `out` ends with this function and tests also
// compare partial output.
Decoded DecodeWith(const DecodeFn& decode, const Bytes& input, std::size_t limit = C_PDF_DecodeBuffer::kDefaultLimit) {
  g_traces.clear();
  C_PDF_DecodeBuffer out(limit);
  const E_PDF_FilterStatus status = decode(input, out);
  return {status, Bytes(out.Bytes().begin(), out.Bytes().end())};
}

// compressBound gives the worst-case size. compress reads `size` as the room available and
// overwrites it with the length used, so the resize must come after it.
Bytes Deflate(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(size);
  EXPECT_EQ(compress(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
  packed.resize(size);
  return packed;
}

// Width of the next code while the table's next free entry is `next` (early change).
int LzwWidth(int next) { return next + 1 >= 2048 ? 12 : next + 1 >= 1024 ? 11 : next + 1 >= 512 ? 10 : 9; }

// Encoded fixtures made by Ghostscript's encode filters decode to their plain input.
TEST(FilterDecoders, GhostscriptFixturesDecodeByteForByte) {
  const struct {
    const char* extension;
    DecodeFn decode;
  } filters[] = {{"lzw", Lzw()}, {"a85", Ascii85()}, {"rl", RunLength()}};
  // Each name.extension is the encoded input and name.bin the plain bytes expected from it, for
  // all three filters.
  for (const auto& filter : filters) {
    for (const char* name : {"text", "random", "runs", "empty"}) {
      SCOPED_TRACE(std::string(name) + "." + filter.extension);
      const Decoded got = DecodeWith(filter.decode, ReadFilterFixture(std::string(name) + "." + filter.extension));
      EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
      EXPECT_EQ(got.bytes, ReadFilterFixture(std::string(name) + ".bin"));
    }
  }
  // The random data overflows the table: the encoder's clear codes must be honoured.
  EXPECT_TRUE(g_traces.empty());
}

TEST(FilterDecoders, SmallInputsDecodeAsDefined) {
  LzwCodeWriter abab;
  // Codes 65 and 66 give "A" and "B" and create entry 258 = "AB"; code 258 then repeats it, and
  // 257 ends the data.
  for (int code : {256, 65, 66, 258, 257}) abab.Put(code, 9);
  LzwCodeWriter aboveNext;  // 300 is far beyond the next free code 259
  for (int code : {65, 66, 300, 67, 257}) aboveNext.Put(code, 9);
  LzwCodeWriter noEnd;  // data that stops without the end-of-data code
  for (int code : {72, 105}) noEnd.Put(code, 9);

  // In run-length data a length byte n above 128 repeats the next byte 257 - n times: 253 gives
  // four, 129 gives 128. A short ASCII85 group of n characters gives n - 1 bytes, so four give
  // "Man" and a lone one gives nothing. A missing last hex digit counts as 0: "5" becomes 0x50,
  // 'P'. The case with zero bytes passes its length, 12, because a string literal would otherwise
  // stop at the first zero.
  const struct {
    const char* what;
    DecodeFn decode;
    Bytes input;
    Bytes expected;
  } cases[] = {
      {"lzw ABAB", Lzw(), abab.Finish(), ToBytes("ABAB")},
      {"lzw code above next ends", Lzw(), aboveNext.Finish(), ToBytes("AB")},
      {"lzw without end code", Lzw(), noEnd.Finish(), ToBytes("Hi")},
      {"lzw empty", Lzw(), {}, {}},
      {"a85 Hello", Ascii85(), ToBytes("87cURDZ~>"), ToBytes("Hello")},
      {"a85 four chars", Ascii85(), ToBytes("9jqo^~>"), ToBytes("Man ")},
      {"a85 short group", Ascii85(), ToBytes("9jqo~>"), ToBytes("Man")},
      {"a85 z", Ascii85(), ToBytes("z~>"), Bytes(4, 0)},
      {"a85 z inside data", Ascii85(), ToBytes("9jqo^z9jqo^~>"), ToBytes(std::string("Man \0\0\0\0Man ", 12))},
      {"a85 skips CR LF space", Ascii85(), ToBytes("87c\r\nUR DZ~>"), ToBytes("Hello")},
      {"a85 without end marker", Ascii85(), ToBytes("87cURDZ"), ToBytes("Hello")},
      {"a85 single char before ~", Ascii85(), ToBytes("9jqo^9~>"), ToBytes("Man ")},
      {"rl spec sample", RunLength(), Bytes{2, 'a', 'b', 'c', 253, 'x', 128}, ToBytes("abcxxxx")},
      {"rl leading end", RunLength(), Bytes{128, 0, 'a'}, {}},
      {"rl literal cut short", RunLength(), Bytes{5, 'a', 'b'}, ToBytes("ab")},
      {"rl repeat without byte", RunLength(), Bytes{0, 'q', 255}, ToBytes("q")},
      {"rl longest repeat", RunLength(), Bytes{129, 'z'}, Bytes(128, 'z')},
      {"ahx odd digit", AsciiHex(), ToBytes("41 42 5>"), ToBytes("ABP")},
      {"ahx white space inside pair", AsciiHex(), ToBytes("4\n1\t4 2>ignored"), ToBytes("AB")},
      {"ahx without end marker", AsciiHex(), ToBytes("616"), ToBytes("a`")},
      {"ahx lower case", AsciiHex(), ToBytes("6a6B>"), ToBytes("jk")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded got = DecodeWith(c.decode, c.input);
    // Input without an end marker, or cut short inside a run, also counts as Ok here: the decoder
    // returns what it has.
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
    EXPECT_EQ(got.bytes, c.expected);
  }
}

TEST(FilterDecoders, LzwTableOverflowWithoutClearCode) {
  // Fill every entry up to 4096 by repeating "A"; the encoder then "forgets"
  // the clear code. The decoder clears by itself before reading on.
  auto filled = [](LzwCodeWriter& writer) {
    writer.Put(256, 9);
    writer.Put(65, 9);
    int next = 258;
    // The writer has to change width in step with the decoder: with 510 as the next entry a code
    // takes 9 bits, with 511 it takes 10.
    while (next <= 4096) {
      writer.Put(65, LzwWidth(next));
      ++next;
    }
    return next;
  };
  // 3839 codes each add an entry. The first 65 after the clear code adds none but still outputs an
  // "A", hence entries + 1 below.
  const int entries = 4096 - 258 + 1;

  LzwCodeWriter single;
  const int next = filled(single);
  single.Put(66, LzwWidth(next));  // read at 12 bits, then the table starts over
  single.Put(67, 9);
  single.Put(257, 9);
  Decoded got = DecodeWith(Lzw(), single.Finish());
  Bytes expected(static_cast<std::size_t>(entries + 1), 'A');
  expected.push_back('B');
  expected.push_back('C');
  EXPECT_EQ(got.bytes, expected);
  EXPECT_EQ(g_traces, std::vector<std::string>{"Bad LZW stream - expected clear-table code"});

  LzwCodeWriter tableCode;
  filled(tableCode);
  // Entry 300 no longer exists after the reset, so decoding stops there with a second message and
  // the 66 behind it gives no output.
  tableCode.Put(300, 12);  // a table code against the freshly cleared table
  tableCode.Put(66, 9);
  got = DecodeWith(Lzw(), tableCode.Finish());
  EXPECT_EQ(got.bytes, Bytes(static_cast<std::size_t>(entries + 1), 'A'));
  EXPECT_EQ(g_traces, (std::vector<std::string>{"Bad LZW stream - expected clear-table code",
                                                "Bad LZW stream - unexpected code"}));
}

TEST(FilterDecoders, FlateKeepsWhatDecodedBeforeDamage) {
  const Bytes plain = ReadFilterFixture("text.bin");
  const Bytes packed = Deflate(plain);

  Decoded got = DecodeWith(Flate(), packed);
  EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
  EXPECT_EQ(got.bytes, plain);

  // Cut short: the prefix that did inflate survives.
  const Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  got = DecodeWith(Flate(), truncated);
  EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged);
  ASSERT_FALSE(got.bytes.empty());
  EXPECT_LT(got.bytes.size(), plain.size());
  EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), plain.begin()));

  // A corrupted checksum still yields all the data, and the fault.
  Bytes badChecksum = packed;
  // A zlib stream ends with its checksum, so the fault shows only after all the data has been
  // inflated.
  badChecksum.back() ^= 0xFF;
  got = DecodeWith(Flate(), badChecksum);
  EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged);
  EXPECT_EQ(got.bytes, plain);

  // None of these gets past the two-byte zlib header: one is empty, one has a wrong header, one
  // holds only its first byte.
  for (const Bytes& junk : {Bytes{}, ToBytes("not flate at all"), Bytes{0x78}}) {
    got = DecodeWith(Flate(), junk);
    EXPECT_EQ(got.status, E_PDF_FilterStatus::Damaged);
    EXPECT_TRUE(got.bytes.empty());
  }

  // Data after the end marker is ignored.
  Bytes trailing = packed;
  trailing.insert(trailing.end(), {'\r', '\n', 'x'});
  got = DecodeWith(Flate(), trailing);
  EXPECT_EQ(got.status, E_PDF_FilterStatus::Ok);
  EXPECT_EQ(got.bytes, plain);
}

// A decompression bomb never grows the output past the buffer's limit.
TEST(FilterDecoders, OutputIsHeldToTheBufferLimit) {
  const std::size_t limit = 1000;
  LzwCodeWriter lzw;
  lzw.Put(256, 9);
  lzw.Put(65, 9);
  int next = 258;
  // Each code names the entry just being created, one byte longer than the one before. Together
  // with the first "A" the output would be 1 + 2 + ... + 143 = 10296 bytes.
  for (int code = 258; code < 400; ++code) lzw.Put(code, LzwWidth(next++));  // ever longer runs
  // Every input would decode to more than 1000 bytes: 300 z give 1200, fifty run-length pairs give
  // 6400, and 2002 hex digits give 1001, just one too many.
  const struct {
    const char* what;
    DecodeFn decode;
    Bytes input;
  } cases[] = {
      {"flate", Flate(), Deflate(Bytes(1 << 20, 'x'))},     {"lzw", Lzw(), lzw.Finish()},
      {"a85", Ascii85(), ToBytes(std::string(300, 'z'))},   {"rl", RunLength(), Bytes(100, 129)},
      {"ahx", AsciiHex(), ToBytes(std::string(2002, 'a'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded got = DecodeWith(c.decode, c.input, limit);
    EXPECT_EQ(got.status, E_PDF_FilterStatus::TooBig);
    EXPECT_LE(got.bytes.size(), limit);
  }
}

}  // namespace
