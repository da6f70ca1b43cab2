// The pdfmark file is outside input: any bytes merged into a small
// PostScript job must never crash, hang or grow it by more than they hold.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdfsettings/PdfmarkMerge.h"

namespace {

bool WriteAll(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/pdfmark-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ps =
      "%!PS\r\n%%Page: 1 1\r\nA\r\nLH\r\n(%%[Page: 1]%%) = \r\n%%Page: 2 2\r\nB\r\nLH\r\n(%%[Page: 2]%%) = \r\n";
  const std::string psPath = Folder() + "/job.ps";
  const std::string marksPath = Folder() + "/job.pdfmark";
  if (!WriteAll(psPath, ps.data(), ps.size()) || !WriteAll(marksPath, data, size)) return 0;
  (void)pdfsettings::MergeHyperlinkBookmarkIntoPSFile(psPath, marksPath);
  std::FILE* f = std::fopen(psPath.c_str(), "rb");
  if (!f) std::abort();
  std::fseek(f, 0, SEEK_END);
  const long grown = std::ftell(f) - static_cast<long>(ps.size());
  std::fclose(f);
  // Every page insertion adds its text and CR LF; at most two pages match
  // per block, so the growth is bounded by the input and a few line ends.
  if (grown < 0 || static_cast<size_t>(grown) > 2 * size + 2 * (size / 8 + 1)) std::abort();
  return 0;
}
