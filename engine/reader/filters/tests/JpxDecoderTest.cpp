/*
 * Checks the JPX decoder against reference samples, then against files that are patched, cut,
 * damaged or rebuilt in memory. Cases from a text manifest drive the comparison: both the planar
 * reference and the packed output become flat lists of integers in the same pixel order, so one
 * tolerance can be applied to each pair. The other tests start from good fixtures and edit bytes
 * at known marker or box positions, expecting either the same picture or an error with no samples.
 * The last test goes through the object reader with a small PDF built around a codestream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/reader/PDFObjectReader.h"
#include "engine/reader/filters/JpxDecoder.h"
#include "engine/reader/filters/tests/FilterTestSupport.h"
#include "engine/reader/tests/ObjectReaderTestSupport.h"

namespace {

struct Decoded {
  E_PDF_FilterStatus status;
  Bytes bytes;
};

// The bytes are copied out whatever the status, so a test can also check that a failed decode left
// nothing behind.
Decoded DecodeJpx(const Bytes& data, std::size_t limit = C_PDF_DecodeBuffer::kDefaultLimit) {
  C_PDF_DecodeBuffer out(limit);
  const E_PDF_FilterStatus status = C_PDF_JpxDecoder().Decode(data, out);
  return {status, Bytes(out.Bytes().begin(), out.Bytes().end())};
}

// One line of jpx/jpx-cases.txt: a picture and what opj_decompress made of it.
struct JpxCase {
  std::string name;
  std::string file;
  int width = 0;
  int height = 0;
  int components = 0;
  int precision = 0;
  bool isSigned = false;
  std::vector<std::pair<int, int>> sampling;  // per component
  // Largest difference allowed for a single sample; 0 asks for an exact match.
  int tolerance = 0;
};

// Called while the parameterized tests are being registered, before any test body runs.
std::vector<JpxCase> ReadCases() {
  std::ifstream in(FilterFixturePath("jpx/jpx-cases.txt"));
  std::vector<JpxCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    JpxCase c;
    std::string sign, sampling;
    fields >> c.name >> c.file >> c.width >> c.height >> c.components >> c.precision >> sign >> sampling >> c.tolerance;
    c.isSigned = sign == "s";
    // Full size is the default for each component. A "-" keeps it, and a list with too few parts
    // leaves the remaining components at 1x1.
    for (int k = 0; k < c.components; ++k) c.sampling.emplace_back(1, 1);
    if (sampling != "-") {
      std::istringstream parts(sampling);
      std::string part;
      for (int k = 0; k < c.components && std::getline(parts, part, ':'); ++k) {
        // "2x1" becomes the pair (2, 1): half as many columns, all the rows.
        std::sscanf(part.c_str(), "%dx%d", &c.sampling[static_cast<std::size_t>(k)].first,
                    &c.sampling[static_cast<std::size_t>(k)].second);
      }
    }
    cases.push_back(c);
  }
  return cases;
}

// The reference's samples (planar, each component at its own size, big-endian
// above 8 bits, signed ones as two's complement) laid out as the decoder
// gives them: pixel-interleaved, packed with the precision, rows on whole
// bytes, signed samples moved up by half their range.
std::vector<int> ReferenceSamples(const JpxCase& c, const Bytes& planar) {
  std::vector<int> samples(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) *
                           static_cast<std::size_t>(c.components));
  const std::size_t bytesPerSample = c.precision > 8 ? 2 : 1;
  std::size_t planeStart = 0;
  for (int k = 0; k < c.components; ++k) {
    const auto [dx, dy] = c.sampling[static_cast<std::size_t>(k)];
    // Rounded up, because a partly covered last column still has a sample: width 67 with a step of
    // 2 gives 34.
    const int cw = (c.width + dx - 1) / dx;
    const int ch = (c.height + dy - 1) / dy;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Integer division repeats a subsampled value over its whole block. With dx = 2, pixels 0
        // and 1 both read column 0.
        const std::size_t at = planeStart + (static_cast<std::size_t>(y / dy) * static_cast<std::size_t>(cw) +
                                             static_cast<std::size_t>(x / dx)) *
                                                bytesPerSample;
        int v = bytesPerSample == 2 ? planar.at(at) << 8 | planar.at(at + 1) : planar.at(at);
        if (c.isSigned) {
          const int bits = bytesPerSample * 8;
          // The sign is taken from the whole stored container, not from the precision. A 12-bit
          // sample stored as 0xF800 becomes -2048, and adding 2048 makes it 0, the bottom of the
          // unsigned range.
          if (v >= 1 << (bits - 1)) v -= 1 << bits;
          v += 1 << (c.precision - 1);
        }
        samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width) + static_cast<std::size_t>(x)) *
                    static_cast<std::size_t>(c.components) +
                static_cast<std::size_t>(k)] = v;
      }
    }
    // Planes follow each other without gaps, so the next one starts after this component's own,
    // possibly reduced, size.
    planeStart += static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * bytesPerSample;
  }
  return samples;
}

std::vector<int> UnpackSamples(const JpxCase& c, const Bytes& packed) {
  // One 12-bit component at width 67 needs 804 bits, hence 101 bytes with four padding bits.
  const std::size_t rowBytes =
      (static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.components * c.precision) + 7) / 8;
  std::vector<int> samples;
  for (int y = 0; y < c.height; ++y) {
    // Restarting from the row's first byte skips the padding at the end of the row before.
    std::size_t bit = static_cast<std::size_t>(y) * rowBytes * 8;
    for (int i = 0; i < c.width * c.components; ++i) {
      int v = 0;
      for (int b = 0; b < c.precision; ++b, ++bit) v = v << 1 | ((packed.at(bit >> 3) >> (7 - (bit & 7))) & 1);
      samples.push_back(v);
    }
  }
  return samples;
}

class JpxMatchesOpenJpeg : public ::testing::TestWithParam<JpxCase> {};

TEST_P(JpxMatchesOpenJpeg, SamplesWithinTolerance) {
  const JpxCase& c = GetParam();
  const Decoded decoded = DecodeJpx(ReadFilterFixture("jpx/" + c.file));
  ASSERT_EQ(decoded.status, E_PDF_FilterStatus::Ok) << PDF_FilterStatusName(decoded.status);
  const std::size_t rowBytes =
      (static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.components * c.precision) + 7) / 8;
  // This must hold before unpacking: UnpackSamples reads with at(), which throws on short data,
  // and the loop below indexes both lists by the same position.
  ASSERT_EQ(decoded.bytes.size(), rowBytes * static_cast<std::size_t>(c.height));
  const std::vector<int> expected = ReferenceSamples(c, ReadFilterFixture("jpx/" + c.name + ".ref"));
  const std::vector<int> got = UnpackSamples(c, decoded.bytes);
  int worst = 0;
  std::size_t worstAt = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The strict comparison keeps the first of several equally bad samples. The index counts
    // components within pixels within rows.
    if (std::abs(expected[i] - got[i]) > worst) {
      worst = std::abs(expected[i] - got[i]);
      worstAt = i;
    }
  }
  EXPECT_LE(worst, c.tolerance) << "at sample " << worstAt << ": " << got[worstAt] << " instead of "
                                << expected[worstAt];
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JpxMatchesOpenJpeg, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<JpxCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The codestream box of a JP2 file.
Bytes CodestreamOf(const Bytes& jp2) {
  // A box starts with a four-byte big-endian length and a four-byte type, and the length counts
  // those eight bytes too.
  for (std::size_t pos = 0; pos + 8 <= jp2.size();) {
    const std::size_t length = static_cast<std::size_t>(jp2[pos]) << 24 | static_cast<std::size_t>(jp2[pos + 1]) << 16 |
                               static_cast<std::size_t>(jp2[pos + 2]) << 8 | jp2[pos + 3];
    const std::string type(jp2.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                           jp2.begin() + static_cast<std::ptrdiff_t>(pos + 8));
    if (type == "jp2c") {
      // Length 0 marks a last box that runs to the end of the file.
      return Bytes(jp2.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                   length == 0 ? jp2.end() : jp2.begin() + static_cast<std::ptrdiff_t>(pos + length));
    }
    // The header box holds other boxes, so only its own eight bytes are skipped and its children
    // are walked like boxes of the top level.
    pos += type == "jp2h" ? 8 : length;
  }
  return {};
}

void PutU16(Bytes& out, std::size_t v) {
  // The narrowing casts keep the low 16 bits only; a larger value loses its upper part, so callers
  // with 32-bit values go through PutU32.
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void PutU32(Bytes& out, std::size_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}
std::size_t U16At(const Bytes& d, std::size_t at) { return static_cast<std::size_t>(d[at]) << 8 | d[at + 1]; }

// Where a box's content starts.
std::size_t BoxContent(const Bytes& jp2, const std::string& type) {
  const std::string text(jp2.begin(), jp2.end());
  // A plain text search, which ignores nesting: the first place where the four letters occur
  // counts, and the content begins right behind them.
  const std::size_t at = text.find(type);
  if (at == std::string::npos) throw std::runtime_error("no box " + type);
  return at + 4;
}

TEST(JpxDecoder, BareCodestreamDecodesLikeItsJp2File) {
  const Bytes jp2 = ReadFilterFixture("jpx/rgb8-rct.jp2");
  const Bytes codestream = CodestreamOf(jp2);
  ASSERT_FALSE(codestream.empty());
  ASSERT_EQ(codestream[0], 0xFF);
  const Decoded fromFile = DecodeJpx(jp2);
  const Decoded bare = DecodeJpx(codestream);
  ASSERT_EQ(fromFile.status, E_PDF_FilterStatus::Ok);
  EXPECT_EQ(bare.status, E_PDF_FilterStatus::Ok);
  // Three 8-bit components leave no padding, so the size is simply 67 * 45 * 3 = 9045.
  EXPECT_EQ(fromFile.bytes.size(), std::size_t{67 * 45 * 3});
  EXPECT_EQ(bare.bytes, fromFile.bytes);
}

TEST(JpxDecoder, ColourBoxesDecideOnlyWhetherThePictureIsDecoded) {
  const Bytes jp2 = ReadFilterFixture("jpx/rgb8-rct.jp2");
  const Bytes samples = DecodeJpx(jp2).bytes;
  const std::size_t colr = BoxContent(jp2, "colr");
  const std::size_t ihdr = BoxContent(jp2, "ihdr");
  struct Patch {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    bool decodes;
  };
  // Offsets count from the box content. In "colr" the method byte comes first and the enumerated
  // space starts at offset 3; in "ihdr" the compression type follows height, width, component
  // count and bit depth, 4 + 4 + 2 + 1 = 11 bytes.
  const Patch patches[] = {
      // An ICC profile in place of the enumerated space: the PDF's colour space decides.
      {"profile only", colr, {2}, true},
      {"enumerated CMYK", colr + 3, {0, 0, 0, 12}, true},
      {"enumerated space refused", colr + 3, {0, 0, 0, 19}, false},
      {"compression type 0", ihdr + 11, {0}, false},
  };
  for (const Patch& patch : patches) {
    Bytes changed = jp2;
    // Bytes are overwritten in place, never inserted, so the box lengths still fit and the patched
    // value is the only change.
    std::copy(patch.bytes.begin(), patch.bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(patch.at));
    const Decoded decoded = DecodeJpx(changed);
    if (patch.decodes) {
      EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok) << patch.what;
      EXPECT_EQ(decoded.bytes, samples) << patch.what;
    } else {
      EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Damaged) << patch.what;
      EXPECT_TRUE(decoded.bytes.empty()) << patch.what;
    }
  }
}

TEST(JpxDecoder, CodestreamBeforeImageHeaderFails) {
  const Bytes jp2 = ReadFilterFixture("jpx/rgb8-rct.jp2");
  const Bytes codestream = CodestreamOf(jp2);
  // Just the signature box, with the codestream box straight after it and no header box between
  // them.
  Bytes file = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  // The box length includes its own eight header bytes.
  const std::size_t length = codestream.size() + 8;
  file.insert(file.end(),
              {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 'j', 'p', '2', 'c'});
  file.insert(file.end(), codestream.begin(), codestream.end());
  const Decoded decoded = DecodeJpx(file);
  EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Damaged);
  EXPECT_TRUE(decoded.bytes.empty());
}

// A file cut anywhere before its last packet gives a clear error and no
// samples; a codestream cut only in its end marker still decodes.
TEST(JpxDecoder, TruncatedInputFailsCleanly) {
  for (const char* name : {"grey8-53.j2k", "rgb8-tiles.jp2", "grey8-sop-eph.j2k", "rgb8-ict.jp2"}) {
    const Bytes whole = ReadFilterFixture(std::string("jpx/") + name);
    const Decoded full = DecodeJpx(whole);
    ASSERT_EQ(full.status, E_PDF_FilterStatus::Ok) << name;
    std::vector<std::size_t> cuts;
    // The bound keeps every cut at least three bytes short of the end, so more than the two-byte
    // end marker is lost. Cut 0 tests empty input. The step gives about a hundred cuts, and the
    // minimum of 1 keeps the loop moving on files under 97 bytes.
    for (std::size_t cut = 0; cut + 2 < whole.size(); cut += std::max<std::size_t>(1, whole.size() / 97)) {
      cuts.push_back(cut);
    }
    // Between tile parts: whole tiles or layers are missing.
    for (std::size_t at = 1; at + 4 < whole.size(); ++at) {
      // A tile part opens with 0xFF90 and a segment length of 10; matching the length as well
      // makes a chance hit in other data less likely.
      if (whole[at] == 0xFF && whole[at + 1] == 0x90 && whole[at + 2] == 0 && whole[at + 3] == 10) cuts.push_back(at);
    }
    for (const std::size_t cut : cuts) {
      const Decoded decoded = DecodeJpx(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
      EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Damaged) << name << " cut at " << cut;
      EXPECT_TRUE(decoded.bytes.empty()) << name << " cut at " << cut;
    }
    if (whole[0] == 0xFF) {  // in a JP2 file the codestream box would be cut short
      // Drops exactly the end marker, so all coded data is still there and the samples must be
      // unchanged.
      const Decoded noEnd = DecodeJpx(Bytes(whole.begin(), whole.end() - 2));
      EXPECT_EQ(noEnd.status, E_PDF_FilterStatus::Ok) << name;
      EXPECT_EQ(noEnd.bytes, full.bytes) << name;
    }
  }
}

// A tiled codestream that ends between tiles lacks whole tiles.
TEST(JpxDecoder, CodestreamWithoutAllItsTilesFails) {
  const Bytes codestream = CodestreamOf(ReadFilterFixture("jpx/rgb8-tiles.jp2"));
  int cuts = 0;
  bool first = true;
  for (std::size_t at = 1; at + 4 < codestream.size(); ++at) {
    if (codestream[at] != 0xFF || codestream[at + 1] != 0x90 || codestream[at + 2] != 0 || codestream[at + 3] != 10) {
      continue;
    }
    if (std::exchange(first, false)) continue;  // before the first tile part there is no tile at all
    Bytes cut(codestream.begin(), codestream.begin() + static_cast<std::ptrdiff_t>(at));
    // With an end marker put back, the stream closes properly and the absent tiles are the only
    // thing left to detect.
    PutU16(cut, 0xFFD9);
    const Decoded decoded = DecodeJpx(cut);
    EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Damaged) << "cut at " << at;
    EXPECT_TRUE(decoded.bytes.empty());
    ++cuts;
  }
  // Guards against a search that matches nothing: nine tile parts give eight borders to cut at.
  EXPECT_EQ(cuts, 8);
}

// Damaged bytes anywhere end in a status, never in a crash; the sanitizer
// build checks the memory side.
TEST(JpxDecoder, FlippedBytesNeverCrash) {
  for (const char* name : {"grey8-sop-eph.j2k", "grey8-modes.j2k"}) {
    const Bytes whole = ReadFilterFixture(std::string("jpx/") + name);
    // Some 41 positions spread over the file, each tried with three values, keep the run short.
    for (std::size_t at = 0; at < whole.size(); at += std::max<std::size_t>(1, whole.size() / 41)) {
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
        Bytes changed = whole;
        changed[at] = value;
        // The limit of 1 MiB applies because a changed size field can declare a huge picture.
        const Decoded decoded = DecodeJpx(changed, 1 << 20);
        // Ok is a valid result too, since altered coded data may still decode, only to other
        // samples; they are not compared here.
        if (decoded.status != E_PDF_FilterStatus::Ok) {
          EXPECT_TRUE(decoded.bytes.empty()) << name << " at " << at;
        }
      }
    }
  }
}

TEST(JpxDecoder, PictureLargerThanTheRoomIsTooBig) {
  const Bytes jp2 = ReadFilterFixture("jpx/rgb8-rct.jp2");
  // The picture alone would fit: the limit is 9055 and it needs 9045. The 13 bytes already held
  // leave 9042, three too few, so the decoder has to count what is in the buffer.
  C_PDF_DecodeBuffer out(67 * 45 * 3 + 10);
  ASSERT_TRUE(out.Append(reinterpret_cast<const std::uint8_t*>("earlier stage"), 13));
  EXPECT_EQ(C_PDF_JpxDecoder().Decode(jp2, out), E_PDF_FilterStatus::TooBig);
  // The refused picture must add nothing to the earlier bytes.
  EXPECT_EQ(out.Size(), 13u);
  // A codestream that declares a huge picture is refused before anything is allocated.
  Bytes codestream = CodestreamOf(jp2);
  // Eight bytes precede Xsiz: the start marker, the SIZ marker, its length and the capabilities
  // field. Each assignment sets the top byte of a four-byte size.
  codestream[8] = codestream[12] = 0x7F;  // Xsiz and Ysiz near 2^31
  EXPECT_EQ(DecodeJpx(codestream).status, E_PDF_FilterStatus::TooBig);
}

// Moves the packet headers of a codestream written with SOP and EPH markers
// into the headers: one PPM segment in the main header, or a PPT segment in
// each tile-part header. Coded data never holds 0xFF91 or 0xFF92, so the
// markers show where each header ends and each body starts.
Bytes PackHeaders(const Bytes& cs, bool intoMainHeader) {
  // Starts behind the two-byte start marker and hops over segments to the first tile part. A
  // segment's length counts itself but not its marker, hence the extra 2.
  std::size_t pos = 2;
  while (U16At(cs, pos) != 0xFF90) pos += 2 + U16At(cs, pos + 2);
  Bytes mainHeader(cs.begin(), cs.begin() + static_cast<std::ptrdiff_t>(pos));
  Bytes ppm;
  Bytes tileParts;
  while (pos + 2 <= cs.size() && U16At(cs, pos) == 0xFF90) {
    // The tile part's length is counted from the first byte of its 0xFF90 marker, so adding it to
    // pos gives the start of the next one.
    const std::size_t end = pos + (U16At(cs, pos + 6) << 16 | U16At(cs, pos + 8));
    // The opening segment takes 12 bytes with its marker; other header segments may follow before
    // the data marker 0xFF93.
    std::size_t sod = pos + 12;
    while (U16At(cs, sod) != 0xFF93) sod += 2 + U16At(cs, sod + 2);
    Bytes headers;
    Bytes bodies;
    std::size_t at = sod + 2;
    // Each pass handles one packet. Its six-byte SOP segment stays in front of the body, while the
    // header goes elsewhere.
    while (at < end) {
      // SOP, header up to and with EPH, body up to the next SOP.
      bodies.insert(bodies.end(), cs.begin() + static_cast<std::ptrdiff_t>(at),
                    cs.begin() + static_cast<std::ptrdiff_t>(at + 6));
      std::size_t eph = at + 6;
      while (U16At(cs, eph) != 0xFF92) ++eph;
      // The EPH marker travels with its header, so the +2 includes it.
      headers.insert(headers.end(), cs.begin() + static_cast<std::ptrdiff_t>(at + 6),
                     cs.begin() + static_cast<std::ptrdiff_t>(eph + 2));
      // A body may be empty, in which case next stays put and nothing is copied. The last body
      // ends at the tile part's end.
      std::size_t next = eph + 2;
      while (next < end && !(cs[next] == 0xFF && cs[next + 1] == 0x91)) ++next;
      bodies.insert(bodies.end(), cs.begin() + static_cast<std::ptrdiff_t>(eph + 2),
                    cs.begin() + static_cast<std::ptrdiff_t>(next));
      at = next;
    }
    Bytes header(cs.begin() + static_cast<std::ptrdiff_t>(pos + 12), cs.begin() + static_cast<std::ptrdiff_t>(sod));
    if (intoMainHeader) {
      // The main header collects the packet headers of all tile parts, so each group is preceded
      // by its size to tell where the next tile part's group begins.
      PutU32(ppm, headers.size());
      ppm.insert(ppm.end(), headers.begin(), headers.end());
    } else {
      PutU16(header, 0xFF61);
      // The length covers itself (2) and the index byte (1) besides the headers. With a single
      // segment and a 16-bit length, the headers must stay within 65532 bytes.
      PutU16(header, headers.size() + 3);
      header.push_back(0);
      header.insert(header.end(), headers.begin(), headers.end());
    }
    Bytes part(cs.begin() + static_cast<std::ptrdiff_t>(pos), cs.begin() + static_cast<std::ptrdiff_t>(pos + 6));
    // The length has to be computed anew because headers left or moved: 12 for the opening
    // segment, then the header segments, 2 for the data marker, and the bodies. The bytes around
    // this field are copied unchanged.
    PutU32(part, 12 + header.size() + 2 + bodies.size());
    part.insert(part.end(), cs.begin() + static_cast<std::ptrdiff_t>(pos + 10),
                cs.begin() + static_cast<std::ptrdiff_t>(pos + 12));
    part.insert(part.end(), header.begin(), header.end());
    PutU16(part, 0xFF93);
    part.insert(part.end(), bodies.begin(), bodies.end());
    tileParts.insert(tileParts.end(), part.begin(), part.end());
    pos = end;
  }
  if (intoMainHeader) {
    // Written only after the loop, when the packet headers of every tile part are known, but still
    // ahead of the tile parts in the output.
    PutU16(mainHeader, 0xFF60);
    PutU16(mainHeader, ppm.size() + 3);
    mainHeader.push_back(0);
    mainHeader.insert(mainHeader.end(), ppm.begin(), ppm.end());
  }
  mainHeader.insert(mainHeader.end(), tileParts.begin(), tileParts.end());
  // The loop stops at the source's end marker without copying it, so a new one is added.
  PutU16(mainHeader, 0xFFD9);
  return mainHeader;
}

TEST(JpxDecoder, PacketHeadersMovedIntoTheHeadersDecodeAlike) {
  const Bytes cs = ReadFilterFixture("jpx/grey8-sop-eph.j2k");
  const Decoded plain = DecodeJpx(cs);
  ASSERT_EQ(plain.status, E_PDF_FilterStatus::Ok);
  for (bool intoMainHeader : {true, false}) {
    const Bytes packed = PackHeaders(cs, intoMainHeader);
    // Proof that the repacking did something; an unchanged stream would pass the comparison below
    // without testing packed headers.
    ASSERT_NE(packed.size(), cs.size());
    const Decoded decoded = DecodeJpx(packed);
    EXPECT_EQ(decoded.status, E_PDF_FilterStatus::Ok) << (intoMainHeader ? "PPM" : "PPT");
    EXPECT_EQ(decoded.bytes, plain.bytes) << (intoMainHeader ? "PPM" : "PPT");
  }
}

// The object reader hands JPXDecode streams to this decoder.
TEST(JpxDecoder, ObjectReaderDecodesJpxStreams) {
  const Bytes jp2 = ReadFilterFixture("jpx/grey8-53.j2k");
  const std::string data(jp2.begin(), jp2.end());
  std::string text = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length " +
                     std::to_string(data.size()) + " /Filter /JPXDecode >>\nstream\n" + data + "\nendstream\nendobj\n";
  // Taken before the table is appended, since startxref must give the offset where "xref" begins.
  const std::size_t xref = text.size();
  text += "xref\n0 3\n0000000000 65535 f \n";
  char line[32];
  // Object 1 starts at offset 9, right after "%PDF-1.4" and its line feed. Each entry must be
  // exactly 20 bytes, which is why a space stands before the line feed.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", std::size_t{9});
  text += line;
  // The first match is the object's own header, as it stands before the binary stream data.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", text.find("2 0 obj"));
  text += line;
  text += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  OpenedPdf pdf;
  pdf.OpenText(text);
  const auto stream = pdf.Load(2);
  std::vector<uint8_t> out;
  ASSERT_EQ(pdf.reader->DecodeStream(out, stream.get()), 67 * 45);
  // One unsigned 8-bit component at full size has the same layout in the reference and in the
  // output, so no reordering is needed.
  EXPECT_EQ(out, ReadFilterFixture("jpx/grey8-53.ref"));
}

}  // namespace
