// The recogniser itself, built as the module libquorbis_ocr.so that
// OcrLoader.cpp loads on first use: programs that never recognise a page do
// not load the engine and the libraries it pulls in. Its three entry points
// return the OcrError values (0 for success), so the errors keep the
// category of the program that loaded it.
#include "platform/ocr/OcrEngine.h"
#include "platform/ocr/OcrModule.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace platform::ocr {

namespace {

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char[], TextDeleter>;

struct S_State {
  std::mutex mutex;
  bool tried = false;
  int status = 0;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

S_State& State() {
  static S_State state;
  return state;
}

// A gray image of the blue-green-red rows: the engine reads gray anyway, and
// a byte per pixel is a third of what it would copy otherwise.
PixPtr GrayPix(const Image& image) {
  PixPtr pix(pixCreate(image.width, image.height, 8));
  if (!pix) {
    return pix;
  }
  pixSetResolution(pix.get(), image.xDpi, image.yDpi);
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  const uint8_t* from = image.pixels.data();
  for (int y = 0; y < image.height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
    for (int x = 0; x < image.width; ++x, from += 3) {
      const unsigned gray = (from[0] * 29u + from[1] * 150u + from[2] * 77u + 128u) >> 8;
      SET_DATA_BYTE(line, x, gray);
    }
  }
  return pix;
}

// The code points of one UTF-8 symbol (a ligature can give several); a
// broken sequence gives U+FFFD for its first byte.
std::vector<char32_t> CodePoints(std::string_view text) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t extra = b < 0x80 ? 0 : b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 4;
    char32_t c = extra == 0 ? b : static_cast<char32_t>(b & (0x3F >> extra));
    bool good = extra < 4 && i + extra < text.size();
    for (size_t k = 1; good && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!good) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

uint8_t PointsByte(double points) { return static_cast<uint8_t>(std::clamp(std::lround(points), 1L, 255L)); }

void ReadLetters(tesseract::TessBaseAPI& api, int yDpi, std::vector<Letter>& letters) {
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) {
    return;
  }
  constexpr auto kSymbol = tesseract::RIL_SYMBOL;
  int linePoints = 0;
  uint8_t wordStyle = 0;
  do {
    if (it->Empty(kSymbol)) {
      continue;
    }
    const bool lineStart = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
    const bool wordStart = it->IsAtBeginningOf(tesseract::RIL_WORD);
    if (lineStart || linePoints == 0) {
      int l = 0, t = 0, r = 0, b = 0;
      linePoints = it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b) ? PointsByte((b - t) * 72.0 / yDpi) : 0;
    }
    if (wordStart) {
      bool bold = false, italic = false, underlined = false, mono = false, serif = false, smallcaps = false;
      int pointSize = 0, fontId = 0;
      it->WordFontAttributes(&bold, &italic, &underlined, &mono, &serif, &smallcaps, &pointSize, &fontId);
      wordStyle = static_cast<uint8_t>((bold ? kStyleMarkA : 0) | (italic ? kStyleMarkB : 0));
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it->BoundingBox(kSymbol, &left, &top, &right, &bottom)) {
      continue;
    }
    TextPtr text(it->GetUTF8Text(kSymbol));
    if (!text) {
      continue;
    }
    const std::vector<char32_t> points = CodePoints(text.get());
    if (points.empty()) {
      continue;
    }
    // A symbol of several characters shares its box out evenly.
    const int count = static_cast<int>(points.size());
    const int width = right - left;
    for (int k = 0; k < count; ++k) {
      Letter letter;
      letter.left = left + width * k / count;
      letter.top = top;
      letter.width = width * (k + 1) / count - width * k / count;
      letter.height = bottom - top;
      letter.character = points[static_cast<size_t>(k)];
      letter.spaceBefore = k == 0 && wordStart && !lineStart;
      letter.style = wordStyle;
      letter.heightPoints = static_cast<uint8_t>(linePoints);
      letters.push_back(letter);
    }
  } while (it->Next(kSymbol));
}

int Start() {
  S_State& state = State();
  std::lock_guard lock(state.mutex);
  if (state.tried) {
    return state.status;
  }
  state.tried = true;
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    state.status = static_cast<int>(OcrError::engine_unavailable);
    return state.status;
  }
  // The engine chooses the page layout itself: columns and blocks of a
  // scanned page come back in reading order.
  api->SetPageSegMode(tesseract::PSM_AUTO);
  state.api = std::move(api);
  // The engine's shared data lives in a cache of the library's own, made
  // during Init: ending the engine from a handler registered now runs
  // before that cache goes at exit, so the engine never outlives it.
  std::atexit([] {
    S_State& s = State();
    std::lock_guard l(s.mutex);
    s.api.reset();
  });
  return 0;
}

bool Started() {
  S_State& state = State();
  std::lock_guard lock(state.mutex);
  return state.api != nullptr;
}

// The image was checked by the caller.
int Recognise(const Image& image, std::vector<Letter>& letters) {
  letters.clear();
  S_State& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.api) {
    return static_cast<int>(OcrError::engine_unavailable);
  }
  PixPtr pix = GrayPix(image);
  if (!pix) {
    return static_cast<int>(OcrError::bad_image);
  }
  tesseract::TessBaseAPI& api = *state.api;
  api.SetImage(pix.get());
  api.SetSourceResolution(image.yDpi);
  const int result = api.Recognize(nullptr);
  if (result != 0) {
    api.Clear();
    return static_cast<int>(OcrError::recognition_failed);
  }
  ReadLetters(api, image.yDpi, letters);
  api.Clear();
  return 0;
}

}  // namespace

}  // namespace platform::ocr

extern "C" {

QUORBIS_OCR_EXPORT int QuorbisOcrStart() { return platform::ocr::Start(); }

QUORBIS_OCR_EXPORT int QuorbisOcrStarted() { return platform::ocr::Started() ? 1 : 0; }

QUORBIS_OCR_EXPORT int QuorbisOcrRecognise(const platform::ocr::Image* image,
                                           std::vector<platform::ocr::Letter>* letters) {
  return platform::ocr::Recognise(*image, *letters);
}

}  // extern "C"
