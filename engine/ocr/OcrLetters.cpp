/*
 * Scales recognised letters from pixels to page points by 72 / dpi, for use as characters, as text
 * grid runs and for measuring the page's slope. Nothing is kept between calls, and dpi must not be
 * zero. The slope is found by walking the letters in reading order, fitting a line to each run on
 * one baseline and averaging the fits that count.
 */
#include "engine/ocr/OcrLetters.h"

#include <cmath>

namespace {

// A least-squares fit of baseline against left edge.
struct S_Fit {
  int count = 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;

  void Add(double x, double y) {
    ++count;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  [[nodiscard]] double Denominator() const { return count * sxx - sx * sx; }
  // Denominator is zero when all letters share one left edge, so it is checked before the slope is
  // taken.
  [[nodiscard]] double Slope() const { return (count * sxy - sx * sy) / Denominator(); }
};

constexpr int kMinRunLetters = 50;
constexpr int kMaxRuns = 5;

}  // namespace

std::vector<S_OCR_Char> OcrCharsInPoints(const S_OCR_PageLetters& page) {
  std::vector<S_OCR_Char> out;
  out.reserve(page.letters.size() + page.letters.size() / 4);
  const double s = 72.0 / page.dpi;
  const double sw = s * 26.0 / 24.0;
  for (const platform::ocr::Letter& l : page.letters) {
    S_OCR_Char c;
    c.x = l.left * s;
    c.baseline = (static_cast<double>(l.top) + l.height) * s;
    c.width = l.width * sw;
    c.sizePoints = l.heightPoints;
    c.style = l.style;
    if (l.spaceBefore) {
      // Copied before the character is set, so the space also takes the letter's width, size and
      // style.
      S_OCR_Char space = c;
      space.character = U' ';
      out.push_back(space);
    }
    c.character = l.character;
    out.push_back(c);
  }
  return out;
}

double EstimateSkew(const S_OCR_PageLetters& page) {
  const double s = 72.0 / page.dpi;
  double sum = 0;
  int runs = 0;
  S_Fit fit;
  double last = 0;
  auto endRun = [&] {
    if (fit.count > kMinRunLetters && std::fabs(fit.Denominator()) > 0.001) {
      sum += fit.Slope();
      ++runs;
    }
    fit = S_Fit();
  };
  for (const platform::ocr::Letter& l : page.letters) {
    if (runs >= kMaxRuns) {
      break;
    }
    const double x = l.left * s;
    const double baseline = (static_cast<double>(l.top) + l.height) * s;
    if (fit.count == 0) {
      fit.Add(x, baseline);
      last = baseline;
      continue;
    }
    const double off = std::fabs(baseline - last);
    if (off < 2.0) {
      fit.Add(x, baseline);
      // Only accepted letters move last, so a tilted line can drift far from its start in steps
      // under 2 points.
      last = baseline;
    } else if (off >= 6.0) {
      endRun();  // the next letter starts a new run
    }
  }
  // No later letter ends the final run, so it is closed here.
  if (runs < kMaxRuns) {
    endRun();
  }
  return runs == 0 ? 0.0 : sum / runs;
}

S_OCR_GridRun OcrGridRun(const platform::ocr::Letter& letter, double dpi) {
  const double s = 72.0 / dpi;
  return {static_cast<int>(letter.left * s), static_cast<int>((static_cast<double>(letter.top) + letter.height) * s),
          static_cast<int>(letter.width * s + 1.5)};
}
