// Decodes the same JPEG pictures with the engine's decoder and with
// libjpeg-turbo (integer transform, plain replication of subsampled chroma,
// as the engine does), so the two can be compared per picture. The pictures
// are made here with libjpeg from a synthetic photo-like image; more files can
// be named in QUORBIS_DCT_BENCH_FILES (paths separated by ':').
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/reader/filters/DctDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Measures two JPEG decoders on identical input. Static initialisation loads the files named in
// the environment, then registers an Engine and a Libjpeg benchmark for each file and each
// built-in kind. Both get their bytes through Picture(), which encodes a built-in kind on first
// use and keeps it in the map behind Pictures(), so encoding falls outside the timed loops.
// Throughput on both sides is counted in decoded bytes, not JPEG bytes.
constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

struct S_Kind {
  bool grey;
  bool progressive;
  int hSampling;  // of the luminance, with chroma at 1x1
  int vSampling;
  // Passed to libjpeg's restart_in_rows: 0 writes no restart markers, 1 writes one after every row
  // of MCUs.
  int restartRows;
};

// Builds the pixels in memory, compresses them at quality 85 and returns a copy of the JPEG. The
// noise starts from a fixed seed, so a kind has the same pixels on every run.
Bytes Encode(const S_Kind& kind) {
  const int components = kind.grey ? 1 : 3;
  Bytes pixels(static_cast<std::size_t>(kWidth) * kHeight * components);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Takes four of the generator's upper bits and shifts them to the range -8 to 7.
      const int n = static_cast<int>((noise >> 16) & 15) - 8;
      const double wave = std::sin(x / 37.0) * std::cos(y / 23.0);
      for (int c = 0; c < components; ++c) {
        // The sum never falls below 128 - 90 - 8 = 30, but in the third component it can come
        // close to 288; & 255 then wraps it, so 280 becomes 24 and leaves a hard edge.
        const int v = static_cast<int>(128 + 90 * wave * (c + 1) / 3 + ((x * (c + 1) + y) & 63) + n) & 255;
        pixels[(static_cast<std::size_t>(y) * kWidth + x) * components + c] = static_cast<std::uint8_t>(v);
      }
    }
  }
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, libjpeg allocates the output with malloc and enlarges it as
  // needed. It belongs to the caller, and jpeg_destroy_compress does not release it, hence the
  // free() below.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = components;
  cinfo.in_color_space = kind.grey ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set already, and overwrites sampling factors, quality and scan
  // layout, so those settings must come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  if (!kind.grey) {
    // Only the luminance is changed; the chroma components keep their default of 1x1, so 2x2 here
    // gives 4:2:0 and 1x1 gives 4:4:4.
    cinfo.comp_info[0].h_samp_factor = kind.hSampling;
    cinfo.comp_info[0].v_samp_factor = kind.vSampling;
  }
  cinfo.restart_in_rows = kind.restartRows;
  if (kind.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

const std::map<std::string, S_Kind>& Kinds() {
  static const std::map<std::string, S_Kind> kinds = {
      {"baseline420", {false, false, 2, 2, 0}},   {"baseline444", {false, false, 1, 1, 0}},
      {"progressive420", {false, true, 2, 2, 0}}, {"restart420", {false, false, 2, 2, 1}},
      {"grey", {true, false, 1, 1, 0}},
  };
  return kinds;
}

std::map<std::string, Bytes>& Pictures() {
  static std::map<std::string, Bytes> pictures;
  return pictures;
}

// A name that is neither in the cache nor in Kinds() makes at() throw. The returned reference
// stays valid while other pictures are added, because std::map does not move its elements.
const Bytes& Picture(const std::string& name) {
  auto& cache = Pictures();
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, Encode(Kinds().at(name))).first;
  return it->second;
}

// The files named in QUORBIS_DCT_BENCH_FILES, read once, by name.
std::vector<std::string> NamedFiles() {
  std::vector<std::string> names;
  const char* list = std::getenv("QUORBIS_DCT_BENCH_FILES");
  if (list == nullptr) return names;
  std::stringstream paths(list);
  std::string path;
  while (std::getline(paths, path, ':')) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      continue;
    }
    // Stored under its path in the same map as the built-in pictures, so Picture() finds it there
    // and does not look for it in Kinds().
    Pictures()[path] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    names.push_back(path);
  }
  return names;
}

void BM_Engine(benchmark::State& state, const std::string& name) {
  const Bytes& jpeg = Picture(name);
  // The engine decodes into a buffer that lives for the process; one decode
  // first grows it to the picture's size, as the first image of a document does.
  C_PDF_DecodeBuffer out;
  (void)C_PDF_DctDecoder().Decode(jpeg, out);
  for (auto _ : state) {
    // Empties the buffer left by the previous decode, so each iteration starts from no output.
    out.Clear();
    if (C_PDF_DctDecoder().Decode(jpeg, out) != E_PDF_FilterStatus::Ok) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.Data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.Size()));
}

void BM_Libjpeg(benchmark::State& state, const std::string& name) {
  const Bytes& jpeg = Picture(name);
  Bytes out;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    // These two settings must stand between jpeg_read_header, which sets the defaults, and
    // jpeg_start_decompress, which acts on them.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
    // The output dimensions are final only after jpeg_start_decompress. From the second iteration
    // on the size is unchanged, so resize does not allocate.
    out.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.data() + cinfo.output_scanline * stride;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}

// The initialiser runs before main, so the benchmarks are registered by the time BENCHMARK_MAIN
// looks for them.
const bool kRegistered = [] {
  std::vector<std::string> names = NamedFiles();
  for (const auto& [name, kind] : Kinds()) names.push_back(name);
  for (const std::string& name : names) {
    benchmark::RegisterBenchmark(("Engine/" + name).c_str(), BM_Engine, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Libjpeg/" + name).c_str(), BM_Libjpeg, name)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
