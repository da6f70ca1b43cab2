/*
 * Numbers the font records from 1 as they are constructed.
 */
#include "engine/reader/PDFFontRecord.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_nextFontSerial{0};
}  // namespace

C_PDF_Font::C_PDF_Font() : serial(++g_nextFontSerial) {}
C_PDF_Font::~C_PDF_Font() = default;
