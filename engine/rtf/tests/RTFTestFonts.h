#pragma once
// An output-font table for the tests, numbered from 2 as the resource manager numbers it.

#include "engine/rtf/RTFDocumentBuffer.h"

#include <vector>

struct RTFTestFonts {
  std::vector<S_PDF_OutputFont> entries;

  int Add(std::string face, double size, int colour, uint8_t style = 0) {
    S_PDF_OutputFont f;
    f.id = static_cast<int>(entries.size()) + 2;
    f.faceName = std::move(face);
    f.size = size;
    f.colour = colour;
    f.style = style;
    entries.push_back(f);
    return f.id;
  }
  [[nodiscard]] RTFFontLookup Lookup() const {
    return [this](int id) -> const S_PDF_OutputFont* {
      const int index = id - 2;
      return index >= 0 && index < static_cast<int>(entries.size()) ? &entries[static_cast<size_t>(index)] : nullptr;
    };
  }
};
