#pragma once

// How the colour code reads dictionary values: through the object reader
// when there is one; without a reader (values written in place, fuzzing) a
// reference reads as a missing value.

#include "engine/reader/PDFObjectReader.h"

#include <cstddef>
#include <vector>

[[nodiscard]] C_PDF_ResolvedView PDFColourView(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value);

// Reads the numbers of an array value into out. False, with out empty, when
// the value is no array or holds more than limit elements.
bool ReadPDFNumberArray(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* value, std::vector<double>& out,
                        size_t limit);
