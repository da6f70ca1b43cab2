#pragma once

#include "platform/ocr/OcrEngine.h"

#include <vector>

// The letters of one recognised page and the resolution it was drawn at.
struct S_OCR_PageLetters {
  std::vector<platform::ocr::Letter> letters;  // reading order, pixels of the drawing
  double dpi = 300.0;                          // 300 x the drawing's factor
  int widthPx = 0;
  int heightPx = 0;
};

// One recognised character in page points from the top left: x the left
// edge, baseline the bottom of its box, width its advance. A space marked
// before a letter comes as a character of its own at the letter's place.
struct S_OCR_Char {
  char32_t character = 0;
  double x = 0;
  double baseline = 0;
  double width = 0;
  int sizePoints = 0;  // the letter's height in points (1 to 255)
  uint8_t style = 0;   // the two style marks of the letter
};

// Where recognised letters become the layout's characters. The page layout
// implements it: it collects the characters as it collects drawn glyphs,
// splitting items where its text grid finds a gap above, and replaces the
// page's text items by the recognised ones.
class I_OCR_LetterSink {
 public:
  virtual ~I_OCR_LetterSink() = default;
  // page's letters, in order, with the slope estimated from their baselines
  // (0 when none could be measured).
  virtual void TakeLetters(const S_OCR_PageLetters& page, double skew) = 0;
};

// The characters of page in points: position x 72 / dpi, the width widened
// by 26/24 (recognised boxes are tight; the layout measures advances).
[[nodiscard]] std::vector<S_OCR_Char> OcrCharsInPoints(const S_OCR_PageLetters& page);

// The page's slope (points of baseline per point of x) from the runs of
// letters on one baseline: a letter within 2 points of the last accepted
// one joins the run's least-squares fit, one 2 to 6 points off is skipped,
// one farther ends the run. Runs of more than 50 letters with a usable fit
// count, at most five; the result is their mean slope, 0 when none counts.
[[nodiscard]] double EstimateSkew(const S_OCR_PageLetters& page);

// A run for the layout's text grid: left and baseline in whole points and
// the width in whole points with 1.5 points of slack.
struct S_OCR_GridRun {
  int left = 0;
  int baseline = 0;
  int width = 0;
};
[[nodiscard]] S_OCR_GridRun OcrGridRun(const platform::ocr::Letter& letter, double dpi);
