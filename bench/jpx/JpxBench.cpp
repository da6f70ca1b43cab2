// Decodes JPEG 2000 files with the engine's decoder, one benchmark per file.
// The files are named in QUORBIS_JPX_BENCH_FILES (paths separated by ':');
// compare-with-opj.sh makes a set and times opj_decompress beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/reader/filters/JpxDecoder.h"

namespace {

// A path that cannot be opened gives an empty vector instead of an error, because the stream
// iterators are at their end at once; such a file still gets its benchmark.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DecodeFile(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  C_PDF_DecodeBuffer out;
  for (auto _ : state) {
    // One buffer serves every iteration and a new decoder is made for each, so the buffer is
    // emptied before it is filled again.
    out.Clear();
    if (C_PDF_JpxDecoder().Decode(data, out) != E_PDF_FilterStatus::Ok) {
      state.SkipWithError("the file does not decode");
      break;
    }
    benchmark::DoNotOptimize(out.Data());
  }
  // The rate counts decoded bytes, not bytes of the compressed file: the size of the last output
  // times the iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.Size()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* files = std::getenv("QUORBIS_JPX_BENCH_FILES");
  std::vector<std::vector<std::uint8_t>> contents;
  std::vector<std::string> names;
  if (files != nullptr) {
    std::istringstream list(files);
    std::string path;
    while (std::getline(list, path, ':')) {
      if (path.empty()) continue;
      // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
      // becomes the name.
      names.push_back(path.substr(path.find_last_of('/') + 1));
      contents.push_back(ReadFile(path));
    }
  }
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // The lambda refers to contents and runs only in RunSpecifiedBenchmarks, so the vector must
    // stay alive and unchanged until then.
    benchmark::RegisterBenchmark(("JpxDecode/" + names[i]).c_str(), [&contents, i](benchmark::State& state) {
      DecodeFile(state, contents[i]);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
