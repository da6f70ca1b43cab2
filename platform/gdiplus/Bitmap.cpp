/*
 * Holds 32-bit pixels in its own or a caller's memory and lends them to cairo, which wants colours
 * premultiplied by alpha. Straight ARGB pixels are converted in place by BeginTarget and back by
 * the last EndTarget; for reading, SourceSurface makes a premultiplied copy only when some pixel
 * is not opaque. The surface it builds is cached, so code that alters pixels must call Changed().
 * A null m_scan0 marks a bitmap that could not be made, and the methods test it before touching
 * pixels.
 */
#include "platform/gdiplus/Bitmap.h"

#include "platform/gdiplus/CairoError.h"

#include <cstring>

namespace platform::gdiplus {

namespace {

// Scales each colour by alpha and rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
// 100. No channel can exceed alpha, which cairo relies on. At alpha 0 the colour is dropped
// altogether and cannot be recovered.
uint32_t Premultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) {
    return p;
  }
  if (a == 0) {
    return 0;
  }
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) | channel(p & 0xFF);
}

// The reverse is not exact: 100 at alpha 128 gives (25500 + 64) / 128 = 199, where Premultiply may
// have started from 200. Alpha 0 returns early, which also avoids a division by zero.
uint32_t Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255 || a == 0) {
    return p;
  }
  auto channel = [a](uint32_t c) {
    const uint32_t v = (c * 255 + a / 2) / a;
    // A channel larger than its alpha is not valid premultiplied data but can come from a caller's
    // memory; 200 at alpha 100 would give 510 and spill into the next channel.
    return v > 255 ? 255u : v;
  };
  return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) | channel(p & 0xFF);
}

// Replaces every pixel of the rows that wanted(pixel) picks by
// convert(pixel). Blocks of a fixed length are tested at once (the compiler
// vectorises the test); only a block holding a pixel to convert is walked.
template <typename Wanted, typename Convert>
void ConvertPixels(uint8_t* scan0, int stride, int width, int height, Wanted wanted, Convert convert) {
  constexpr int kBlock = 32;
  for (int y = 0; y < height; ++y) {
    // The offset is computed in ptrdiff_t because the largest height times its stride does not fit
    // an int.
    auto* row = reinterpret_cast<uint32_t*>(scan0 + static_cast<ptrdiff_t>(y) * stride);
    int x = 0;
    for (; x + kBlock <= width; x += kBlock) {
      unsigned any = 0;
      for (int k = 0; k < kBlock; ++k) {
        any |= wanted(row[x + k]) ? 1u : 0u;
      }
      if (any != 0) {
        for (int k = x; k < x + kBlock; ++k) {
          if (wanted(row[k])) {
            row[k] = convert(row[k]);
          }
        }
      }
    }
    // The pixels left after the last full block: at width 100 the blocks cover 0 to 95 and this
    // loop 96 to 99.
    for (; x < width; ++x) {
      if (wanted(row[x])) {
        row[x] = convert(row[x]);
      }
    }
  }
}

// Straight and premultiplied ARGB both map to ARGB32, which cairo reads as premultiplied, so
// straight pixels have to be converted before a surface is used. RGB24 ignores the top byte.
cairo_format_t CairoFormat(PixelFormat format) {
  return format == PixelFormat::Format32bppRGB ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

bool KnownFormat(PixelFormat format) {
  return format == PixelFormat::Format32bppARGB || format == PixelFormat::Format32bppPARGB ||
         format == PixelFormat::Format32bppRGB;
}

}  // namespace

// On failure the sizes stay 0 and m_status is set. Dividing the stride avoids overflow in width *
// 4 and also refuses negative strides: width 10 accepts a stride of 40, while 36 gives 9 and
// fails.
bool Bitmap::Init(int width, int height, int stride, PixelFormat format) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !KnownFormat(format) || stride % 4 != 0 ||
      stride / 4 < width) {
    m_status = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  m_width = width;
  m_height = height;
  m_stride = stride;
  m_format = format;
  return true;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) {
  // The width is checked before Init because width * 4 is computed for the call and must not
  // overflow.
  if (width <= 0 || width > kMaxSide || !Init(width, height, width * 4, format)) {
    m_status = std::make_error_code(std::errc::invalid_argument);
    return;
  }
  m_owned.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  m_scan0 = reinterpret_cast<uint8_t*>(m_owned.data());
}

Bitmap::Bitmap(int width, int height, int stride, PixelFormat format, uint8_t* scan0) {
  // Rows are accessed as uint32_t, so the memory must be aligned for it.
  if (scan0 == nullptr || reinterpret_cast<uintptr_t>(scan0) % alignof(uint32_t) != 0) {
    m_status = std::make_error_code(std::errc::invalid_argument);
    return;
  }
  if (Init(width, height, stride, format)) {
    m_scan0 = scan0;
  }
}

Bitmap::~Bitmap() = default;

ARGB Bitmap::GetPixel(int x, int y) const {
  if (m_scan0 == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) {
    return 0;
  }
  uint32_t p = Row(y)[x];
  if (m_format == PixelFormat::Format32bppRGB) {
    // The top byte of this format carries no alpha, so the pixel is reported as opaque whatever is
    // stored there.
    return p | 0xFF000000u;
  }
  // While a graphics object draws on it, an ARGB bitmap holds premultiplied pixels too.
  if (m_format == PixelFormat::Format32bppPARGB || m_targetCount > 0) {
    p = Unpremultiply(p);
  }
  return p;
}

std::error_code Bitmap::SetPixel(int x, int y, ARGB colour) {
  if (m_scan0 == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  const bool premultiplied = m_format == PixelFormat::Format32bppPARGB || m_targetCount > 0;
  Row(y)[x] = premultiplied ? Premultiply(colour) : colour;
  // The cached surface may rest on a copy that does not have the new pixel.
  Changed();
  return {};
}

std::error_code Bitmap::RotateFlip(RotateFlipType type) {
  const int code = static_cast<int>(type);
  if (code < 0 || code > 7) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  if (m_scan0 == nullptr) {
    return m_status;
  }
  // The target surface points at the present memory and has its size, so neither may change while
  // it is in use.
  if (m_targetCount > 0) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  // Code 5, for example, is 5 % 4 = 1 quarter turn followed by the flip.
  const int turns = code % 4;  // quarter turns clockwise, then a horizontal flip from 4 on
  const bool flipX = code >= 4;
  const int w = m_width, h = m_height;
  const bool swap = turns % 2 == 1;
  const int newW = swap ? h : w, newH = swap ? w : h;
  ZeroedPixels out(static_cast<size_t>(newW) * static_cast<size_t>(newH));
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = Row(y);
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      switch (turns) {
        case 1:
          // In a bitmap 3 wide and 2 high, the top left pixel (0, 0) moves to (1, 0), the top
          // right of the new 2 by 3 shape.
          nx = h - 1 - y;
          ny = x;
          break;
        case 2:
          nx = w - 1 - x;
          ny = h - 1 - y;
          break;
        case 3:
          nx = y;
          ny = w - 1 - x;
          break;
        default:
          break;
      }
      if (flipX) {
        // The flip follows the turn, so it mirrors within the new width.
        nx = newW - 1 - nx;
      }
      out[static_cast<size_t>(ny) * static_cast<size_t>(newW) + static_cast<size_t>(nx)] = row[x];
    }
  }
  if (swap) {
    // The caller's memory was laid out for the old shape.
    m_owned = std::move(out);
    // From here on the bitmap no longer uses a caller's memory. The cached surface may still point
    // at the old pixels until Changed() below drops it.
    m_scan0 = reinterpret_cast<uint8_t*>(m_owned.data());
    m_width = newW;
    m_height = newH;
    m_stride = newW * 4;
  } else {
    for (int y = 0; y < h; ++y) {
      // Copied row by row because the stride may be wider than the pixels; a caller's memory stays
      // in use and its padding is left alone.
      std::memcpy(Row(y), out.data() + static_cast<size_t>(y) * static_cast<size_t>(w), static_cast<size_t>(w) * 4);
    }
  }
  Changed();
  return {};
}

cairo_surface_t* Bitmap::SourceSurface() const {
  if (m_scan0 == nullptr) {
    return nullptr;
  }
  // Valid until Changed(), which also means that m_sourcePixels is never resized under a living
  // surface.
  if (m_source) {
    return m_source.get();
  }
  unsigned char* data = m_scan0;
  int stride = m_stride;
  if (m_format == PixelFormat::Format32bppARGB && m_targetCount == 0) {
    bool opaque = true;
    for (int y = 0; y < m_height && opaque; ++y) {
      const uint32_t* row = Row(y);
      for (int x = 0; x < m_width; ++x) {
        if ((row[x] >> 24) != 255) {
          opaque = false;
          break;
        }
      }
    }
    // Opaque pixels read the same either way: no copy needed.
    if (!opaque) {
      m_sourcePixels.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
      for (int y = 0; y < m_height; ++y) {
        const uint32_t* row = Row(y);
        uint32_t* out = m_sourcePixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_width);
        for (int x = 0; x < m_width; ++x) {
          out[x] = Premultiply(row[x]);
        }
      }
      data = reinterpret_cast<unsigned char*>(m_sourcePixels.data());
      stride = m_width * 4;
    }
  }
  // cairo does not copy the data, so the surface depends on m_scan0 or m_sourcePixels staying in
  // place.
  m_source.reset(cairo_image_surface_create_for_data(data, CairoFormat(m_format), m_width, m_height, stride));
  // cairo reports failure through an error surface rather than null; it is dropped so that callers
  // need only test for null.
  if (cairo_surface_status(m_source.get()) != CAIRO_STATUS_SUCCESS) {
    m_source.reset();
  }
  return m_source.get();
}

cairo_surface_t* Bitmap::BeginTarget() {
  if (m_scan0 == nullptr) {
    return nullptr;
  }
  // Only the first user converts the pixels; later ones share the same surface, and each needs its
  // own EndTarget.
  if (m_targetCount++ == 0) {
    // Dropped before the conversion, because the cached surface may read these same pixels
    // directly.
    Changed();
    if (m_format == PixelFormat::Format32bppARGB) {
      // Opaque and transparent black pixels, nearly all of a page, stay as
      // they are and are not stored: the untouched zero pages of a new
      // bitmap stay untouched until the drawing fills them.
      ConvertPixels(
          m_scan0, m_stride, m_width, m_height, [](uint32_t p) { return p != 0 && (p >> 24) != 255; }, Premultiply);
    }
    m_target.reset(cairo_image_surface_create_for_data(m_scan0, CairoFormat(m_format), m_width, m_height, m_stride));
  }
  return m_target.get();
}

void Bitmap::EndTarget() {
  // A call without a matching BeginTarget does nothing, and the pixels stay premultiplied while
  // another user remains.
  if (m_targetCount == 0 || --m_targetCount > 0) {
    return;
  }
  // Pending drawing must reach the memory before the pixels are converted back.
  cairo_surface_flush(m_target.get());
  m_target.reset();
  // A source surface made during the drawing took the pixels as premultiplied, which stops being
  // true below.
  Changed();
  if (m_format == PixelFormat::Format32bppARGB) {
    // Opaque and fully transparent pixels are the same either way.
    ConvertPixels(m_scan0, m_stride, m_width, m_height,
                  [](uint32_t p) { return (p >> 24) != 255 && (p >> 24) != 0; }, Unpremultiply);
  }
}

std::error_code Bitmap::SavePng(const std::string& path) const {
  if (m_scan0 == nullptr) {
    // The fallback makes sure that a bitmap without pixels never reports success.
    return m_status ? m_status : std::make_error_code(std::errc::invalid_argument);
  }
  cairo_surface_t* surface = SourceSurface();
  if (surface == nullptr) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  cairo_surface_flush(surface);
  // cairo's PNG writer turns premultiplied pixels back into straight alpha itself, so the source
  // surface is passed as it is.
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status == CAIRO_STATUS_WRITE_ERROR) {
    return std::make_error_code(std::errc::io_error);
  }
  return CairoError(status);
}

}  // namespace platform::gdiplus
