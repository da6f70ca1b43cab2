#include "platform/ocr/OcrEngine.h"
#include "platform/ocr/OcrImage.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::ocr::Engine;
using platform::ocr::Image;
using platform::ocr::ImageFrom32Bit;
using platform::ocr::Letter;
using platform::ocr::OcrError;

constexpr int kDpi = 300;

// The drawing library keeps its fonts for the process; they are let go at
// the end so the leak checker sees only what the tests leave.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
[[maybe_unused]] const ::testing::Environment* const g_fontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

// Lines of text drawn black on white at 300 dots per inch, 14 points high,
// onto 32-bit rows with padding past each row.
struct S_Drawn {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;
};

S_Drawn DrawLines(const std::vector<std::string>& lines, int widthPx = 1800, int heightPx = 600) {
  S_Drawn d;
  d.width = widthPx;
  d.height = heightPx;
  d.stride = widthPx * 4 + 64;
  d.pixels.assign(static_cast<size_t>(d.stride) * static_cast<size_t>(heightPx), 0);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(d.pixels.data(), CAIRO_FORMAT_ARGB32, widthPx, heightPx, d.stride);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14.0 * kDpi / 72.0);
  for (size_t n = 0; n < lines.size(); ++n) {
    cairo_move_to(cr, 100, 150 + 120 * static_cast<double>(n));
    cairo_show_text(cr, lines[n].c_str());
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return d;
}

// The letters as text: a space where one is marked, a line break where a
// letter starts a new line (its top below the last letter's bottom).
std::string Text(const std::vector<Letter>& letters) {
  std::string out;
  int lastBottom = -1;
  for (const Letter& l : letters) {
    if (lastBottom >= 0 && l.top > lastBottom) {
      out += '\n';
    } else if (l.spaceBefore) {
      out += ' ';
    }
    out += l.character < 0x80 ? static_cast<char>(l.character) : '?';
    lastBottom = l.top + l.height;
  }
  return out;
}

Image Convert(const S_Drawn& d) {
  Image image;
  EXPECT_FALSE(ImageFrom32Bit(d.pixels.data(), d.width, d.height, d.stride, kDpi, image));
  return image;
}

TEST(OcrEngine, RecognisesDrawnLinesInReadingOrderWithBoxesAndHeights) {
  ASSERT_FALSE(Engine::Start());
  const std::vector<std::string> lines = {"Delivery note for the harbour office", "Seven crates of apples"};
  const S_Drawn drawn = DrawLines(lines);
  std::vector<Letter> letters;
  ASSERT_FALSE(Engine::Recognise(Convert(drawn), letters));
  EXPECT_EQ(Text(letters), lines[0] + "\n" + lines[1]);

  for (const Letter& l : letters) {
    EXPECT_GE(l.left, 90);
    EXPECT_LT(l.left + l.width, drawn.width);
    EXPECT_GT(l.width, 0);
    EXPECT_GT(l.height, 0);
    // A 14-point line measures about 14 to 20 points from ascender to descender.
    EXPECT_GE(l.heightPoints, 10);
    EXPECT_LE(l.heightPoints, 24);
    EXPECT_EQ(l.style, 0) << "the line recogniser tells no style";
  }
  // Letters of the first line sit on its baseline (y 150), left to right.
  EXPECT_NEAR(letters[0].top + letters[0].height, 150, 6);
  EXPECT_LT(letters[0].left, letters[1].left);
  EXPECT_FALSE(letters[0].spaceBefore);
}

TEST(OcrEngine, StartsOncePerProcess) {
  EXPECT_FALSE(Engine::Start());
  EXPECT_FALSE(Engine::Start());
  EXPECT_TRUE(Engine::Started());
}

// The OpenMP thread limit of the process, as the loaded runtime holds it; 0
// when no OpenMP runtime is loaded.
int OpenMpThreadLimit() {
  void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (runtime == nullptr) {
    return 0;
  }
  using LimitFn = int (*)();
  const auto limit = reinterpret_cast<LimitFn>(::dlsym(runtime, "omp_get_thread_limit"));
  const int value = limit != nullptr ? limit() : 0;
  ::dlclose(runtime);
  return value;
}

// Several engine processes run side by side: each recognises on one thread,
// whatever the environment of the program that started it, and programs it
// starts later see that environment unchanged. Each case runs in a fresh
// process, where the module is not loaded yet.
TEST(OcrEngine, RecognisesOnOneThreadWhateverTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* environment : std::initializer_list<const char*>{"8", "", nullptr}) {
    const std::string shown = environment == nullptr ? "unset" : environment;
    EXPECT_EXIT(
        {
          if (environment == nullptr) {
            ::unsetenv("OMP_THREAD_LIMIT");
          } else {
            ::setenv("OMP_THREAD_LIMIT", environment, 1);
          }
          const bool started = !Engine::Start();
          const char* after = std::getenv("OMP_THREAD_LIMIT");
          std::fprintf(stderr, "started %d limit %d environment %s\n", started ? 1 : 0, OpenMpThreadLimit(),
                       after == nullptr ? "unset" : after);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "started 1 limit 1 environment " + shown + "\n")
        << shown;
  }
}

TEST(OcrEngine, BlankImageGivesNoLetters) {
  ASSERT_FALSE(Engine::Start());
  std::vector<Letter> letters(3);
  ASSERT_FALSE(Engine::Recognise(Convert(DrawLines({}, 400, 300)), letters));
  EXPECT_TRUE(letters.empty());
}

TEST(OcrEngine, DamagedImagesAreRefusedClearly) {
  ASSERT_FALSE(Engine::Start());
  auto image = [](int w, int h, int dpi, size_t bytes) {
    Image i;
    i.width = w;
    i.height = h;
    i.xDpi = i.yDpi = dpi;
    i.pixels.assign(bytes, 255);
    return i;
  };
  const struct {
    const char* what;
    Image image;
  } cases[] = {
      {"empty", image(0, 0, 300, 0)},
      {"no rows", image(10, 0, 300, 0)},
      {"negative width", image(-4, 10, 300, 0)},
      {"pixels short of the rows", image(10, 10, 300, 10 * 10 * 3 - 1)},
      {"pixels past the rows", image(10, 10, 300, 10 * 10 * 3 + 3)},
      {"padded rows", image(10, 10, 300, 12 * 10 * 3)},
      {"no resolution", image(10, 10, 0, 10 * 10 * 3)},
      {"side beyond the limit", image(40000, 1, 300, 40000 * 3)},
  };
  for (const auto& c : cases) {
    std::vector<Letter> letters(1);
    const std::error_code ec = Engine::Recognise(c.image, letters);
    EXPECT_EQ(ec, platform::ocr::MakeError(OcrError::bad_image)) << c.what;
    EXPECT_TRUE(letters.empty()) << c.what;
    EXPECT_NE(ec.message().find("damaged or empty"), std::string::npos) << c.what;
  }
}

TEST(OcrImage, ConvertsRowsWithoutReadingPastThem) {
  // Two rows of two pixels, the second row ending the buffer exactly: the
  // padding of the first row is never copied, nothing past the last is read.
  const int stride = 12;
  auto buffer = std::make_unique<uint8_t[]>(stride + 8);
  const uint8_t rows[] = {
      1, 2, 3, 255, 4, 5, 6, 255, 0xEE, 0xEE, 0xEE, 0xEE,  // row 0 and its padding
      7, 8, 9, 255, 0, 0, 0, 0,                            // row 1: opaque, then transparent
  };
  std::memcpy(buffer.get(), rows, sizeof rows);
  Image image;
  ASSERT_FALSE(ImageFrom32Bit(buffer.get(), 2, 2, stride, 150, image));
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.xDpi, 150);
  EXPECT_EQ(image.yDpi, 150);
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 255, 255};
  EXPECT_EQ(image.pixels, expected);
}

TEST(OcrImage, HalfTransparentPixelsLieOverWhite) {
  const uint8_t pixel[] = {0, 0, 0, 128};
  Image image;
  ASSERT_FALSE(ImageFrom32Bit(pixel, 1, 1, 4, 300, image));
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{127, 127, 127}));
}

TEST(OcrImage, RefusesRowsThatDoNotFit) {
  const uint8_t pixels[16] = {};
  Image image;
  EXPECT_EQ(ImageFrom32Bit(pixels, 2, 2, 7, 300, image), platform::ocr::MakeError(OcrError::bad_image));
  EXPECT_EQ(ImageFrom32Bit(nullptr, 2, 2, 8, 300, image), platform::ocr::MakeError(OcrError::bad_image));
  EXPECT_EQ(ImageFrom32Bit(pixels, 0, 2, 8, 300, image), platform::ocr::MakeError(OcrError::bad_image));
  EXPECT_EQ(ImageFrom32Bit(pixels, 2, 2, 8, 0, image), platform::ocr::MakeError(OcrError::bad_image));
}

}  // namespace
