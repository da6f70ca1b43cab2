#pragma once
// The entry points of the recogniser module (libquorbis_ocr.so), which
// OcrLoader.cpp loads when the first page is recognised. Each returns 0 or
// an OcrError value.

#include "platform/ocr/OcrEngine.h"

#include <vector>

#define QUORBIS_OCR_EXPORT __attribute__((visibility("default")))

extern "C" {
using QuorbisOcrStartFn = int (*)();
using QuorbisOcrStartedFn = int (*)();
using QuorbisOcrRecogniseFn = int (*)(const platform::ocr::Image* image, std::vector<platform::ocr::Letter>* letters);
}

namespace platform::ocr {
inline constexpr char kOcrModuleName[] = "libquorbis_ocr.so";
}  // namespace platform::ocr
