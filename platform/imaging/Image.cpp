/*
 * Holds a picture as tightly packed 32-bit pixels and crops, turns, flips and encodes it as JPEG.
 * FromBuffer copies rows out of a caller's buffer and drops any padding, so the other methods can
 * find pixel (x, y) at y * width + x. Crop and Rotate270 build a new vector and then update the
 * dimensions with it, while Flip works in place. EncodeJpeg hands the pixels to libjpeg, whose
 * output grows a vector and whose fatal errors come back as a false result through a long jump.
 */
#include "platform/imaging/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include <jpeglib.h>

namespace platform {

std::error_code Image::FromBuffer(const uint8_t* pixels, int width, int height, std::ptrdiff_t stride, Image& out) {
  // The stride check also rejects negative strides, so bottom-up buffers are not accepted.
  if (pixels == nullptr || width < 1 || height < 1 || stride < static_cast<std::ptrdiff_t>(width) * 4) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  // The product is taken in 64 bits because two valid int sides can overflow an int.
  if (width > kMaxSide || height > kMaxSide || int64_t{width} * height > kMaxPixels) {
    return std::make_error_code(std::errc::file_too_large);
  }
  Image image;
  image.m_width = width;
  image.m_height = height;
  // Reading rows as uint32_t needs every row aligned, not just the first, so both the start
  // address and the stride must be multiples of 4. Other buffers go through memcpy, which has no
  // such need.
  if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) == 0 && stride % 4 == 0) {
    // Rows of whole pixels are appended as they are, not over zeros first.
    image.m_pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
      image.m_pixels.insert(image.m_pixels.end(), row, row + width);
    }
  } else {
    image.m_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
      std::memcpy(image.m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                  pixels + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
    }
  }
  // Assigned last, so a rejected buffer leaves out as it was.
  out = std::move(image);
  return {};
}

// Right and bottom are exclusive, and the box is first cut to the image. On a 100 by 50 image,
// Crop(-5, 10, 200, 30) keeps 100 by 20 pixels. A box with nothing left returns an error and
// changes nothing.
std::error_code Image::Crop(int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, m_width);
  bottom = std::min(bottom, m_height);
  if (left >= right || top >= bottom) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  const int width = right - left;
  const int height = bottom - top;
  std::vector<uint32_t> cropped(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint32_t* from =
        m_pixels.data() + static_cast<size_t>(y + top) * static_cast<size_t>(m_width) + static_cast<size_t>(left);
    std::copy(from, from + width, cropped.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  m_pixels = std::move(cropped);
  m_width = width;
  m_height = height;
  return {};
}

// A quarter turn clockwise: the top-left pixel ends up top right. In a 3 by 2 image, (0, 0) goes
// to column 1 of row 0, and since the new rows are 2 wide that is index 1.
void Image::Rotate270() {
  // Source (x, y) lands at (H - 1 - y, x) in a H-wide, W-high image.
  const size_t w = static_cast<size_t>(m_width);
  const size_t h = static_cast<size_t>(m_height);
  std::vector<uint32_t> turned(m_pixels.size());
  for (size_t y = 0; y < h; ++y) {
    const uint32_t* row = m_pixels.data() + y * w;
    const size_t column = h - 1 - y;
    for (size_t x = 0; x < w; ++x) {
      turned[x * h + column] = row[x];
    }
  }
  m_pixels = std::move(turned);
  std::swap(m_width, m_height);
}

void Image::Flip() {
  const auto w = static_cast<std::ptrdiff_t>(m_width);
  // Swaps rows from the outside in. With an odd height the middle row stays put, and an empty
  // image never enters the loop.
  for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(m_pixels.begin() + top * w, m_pixels.begin() + (top + 1) * w, m_pixels.begin() + bottom * w);
  }
}

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// It jumps back to EncodeRows, whose frame holds only plain values, so no
// destructor is skipped.
struct JpegErrorManager {
  // Must stay the first member: libjpeg hands back a pointer to base, which JpegErrorExit casts to
  // the whole struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

void JpegSilentMessage(j_common_ptr) {}

// Collects the encoder's output in a vector, grown in steps of kStep bytes.
struct VectorDestination {
  // First for the same reason as in JpegErrorManager, as info->dest is cast back to this struct.
  jpeg_destination_mgr base;
  std::vector<uint8_t>* out;
  static constexpr size_t kStep = 64 * 1024;

  static void Init(j_compress_ptr info) { Grow(info, 0); }
  static boolean Empty(j_compress_ptr info) {
    auto* self = reinterpret_cast<VectorDestination*>(info->dest);
    // libjpeg calls this when the buffer is full, so every byte of the vector counts as used.
    // After the first 65536 bytes, the vector grows to 131072 and writing resumes at offset 65536.
    Grow(info, self->out->size());
    return TRUE;
  }
  static void Term(j_compress_ptr info) {
    auto* self = reinterpret_cast<VectorDestination*>(info->dest);
    // Cuts off the unused tail: 131072 bytes with 60000 free become 71072.
    self->out->resize(self->out->size() - self->base.free_in_buffer);
  }
  static void Grow(j_compress_ptr info, size_t used) {
    auto* self = reinterpret_cast<VectorDestination*>(info->dest);
    self->out->resize(used + kStep);
    // Resizing may move the data, so the write pointer is taken afresh each time.
    self->base.next_output_byte = self->out->data() + used;
    self->base.free_in_buffer = kStep;
  }
};

// Fills out with the encoding, or returns false. The vector lives in the
// caller's frame, so a jump out of the encoder leaves it intact.
bool EncodeRows(const uint32_t* pixels, int width, int height, int quality, std::vector<uint8_t>& out) {
  jpeg_compress_struct info;
  JpegErrorManager errors;
  VectorDestination destination;
  // Fills in the default handlers, so the two replacements have to be set after it.
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegErrorExit;
  errors.base.output_message = JpegSilentMessage;
  // Returns 0 when first called and 1 after a jump from JpegErrorExit. It has to run before any
  // libjpeg call that can fail, or the jump would have no target.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  destination.base.init_destination = VectorDestination::Init;
  destination.base.empty_output_buffer = VectorDestination::Empty;
  destination.base.term_destination = VectorDestination::Term;
  destination.out = &out;
  info.dest = &destination.base;
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  // The four bytes of a pixel are read in memory order as blue, green, red and alpha; JPEG stores
  // no alpha.
  info.in_color_space = JCS_EXT_BGRA;
  // Chooses its settings from in_color_space, so that must be set already; quality and sampling
  // come after it or they would be overwritten.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // The defaults sample brightness 2 by 2 against 1 by 1 for colour, which halves the colour
  // resolution both ways. Setting 1 by 1 makes them equal.
  if (quality >= 90) {
    // Full-resolution colour keeps thin coloured lines of page pictures sharp.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which drives the loop and selects the row.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(
        const_cast<uint32_t*>(pixels + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(width)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes the remaining output and calls Term, so out has its final length only after this.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::error_code Image::EncodeJpeg(int quality, std::vector<uint8_t>& out) const {
  out.clear();
  if (m_pixels.empty()) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  // Quality is forced into 1 to 100, so 0 encodes as 1 and 150 as 100. After a failure out may
  // hold a partial file, so it is cleared again.
  if (!EncodeRows(m_pixels.data(), m_width, m_height, std::clamp(quality, 1, 100), out) || out.empty()) {
    out.clear();
    return std::make_error_code(std::errc::io_error);
  }
  return {};
}

}  // namespace platform
