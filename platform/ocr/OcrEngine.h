#pragma once

#include "platform/ocr/OcrImage.h"

#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

namespace platform::ocr {

// One recognised letter; all positions in pixels of the image.
struct Letter {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  char32_t character = 0;
  bool spaceBefore = false;  // a space separates it from the letter before on its line
  // Two style marks of the letter (kStyleMarkA, kStyleMarkB); stay 0 where
  // the engine tells none, as the English line recogniser does.
  uint8_t style = 0;
  uint8_t heightPoints = 0;  // the height of the letter's line in points, 1 to 255
};

inline constexpr uint8_t kStyleMarkA = 0x02;
inline constexpr uint8_t kStyleMarkB = 0x80;

// The process's OCR engine. Started once (the first Start), kept for the
// life of the process; recognitions are taken one at a time.
class Engine {
 public:
  // Starts the engine once per process; later calls return the first
  // result. TESSDATA_PREFIX, when set, names the folder of the English data.
  static std::error_code Start();
  static bool Started();

  // Recognises image and returns its letters in reading order.
  static std::error_code Recognise(const Image& image, std::vector<Letter>& letters);
};

}  // namespace platform::ocr
