/*
 * Turns the packets of one tile into component samples. The constructor lays out the geometry of
 * each component first: resolutions, bands, precincts and code-blocks, with coefficient arrays set
 * to zero. ReadPackets then walks the precincts in progression order and adds compressed bytes and
 * pass counts to the code-blocks. Reconstruct comes last: it decodes the blocks into the
 * coefficient arrays, runs the inverse wavelet and component transforms in place and moves the
 * result into the planes. A failed check throws, and the work done on grids and packets is charged
 * to a budget that the caller owns.
 */
#include "engine/reader/filters/JpxTile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "engine/reader/filters/JpxWavelet.h"

void PDF_JpxFail(const char* what) { throw S_PDF_JpxError(S_PDF_JpxError::E_Kind::Damaged, what); }
void PDF_JpxTooBig(const char* what) { throw S_PDF_JpxError(S_PDF_JpxError::E_Kind::TooBig, what); }

namespace {

// Rounds up for a of zero or more and b above zero: 13 over 4 gives 16 / 4 = 4.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
// The shift rounds towards minus infinity, so this also holds for negative a. Build needs that
// when it takes a band's offset from a coordinate near zero: a = -16, n = 5 gives 15 >> 5 = 0.
std::int64_t CeilDivPow2(std::int64_t a, int n) { return (a + (std::int64_t{1} << n) - 1) >> n; }
std::int64_t FloorDivPow2(std::int64_t a, int n) { return a >> n; }
// Gives 2 for 5, and 0 for 1 or less.
int FloorLog2(int v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// More passes than any code-block of at most 31 bit-planes can have.
constexpr int kMaxPasses = 3 * 31;
// Most coefficient bit-planes with the fraction bit still fitting an int32.
constexpr int kMaxPlanes = 30;

}  // namespace

struct C_PDF_JpxTile::S_CodeBlock {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // in the band
  std::vector<std::uint8_t> data;
  // Runs of passes that end together. Only the last one can still grow when a later packet brings
  // more passes, which keeps the bytes in data in segment order.
  std::vector<S_PDF_JpxSegment> segments;
  int passes = 0;
  int zeroPlanes = 0;
  // Width of the length fields, kept from packet to packet. A header can raise it but not lower
  // it.
  int lengthBits = 3;
  // Set by the first packet that brings passes. From then on inclusion costs one plain bit instead
  // of a tag tree lookup.
  bool included = false;
};

// Tag trees code the first layer of each code-block and its missing bit-planes.
class C_PDF_JpxTile::C_TagTree {
 public:
  // Lays out the levels from the leaves to the root, halving with rounding up: 5 x 3, 3 x 2, 2 x
  // 1, 1 x 1 makes 15 + 6 + 2 + 1 = 24 nodes. Both sizes must be at least 1, because a zero stays
  // zero when halved and the loop would not end.
  void Init(int width, int height) {
    m_nodes.clear();
    m_levelStart.clear();
    m_widths.clear();
    int w = width, h = height;
    for (;;) {
      m_levelStart.push_back(m_nodes.size());
      m_widths.push_back(w);
      m_nodes.resize(m_nodes.size() + static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
      if (w == 1 && h == 1) break;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
  }
  // True when the leaf's value is below threshold; reads the bits that take to know.
  template <typename Reader>
  bool Decode(Reader& bits, int leafX, int leafY, int threshold) {
    // The path is filled from leaf to root and then walked backwards. Sizes that fit an int need
    // at most 32 levels, so 40 entries are enough.
    std::array<std::size_t, 40> path{};
    std::size_t depth = 0;
    int x = leafX, y = leafY;
    for (std::size_t level = 0; level < m_levelStart.size(); ++level) {
      path[depth++] = m_levelStart[level] + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_widths[level]) +
                      static_cast<std::size_t>(x);
      x /= 2;
      y /= 2;
    }
    int low = 0;
    while (depth > 0) {
      S_Node& node = m_nodes[path[--depth]];
      // A child is never below its parent, so the bound reached in the parent is where the child
      // starts, and no bits are spent on values already ruled out.
      if (low > node.low) {
        node.low = low;
      } else {
        low = node.low;
      }
      // A 0 bit raises the lower bound by one and a 1 bit fixes the value at that bound. For a
      // lone node with threshold 3, the bits 0, 0, 1 give the value 2, and the answer is true.
      while (low < threshold && low < node.value) {
        if (bits.Bit() != 0) {
          node.value = low;
        } else {
          ++low;
        }
      }
      // Keeping the bound lets a later call with a higher threshold go on from here. Reading from
      // zero again would take bits that belong to the next field.
      node.low = low;
    }
    return m_nodes[path[0]].value < threshold;
  }

 private:
  struct S_Node {
    // INT_MAX means not known yet. It compares above every threshold in use, so an open leaf
    // counts as not below it.
    int value = INT_MAX;
    int low = 0;
  };
  std::vector<S_Node> m_nodes;
  std::vector<std::size_t> m_levelStart;
  std::vector<int> m_widths;
};

// One band's share of a precinct. It stays at 0 x 0 blocks when the precinct does not touch the
// band, and the packet loops then pass over it.
struct C_PDF_JpxTile::S_PrecinctBand {
  std::int64_t cbx0 = 0, cby0 = 0;  // code-block grid index of the first block
  int wide = 0, high = 0;           // blocks across and down
  std::vector<S_CodeBlock> blocks;
  C_TagTree inclusion;
  C_TagTree zeroPlanes;
};

struct C_PDF_JpxTile::S_Precinct {
  std::array<S_PrecinctBand, 3> bands;
  // The number of packets read so far, which is also the layer the next one must have. It stops
  // overlapping progression changes from reading a packet twice.
  int nextLayer = 0;
  std::int64_t refX = 0, refY = 0;  // where it starts on the reference grid, for position orders
};

struct C_PDF_JpxTile::S_Band {
  int type = kJpxBandLL;
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t planeX = 0, planeY = 0;  // where its values go in the plane
  int blockWidth = 0, blockHeight = 0;  // log2, after the precinct's bound
  int planes = 0;                       // most significant bit-planes, Mb
  // Used on the irreversible path only; reversible coefficients are already whole numbers.
  float step = 1.0f;
};

struct C_PDF_JpxTile::S_Resolution {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int ppx = 15, ppy = 15;
  std::int64_t precinctsWide = 0, precinctsHigh = 0;
  int bandCount = 1;
  std::array<S_Band, 3> bands;
  std::vector<S_Precinct> precincts;
};

struct C_PDF_JpxTile::S_TileComponent {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Points into the tile parameters, which must outlive the tile.
  const S_PDF_JpxCodingStyle* coding = nullptr;
  std::vector<S_Resolution> resolutions;
  // Only one of the two arrays is filled. It is row by row over the whole tile-component, holds
  // all bands side by side at first, and is turned into samples in place.
  std::vector<std::int32_t> ints;  // reversible path
  std::vector<float> floats;       // irreversible path
};

// Packet-header bits: a 0xFF byte is followed by a byte of seven bits.
class C_PDF_JpxTile::C_BitReader {
 public:
  C_BitReader(std::span<const std::uint8_t> data, std::size_t pos) : m_data(data), m_pos(pos) {}
  int Bit() {
    if (m_count == 0) ByteIn();
    --m_count;
    return static_cast<int>((m_buffer >> m_count) & 1);
  }
  std::uint64_t Bits(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<std::uint64_t>(Bit());
    return v;
  }
  // Ends the header at a byte boundary; returns the position after it.
  std::size_t Align() {
    // A header whose last byte is 0xFF is followed by one more stuffed byte, which must be skipped
    // or the packet body would start one byte early.
    if ((m_buffer & 0xFF) == 0xFF) ByteIn();
    m_count = 0;
    // Running out of data is reported only here. Until then the missing bits read as zeros, and
    // those end every loop of the header parser.
    if (m_overrun) PDF_JpxFail("packet header runs past the data");
    return m_pos;
  }

 private:
  void ByteIn() {
    m_buffer = (m_buffer << 8) & 0xFFFF;
    // The byte before is now in the upper half. If it was 0xFF, the top bit of the new byte is
    // stuffing and only seven bits count.
    m_count = m_buffer == 0xFF00 ? 7 : 8;
    if (m_pos < m_data.size()) {
      m_buffer |= m_data[m_pos++];
    } else {
      m_overrun = true;
    }
  }
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos;
  std::uint32_t m_buffer = 0;
  int m_count = 0;
  bool m_overrun = false;
};

// The components, parameters and budget are held by reference, not copied, so the caller must keep
// them alive and unchanged for as long as the tile is used.
C_PDF_JpxTile::C_PDF_JpxTile(std::span<const S_PDF_JpxComponent> components, const S_PDF_JpxTileParams& params,
                             std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                             S_PDF_JpxBudget& budget)
    : m_components(components), m_params(params), m_x0(x0), m_y0(y0), m_x1(x1), m_y1(y1), m_budget(budget) {
  m_planes.resize(components.size());
  for (std::size_t c = 0; c < components.size(); ++c) Build(c);
}

C_PDF_JpxTile::~C_PDF_JpxTile() = default;

// Must run once for each component in rising order, as the result is appended to m_comps and later
// found by that index.
void C_PDF_JpxTile::Build(std::size_t c) {
  const S_PDF_JpxComponent& info = m_components[c];
  const S_PDF_JpxCodingStyle& coding = m_params.coding[c];
  const S_PDF_JpxQuantisation& quant = m_params.quant[c];
  auto comp = std::make_unique<S_TileComponent>();
  comp->coding = &coding;
  comp->x0 = CeilDiv(m_x0, info.dx);
  comp->y0 = CeilDiv(m_y0, info.dy);
  comp->x1 = CeilDiv(m_x1, info.dx);
  comp->y1 = CeilDiv(m_y1, info.dy);
  const std::size_t width = static_cast<std::size_t>(comp->x1 - comp->x0);
  const std::size_t height = static_cast<std::size_t>(comp->y1 - comp->y0);
  m_budget.Charge(1 + static_cast<std::uint64_t>(coding.levels));
  if (coding.reversible) {
    comp->ints.assign(width * height, 0);
  } else {
    comp->floats.assign(width * height, 0.0f);
  }
  const int levels = coding.levels;
  // A derived style gives one step for all bands. Otherwise there is one for the lowest band and
  // three for each level, so 5 levels need 16. Checking here keeps the indexing below in range.
  const std::size_t needSteps = quant.style == 1 ? 1 : static_cast<std::size_t>(3 * levels + 1);
  if (quant.steps.size() < needSteps) PDF_JpxFail("quantisation has too few steps");
  const int roi = m_params.roiShift[c];
  comp->resolutions.resize(static_cast<std::size_t>(levels) + 1);
  for (int r = 0; r <= levels; ++r) {
    S_Resolution& res = comp->resolutions[static_cast<std::size_t>(r)];
    const int n = levels - r;
    res.x0 = CeilDivPow2(comp->x0, n);
    res.y0 = CeilDivPow2(comp->y0, n);
    res.x1 = CeilDivPow2(comp->x1, n);
    res.y1 = CeilDivPow2(comp->y1, n);
    res.ppx = coding.precincts[static_cast<std::size_t>(r)] & 0xF;
    res.ppy = coding.precincts[static_cast<std::size_t>(r)] >> 4;
    // Above the lowest resolution a band has half the precinct's size, so an exponent of 0 would
    // become -1 and be used as a shift.
    if (r > 0 && (res.ppx == 0 || res.ppy == 0)) PDF_JpxFail("precinct too small for its resolution");
    // An empty resolution keeps zero precincts and so has no packets at all.
    if (res.x1 > res.x0 && res.y1 > res.y0) {
      res.precinctsWide = CeilDivPow2(res.x1, res.ppx) - FloorDivPow2(res.x0, res.ppx);
      res.precinctsHigh = CeilDivPow2(res.y1, res.ppy) - FloorDivPow2(res.y0, res.ppy);
    }
    const std::uint64_t precinctCount =
        static_cast<std::uint64_t>(res.precinctsWide) * static_cast<std::uint64_t>(res.precinctsHigh);
    // Charged before the precincts are allocated, so a huge declared grid fails here and not in
    // the resize.
    m_budget.Charge(precinctCount);
    res.bandCount = r == 0 ? 1 : 3;
    const S_Resolution* lower = r > 0 ? &comp->resolutions[static_cast<std::size_t>(r) - 1] : nullptr;
    for (int b = 0; b < res.bandCount; ++b) {
      S_Band& band = res.bands[static_cast<std::size_t>(b)];
      // Types 1 to 3 work as bits: bit 0 is high-pass across, bit 1 is high-pass down. The offsets
      // and plane positions below test them.
      band.type = r == 0 ? kJpxBandLL : b + 1;
      if (r == 0) {
        band.x0 = res.x0;
        band.y0 = res.y0;
        band.x1 = res.x1;
        band.y1 = res.y1;
      } else {
        // High-pass bands hold the odd positions, hence the offset of half a step. With one level
        // and a component from 0 to 13, the low band is 7 wide and the high one is (13 - 1 + 1) >>
        // 1 = 6. It goes at planeX 7, and together they fill the 13 columns.
        const int nb = levels - r + 1;
        const std::int64_t xo = (band.type & 1) != 0 ? std::int64_t{1} << (nb - 1) : 0;
        const std::int64_t yo = (band.type & 2) != 0 ? std::int64_t{1} << (nb - 1) : 0;
        band.x0 = CeilDivPow2(comp->x0 - xo, nb);
        band.y0 = CeilDivPow2(comp->y0 - yo, nb);
        band.x1 = CeilDivPow2(comp->x1 - xo, nb);
        band.y1 = CeilDivPow2(comp->y1 - yo, nb);
        band.planeX = (band.type & 1) != 0 ? lower->x1 - lower->x0 : 0;
        band.planeY = (band.type & 2) != 0 ? lower->y1 - lower->y0 : 0;
      }
      const int shrink = r > 0 ? 1 : 0;
      // A code-block may not cross a precinct's edge. With ppx 6 above the lowest resolution, the
      // precinct is 32 wide in the band, so a block exponent of 6 becomes 5.
      band.blockWidth = std::min(coding.blockWidth, res.ppx - shrink);
      band.blockHeight = std::min(coding.blockHeight, res.ppy - shrink);
      // Quantisation: the step and the bit-planes of this band.
      const std::size_t index = r == 0 ? 0 : static_cast<std::size_t>(3 * (r - 1) + b + 1);
      int exponent;
      int mantissa;
      // The derived exponent drops by one for each resolution after the first two. With 10 stored,
      // resolutions 0 and 1 use 10, and resolution 3 uses 8.
      if (quant.style == 1) {
        exponent = (quant.steps[0] >> 11) - (r == 0 ? 0 : r - 1);
        mantissa = quant.steps[0] & 0x7FF;
      } else {
        exponent = quant.steps[index] >> 11;
        mantissa = quant.steps[index] & 0x7FF;
      }
      band.planes = quant.guardBits + exponent - 1;
      // The region-of-interest shift puts extra planes on top, so the sum is what must fit.
      // Missing planes can only lower it later.
      if (band.planes + roi > kMaxPlanes) PDF_JpxFail("too many bit-planes");
      const int gain = band.type == kJpxBandLL ? 0 : band.type == kJpxBandHH ? 2 : 1;
      // For precision 8, gain 1, exponent 8 and mantissa 1024 the step is 1.5 * 2^1 = 3.
      band.step = static_cast<float>((1.0 + mantissa / 2048.0) * std::ldexp(1.0, info.precision + gain - exponent));
    }
    res.precincts.resize(static_cast<std::size_t>(precinctCount));
    const int levelShift = n;
    for (std::int64_t j = 0; j < res.precinctsHigh; ++j) {
      for (std::int64_t i = 0; i < res.precinctsWide; ++i) {
        S_Precinct& precinct = res.precincts[static_cast<std::size_t>(j * res.precinctsWide + i)];
        // Precincts lie on a grid that starts at zero, not at the tile. With x0 = 300 and ppx = 8,
        // the first one starts at 256.
        const std::int64_t px = (FloorDivPow2(res.x0, res.ppx) + i) << res.ppx;
        const std::int64_t py = (FloorDivPow2(res.y0, res.ppy) + j) << res.ppy;
        // Scaled back to the reference grid so that precincts of different resolutions and
        // components can be compared. One that starts before the tile counts as starting at the
        // tile's edge.
        precinct.refX = std::max(m_x0, (px << levelShift) * info.dx);
        precinct.refY = std::max(m_y0, (py << levelShift) * info.dy);
        for (int b = 0; b < res.bandCount; ++b) {
          const S_Band& band = res.bands[static_cast<std::size_t>(b)];
          S_PrecinctBand& pb = precinct.bands[static_cast<std::size_t>(b)];
          const int shrink = r > 0 ? 1 : 0;
          const std::int64_t bx0 = std::max(band.x0, px >> shrink);
          const std::int64_t by0 = std::max(band.y0, py >> shrink);
          const std::int64_t bx1 = std::min(band.x1, (px >> shrink) + (std::int64_t{1} << (res.ppx - shrink)));
          const std::int64_t by1 = std::min(band.y1, (py >> shrink) + (std::int64_t{1} << (res.ppy - shrink)));
          // The band has no samples here, but the precinct still has packets, and their headers
          // must be read to stay in step.
          if (bx1 <= bx0 || by1 <= by0) continue;
          pb.cbx0 = FloorDivPow2(bx0, band.blockWidth);
          pb.cby0 = FloorDivPow2(by0, band.blockHeight);
          pb.wide = static_cast<int>(CeilDivPow2(bx1, band.blockWidth) - pb.cbx0);
          pb.high = static_cast<int>(CeilDivPow2(by1, band.blockHeight) - pb.cby0);
          m_budget.Charge(static_cast<std::uint64_t>(pb.wide) * static_cast<std::uint64_t>(pb.high) * 2);
          pb.blocks.resize(static_cast<std::size_t>(pb.wide) * static_cast<std::size_t>(pb.high));
          for (int y = 0; y < pb.high; ++y) {
            for (int x = 0; x < pb.wide; ++x) {
              S_CodeBlock& block = pb.blocks[static_cast<std::size_t>(y * pb.wide + x)];
              // Blocks also lie on a grid from zero and are cut to the precinct and band. With bx0
              // = 100 and 64-wide blocks, the first one covers 100 to 128.
              block.x0 = std::max(bx0, (pb.cbx0 + x) << band.blockWidth);
              block.y0 = std::max(by0, (pb.cby0 + y) << band.blockHeight);
              block.x1 = std::min(bx1, (pb.cbx0 + x + 1) << band.blockWidth);
              block.y1 = std::min(by1, (pb.cby0 + y + 1) << band.blockHeight);
            }
          }
          pb.inclusion.Init(pb.wide, pb.high);
          pb.zeroPlanes.Init(pb.wide, pb.high);
        }
      }
    }
  }
  m_comps.push_back(std::move(comp));
}

// With packed headers the end of the headers decides, because a packet can have a header and no
// body.
bool C_PDF_JpxTile::DataLeft() const {
  return m_headers.empty() ? m_pos < m_data.size() : m_headerPos < m_headers.size();
}

// The data may end before all packets are there. Reading then stops between packets, and the
// passes not received leave their coefficients coarser or zero. Block bytes are copied, so neither
// span is needed afterwards.
void C_PDF_JpxTile::ReadPackets(std::span<const std::uint8_t> data, std::span<const std::uint8_t> headers) {
  m_data = data;
  m_pos = 0;
  m_headers = headers;
  m_headerPos = 0;
  if (m_params.changes.empty()) {
    S_PDF_JpxProgression all;
    all.layerEnd = m_params.layers;
    // Above the highest possible resolution count less nothing: 32 levels give 33. RunProgression
    // cuts it to what each component has.
    all.resEnd = 33;
    all.compEnd = static_cast<int>(m_comps.size());
    all.order = m_params.order;
    RunProgression(all);
  } else {
    for (const S_PDF_JpxProgression& change : m_params.changes) RunProgression(change);
  }
}

struct C_PDF_JpxTile::S_PacketPlace {
  int c = 0;
  int r = 0;
  std::size_t p = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// Lists every precinct that the entry covers, sorts the list into the entry's order and reads
// packets along it. The end values are cut to what the tile has, so an entry may ask for more.
void C_PDF_JpxTile::RunProgression(const S_PDF_JpxProgression& change) {
  const int layerEnd = std::min(change.layerEnd, m_params.layers);
  const int compEnd = std::min(change.compEnd, static_cast<int>(m_comps.size()));
  std::vector<S_PacketPlace> places;
  for (int c = change.compStart; c < compEnd; ++c) {
    S_TileComponent& comp = *m_comps[static_cast<std::size_t>(c)];
    const int resEnd = std::min(change.resEnd, static_cast<int>(comp.resolutions.size()));
    for (int r = change.resStart; r < resEnd; ++r) {
      const S_Resolution& res = comp.resolutions[static_cast<std::size_t>(r)];
      m_budget.Charge(res.precincts.size());
      for (std::size_t p = 0; p < res.precincts.size(); ++p) {
        places.push_back({c, r, p, res.precincts[p].refX, res.precincts[p].refY});
      }
    }
  }
  // The stable sort leaves equal keys in the order they were listed, which is by precinct number
  // within a resolution.
  auto key = [&](const S_PacketPlace& a) {
    switch (change.order) {
      case kJpxRPCL:
        return std::make_tuple(std::int64_t{a.r}, a.y, a.x, std::int64_t{a.c}, std::int64_t{0});
      case kJpxPCRL:
        return std::make_tuple(a.y, a.x, std::int64_t{a.c}, std::int64_t{a.r}, std::int64_t{0});
      case kJpxCPRL:
        return std::make_tuple(std::int64_t{a.c}, a.y, a.x, std::int64_t{a.r}, std::int64_t{0});
      default:  // LRCP and RLCP: resolution, component, precinct
        return std::make_tuple(std::int64_t{a.r}, std::int64_t{a.c}, static_cast<std::int64_t>(a.p), std::int64_t{0},
                               std::int64_t{0});
    }
  };
  std::stable_sort(places.begin(), places.end(),
                   [&](const S_PacketPlace& a, const S_PacketPlace& b) { return key(a) < key(b); });
  auto read = [&](const S_PacketPlace& place, int layer) {
    S_TileComponent& comp = *m_comps[static_cast<std::size_t>(place.c)];
    S_Resolution& res = comp.resolutions[static_cast<std::size_t>(place.r)];
    S_Precinct& precinct = res.precincts[place.p];
    // Skips layers that an earlier progression change has already read for this precinct, without
    // touching the data.
    if (precinct.nextLayer != layer) return;
    ReadPacket(comp, res, precinct, layer);
    ++precinct.nextLayer;
  };
  if (change.order == kJpxLRCP || change.order == kJpxRLCP) {
    // Layers inside resolutions for RLCP, outside everything for LRCP.
    std::size_t groupStart = 0;
    // LRCP makes one group of all places, so every precinct gets layer 0 before any gets layer 1.
    // RLCP makes a group for each resolution and finishes all its layers before the next.
    while (groupStart < places.size()) {
      std::size_t groupEnd = places.size();
      if (change.order == kJpxRLCP) {
        groupEnd = groupStart;
        while (groupEnd < places.size() && places[groupEnd].r == places[groupStart].r) ++groupEnd;
      }
      for (int layer = 0; layer < layerEnd && DataLeft(); ++layer) {
        m_budget.Charge(groupEnd - groupStart);
        for (std::size_t k = groupStart; k < groupEnd && DataLeft(); ++k) read(places[k], layer);
      }
      groupStart = groupEnd;
    }
  } else {
    for (const S_PacketPlace& place : places) {
      S_Precinct& precinct =
          m_comps[static_cast<std::size_t>(place.c)]->resolutions[static_cast<std::size_t>(place.r)].precincts[place.p];
      // In the position orders all layers of a precinct follow each other, starting after those it
      // already has.
      for (int layer = precinct.nextLayer; layer < layerEnd && DataLeft(); ++layer) {
        m_budget.Charge(1);
        read(place, layer);
      }
    }
  }
}

// Reads the whole header first and only then the bodies, since the data of all included blocks
// follows the header in the same order. With packed headers the two come from different spans, and
// each position moves on its own.
void C_PDF_JpxTile::ReadPacket(S_TileComponent& comp, S_Resolution& res, S_Precinct& precinct, int layer) {
  const int style = comp.coding->blockStyle;
  // A start-of-packet marker segment may come before each packet.
  if (m_params.sop && m_pos + 6 <= m_data.size() && m_data[m_pos] == 0xFF && m_data[m_pos + 1] == 0x91) m_pos += 6;
  const bool packed = !m_headers.empty();
  C_BitReader bits(packed ? m_headers : m_data, packed ? m_headerPos : m_pos);
  struct S_Part {
    S_CodeBlock* block;
    // An index and not a pointer, because adding another segment to the same block can move the
    // vector.
    std::size_t segment;
    std::uint64_t length;
  };
  std::vector<S_Part> parts;
  // A 0 here marks an empty packet: no block gets anything, but the layer still counts as read.
  if (bits.Bit() != 0) {
    for (int b = 0; b < res.bandCount; ++b) {
      S_PrecinctBand& pb = precinct.bands[static_cast<std::size_t>(b)];
      m_budget.Charge(pb.blocks.size());
      for (int y = 0; y < pb.high; ++y) {
        for (int x = 0; x < pb.wide; ++x) {
          S_CodeBlock& block = pb.blocks[static_cast<std::size_t>(y * pb.wide + x)];
          bool included;
          if (!block.included) {
            // The tree holds the first layer that includes the block, so the question is whether
            // that value is at most this layer.
            included = pb.inclusion.Decode(bits, x, y, layer + 1);
          } else {
            included = bits.Bit() != 0;
          }
          if (!included) continue;
          if (!block.included) {
            // Raises the threshold until the tree gives the value. An answer of true first at
            // threshold 4 means 3 missing planes.
            int threshold = 1;
            while (!pb.zeroPlanes.Decode(bits, x, y, threshold)) {
              if (++threshold > kMaxPlanes + 2) PDF_JpxFail("missing bit-planes out of range");
            }
            block.zeroPlanes = threshold - 1;
            block.included = true;
          }
          // The count has a prefix code: 0 is 1, 10 is 2, 11 and two bits is 3 to 5. Two set bits
          // there lead to five more for 6 to 36, and five set bits lead to seven more from 37 on.
          int passes = 1;
          if (bits.Bit() != 0) {
            passes = 2;
            if (bits.Bit() != 0) {
              passes = 3 + static_cast<int>(bits.Bits(2));
              if (passes == 6) {
                passes = 6 + static_cast<int>(bits.Bits(5));
                if (passes == 37) passes = 37 + static_cast<int>(bits.Bits(7));
              }
            }
          }
          while (bits.Bit() != 0) {
            if (++block.lengthBits > 32) PDF_JpxFail("code-block length field too long");
          }
          if (block.passes + passes > kMaxPasses) PDF_JpxFail("too many coding passes");
          // Splits the new passes over segments, as each segment has its own length field. The
          // last segment goes on if it has room; otherwise a new one starts.
          while (passes > 0) {
            const int start = block.passes - (block.segments.empty() ? 0 : block.segments.back().passes);
            auto capacity = [&](int first) {
              if ((style & kJpxTerminateAll) != 0) return 1;
              if ((style & kJpxBypass) != 0) {
                // In bypass mode the first segment takes 10 passes, then runs of 2 and 1 take
                // turns: starts at 0, 10, 12, 13 give 10, 2, 1, 2.
                if (first < 10) return 10 - first;
                return (first - 10) % 3 == 0 ? 2 : 1;
              }
              return kMaxPasses;
            };
            if (block.segments.empty() || block.segments.back().passes >= capacity(start)) {
              block.segments.push_back({});
            }
            S_PDF_JpxSegment& segment = block.segments.back();
            const int first = block.passes - segment.passes;
            const int take = std::min(passes, capacity(first) - segment.passes);
            // More passes get a wider field: lengthBits 3 with 5 passes reads 3 + 2 = 5 bits.
            const std::uint64_t length = bits.Bits(block.lengthBits + FloorLog2(take));
            parts.push_back({&block, block.segments.size() - 1, length});
            segment.passes += take;
            block.passes += take;
            passes -= take;
          }
        }
      }
    }
  }
  std::size_t after = bits.Align();
  std::span<const std::uint8_t> source = packed ? m_headers : m_data;
  if (m_params.eph && after + 2 <= source.size() && source[after] == 0xFF && source[after + 1] == 0x92) after += 2;
  if (packed) {
    m_headerPos = after;
  } else {
    m_pos = after;
  }
  for (const S_Part& part : parts) {
    // Compared as 64-bit values against what is left, before the cast, so a huge length cannot
    // wrap round.
    if (part.length > m_data.size() - m_pos) PDF_JpxFail("code-block data runs past the tile");
    const auto length = static_cast<std::size_t>(part.length);
    part.block->data.insert(part.block->data.end(), m_data.begin() + static_cast<std::ptrdiff_t>(m_pos),
                            m_data.begin() + static_cast<std::ptrdiff_t>(m_pos + length));
    // Added and not set, because a segment may get bytes from several layers.
    part.block->segments[part.segment].length += length;
    m_pos += length;
  }
}

// Works once only, as it frees the block data and moves the coefficients out. All components must
// be through the wavelet before the component transform, which mixes the first three.
void C_PDF_JpxTile::Reconstruct() {
  for (std::size_t c = 0; c < m_comps.size(); ++c) DecodeBlocks(c);
  std::vector<std::int32_t> intScratch;
  std::vector<float> floatScratch;
  for (std::size_t c = 0; c < m_comps.size(); ++c) {
    S_TileComponent& comp = *m_comps[c];
    // Goes from low to high, since each step takes the picture made by the one before as its low
    // band.
    for (std::size_t r = 1; r < comp.resolutions.size(); ++r) {
      const S_Resolution& res = comp.resolutions[r];
      S_PDF_JpxWaveletArea area{res.x0, res.y0, res.x1, res.y1, static_cast<std::size_t>(comp.x1 - comp.x0)};
      if (comp.coding->reversible) {
        PDF_JpxInverse53(comp.ints.data(), area, intScratch);
      } else {
        PDF_JpxInverse97(comp.floats.data(), area, floatScratch);
      }
    }
  }
  ComponentTransform();
  for (std::size_t c = 0; c < m_comps.size(); ++c) {
    S_TileComponent& comp = *m_comps[c];
    S_PDF_JpxPlane& plane = m_planes[c];
    plane.x0 = comp.x0;
    plane.y0 = comp.y0;
    plane.x1 = comp.x1;
    plane.y1 = comp.y1;
    const int precision = m_components[c].precision;
    const std::int32_t shift = std::int32_t{1} << (precision - 1);
    const std::int32_t top = static_cast<std::int32_t>((std::int64_t{1} << precision) - 1);
    if (comp.coding->reversible) {
      plane.samples = std::move(comp.ints);
    } else {
      plane.samples.resize(comp.floats.size());
      for (std::size_t i = 0; i < comp.floats.size(); ++i) {
        // Float to integer conversion is defined only for values that fit, so NaN becomes 0 and
        // the rest is limited first.
        const float v = std::isnan(comp.floats[i]) ? 0.0f : std::clamp(comp.floats[i], -1e9f, 1e9f);
        plane.samples[i] = static_cast<std::int32_t>(std::lrint(v));
      }
      std::vector<float>().swap(comp.floats);
    }
    // Unsigned samples were centred on zero; signed ones are given unsigned the same way.
    for (std::int32_t& v : plane.samples)
      v = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + shift, 0, top));
  }
}

void C_PDF_JpxTile::ComponentTransform() {
  if (!m_params.mct || m_comps.size() < 3) return;
  S_TileComponent& c0 = *m_comps[0];
  S_TileComponent& c1 = *m_comps[1];
  S_TileComponent& c2 = *m_comps[2];
  // The loops below use the first component's count to index all three arrays, so the areas must
  // match exactly.
  const bool sameSize = c0.x0 == c1.x0 && c0.x0 == c2.x0 && c0.x1 == c1.x1 && c0.x1 == c2.x1 && c0.y0 == c1.y0 &&
                        c0.y0 == c2.y0 && c0.y1 == c1.y1 && c0.y1 == c2.y1;
  if (!sameSize) PDF_JpxFail("component transform over components of different sizes");
  const bool reversible = c0.coding->reversible;
  if (c1.coding->reversible != reversible || c2.coding->reversible != reversible) {
    PDF_JpxFail("component transform over mixed filters");
  }
  if (reversible) {
    // Values are held to 31 bits by the wavelet step, so these sums fit.
    for (std::size_t i = 0; i < c0.ints.size(); ++i) {
      const std::int64_t y = c0.ints[i], cb = c1.ints[i], cr = c2.ints[i];
      // The shift must round down for negative sums too, or the transform would not be lossless.
      // With y = 100, cb = 10, cr = -5: g = 100 - (5 >> 2) = 99, and the outputs are 94, 99 and
      // 109.
      const std::int64_t g = y - ((cb + cr) >> 2);
      c0.ints[i] = PDF_JpxHeld(cr + g);
      c1.ints[i] = PDF_JpxHeld(g);
      c2.ints[i] = PDF_JpxHeld(cb + g);
    }
  } else {
    for (std::size_t i = 0; i < c0.floats.size(); ++i) {
      const float y = c0.floats[i], cb = c1.floats[i], cr = c2.floats[i];
      c0.floats[i] = y + 1.402f * cr;
      c1.floats[i] = y - 0.34413f * cb - 0.71414f * cr;
      c2.floats[i] = y + 1.772f * cb;
    }
  }
}

void C_PDF_JpxTile::DecodeBlocks(std::size_t c) {
  S_TileComponent& comp = *m_comps[c];
  const int roi = m_params.roiShift[c];
  C_PDF_JpxBlockDecoder decoder;
  const std::size_t stride = static_cast<std::size_t>(comp.x1 - comp.x0);
  const int style = comp.coding->blockStyle;
  for (std::size_t r = 0; r < comp.resolutions.size(); ++r) {
    S_Resolution& res = comp.resolutions[r];
    for (S_Precinct& precinct : res.precincts) {
      for (int b = 0; b < res.bandCount; ++b) {
        const S_Band& band = res.bands[static_cast<std::size_t>(b)];
        for (S_CodeBlock& block : precinct.bands[static_cast<std::size_t>(b)].blocks) {
          // Blocks without passes keep the zeros that Build put in the array.
          if (block.passes == 0) continue;
          std::size_t offset = 0;
          // Offsets can be set only now, as the lengths were still growing while packets came in.
          for (S_PDF_JpxSegment& segment : block.segments) {
            segment.offset = offset;
            offset += segment.length;
          }
          // Planes that are really coded: with 9 in the band, no shift and 3 missing, 6 are left.
          // None left means all coefficients are zero.
          const int planes = band.planes + roi - block.zeroPlanes;
          if (planes <= 0) continue;
          const int width = static_cast<int>(block.x1 - block.x0);
          const int height = static_cast<int>(block.y1 - block.y0);
          decoder.Decode(block.data, block.segments, width, height, band.type, style, planes);
          const std::int32_t* values = decoder.Values();
          // From band coordinates to the array: relative to the band's corner, then moved to the
          // band's place beside or below the lower resolution.
          const std::size_t px = static_cast<std::size_t>(block.x0 - band.x0 + band.planeX);
          const std::size_t py = static_cast<std::size_t>(block.y0 - band.y0 + band.planeY);
          // Values carry a fraction bit, so the limit 2^roi is doubled. With roi 4 the limit is
          // 32: a value of 160 is shifted down to 10, which stands for 5, while 20 is left as it
          // is.
          const std::int32_t roiFloor = roi > 0 ? std::int32_t{1} << (roi + 1) : 0;
          for (int y = 0; y < height; ++y) {
            const std::size_t rowStart = (py + static_cast<std::size_t>(y)) * stride + px;
            for (int x = 0; x < width; ++x) {
              std::int32_t v = values[static_cast<std::size_t>(y * width + x)];
              if (roi > 0) {
                // Region-of-interest coefficients were scaled above all others.
                const std::int32_t magnitude = v < 0 ? -v : v;
                if (magnitude >= roiFloor) v = v < 0 ? -(magnitude >> roi) : magnitude >> roi;
              }
              if (comp.coding->reversible) {
                // Drops the fraction bit towards zero, so 11 and -11 give 5 and -5. The float path
                // keeps it: 11 with step 2 gives 11.0.
                comp.ints[rowStart + static_cast<std::size_t>(x)] = v / 2;
              } else {
                comp.floats[rowStart + static_cast<std::size_t>(x)] = static_cast<float>(v) * band.step * 0.5f;
              }
            }
          }
          // The swap gives the memory back at once, which clear would not do, so compressed bytes
          // and later stages need not be held together.
          std::vector<std::uint8_t>().swap(block.data);
        }
      }
    }
  }
}
