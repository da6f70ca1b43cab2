#pragma once
// Bilevel fixtures for the fax and JBIG2 tests: PBM bitmaps (1 = black) and
// the fixtures of testdata/filters/ccitt.

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/reader/filters/tests/FilterTestSupport.h"

struct S_Bitmap {
  int width = 0;
  int height = 0;
  Bytes rows;  // height rows of ceil(width / 8) bytes, 1 = black, padding 0
  [[nodiscard]] int RowBytes() const { return (width + 7) / 8; }
};

inline Bytes ReadFaxFixture(const std::string& name) { return ReadFilterFixture("ccitt/" + name); }

// A raw PBM from testdata/filters (the path below it, e.g. "ccitt/page.pbm").
inline S_Bitmap ReadPbmFixture(const std::string& path) {
  const Bytes file = ReadFilterFixture(path);
  const std::string& name = path;
  std::size_t pos = 0;
  auto token = [&]() {
    std::string text;
    while (pos < file.size()) {
      const char c = static_cast<char>(file[pos]);
      if (c == '#') {
        while (pos < file.size() && file[pos] != '\n') ++pos;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        if (!text.empty()) break;
        ++pos;
      } else {
        text += c;
        ++pos;
      }
    }
    return text;
  };
  if (token() != "P4") throw std::runtime_error(name + " is not a raw PBM");
  S_Bitmap bitmap;
  bitmap.width = std::stoi(token());
  bitmap.height = std::stoi(token());
  ++pos;  // the single white space before the raster
  const std::size_t size = static_cast<std::size_t>(bitmap.RowBytes()) * static_cast<std::size_t>(bitmap.height);
  if (file.size() < pos + size) throw std::runtime_error(name + " is cut short");
  bitmap.rows.assign(file.begin() + static_cast<std::ptrdiff_t>(pos),
                     file.begin() + static_cast<std::ptrdiff_t>(pos + size));
  // Padding bits are 0 whatever the writer left there.
  if (bitmap.width % 8 != 0) {
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bitmap.width % 8));
    for (int r = 0; r < bitmap.height; ++r) {
      bitmap.rows[static_cast<std::size_t>((r + 1) * bitmap.RowBytes() - 1)] &= mask;
    }
  }
  return bitmap;
}

inline S_Bitmap ReadPbm(const std::string& name) { return ReadPbmFixture("ccitt/" + name); }
