#pragma once
// The run-length and mode codes of fax coding (one- and two-dimensional), read
// through lookup tables indexed by the next 12 or 13 bits.

#include <cstdint>

#include "engine/reader/filters/FaxBitReader.h"

enum class E_PDF_FaxMode : std::uint8_t {
  Bad,  // not a mode code (also an end-of-line or an extension code inside a row)
  Pass,
  Horizontal,
  Vertical,
};

struct S_PDF_FaxModeCode {
  E_PDF_FaxMode mode = E_PDF_FaxMode::Bad;
  int offset = 0;  // a1 - b1 of a vertical mode
};

// One colour's run: the sum of its make-up codes and its terminating code, or
// -1 for a code that is none of them. Runs are capped far above any row width.
int PDF_ReadFaxRun(C_PDF_FaxBitReader& bits, bool black);

// The next two-dimensional mode code, consumed unless it is Bad.
S_PDF_FaxModeCode PDF_ReadFaxMode(C_PDF_FaxBitReader& bits);
