/*
 * Computes where pictures lie and writes each as an RTF shape with a hex-coded JPEG.
 * RTFPagePictureGeometry fixes the bitmap size, the crop and the shape's extent before the page is
 * drawn, and WritePagePicture later uses the same result. Both public write methods encode the
 * image, convert points to twips and end in WriteShape. The z-order and the picture counter
 * advance there even when no picture could be made; BeginPage resets only the z-order, so the
 * counter runs on through the document.
 */
#include "engine/rtf/RTFPictureWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kTwipsPerPixelRatio = kRTFPixelsPerPoint;

// Truncates toward zero; values a damaged page could push past int are held at its ends.
int Trunc(double value) {
  // Only NaN differs from itself. It has to be caught here, because clamp would let it through and
  // converting it to int is undefined.
  if (!(value == value)) {
    return 0;
  }
  constexpr double kMax = std::numeric_limits<int>::max();
  constexpr double kMin = std::numeric_limits<int>::min();
  return static_cast<int>(std::clamp(std::trunc(value), kMin, kMax));
}

}  // namespace

S_RTFPagePictureGeometry RTFPagePictureGeometry(double pageWidth, double pageHeight, int rotation, double leftMargin,
                                                double topMargin) {
  S_RTFPagePictureGeometry g;
  double w = pageWidth;
  double h = pageHeight;
  if (rotation % 180 != 0) {
    std::swap(w, h);
  }
  // Written as a negation so that NaN is refused along with zero and negative sides.
  if (!(w > 0.0) || !(h > 0.0)) {
    return g;
  }
  g.pageWidth = w;
  g.pageHeight = h;
  // The smaller ratio makes the longer side fill 1000 pixels. A 612 x 792 page gets a scale of
  // about 1.42 and a width of 772; rounding may leave the long side at 999.
  g.scale = std::min(1000.0 / (h * kTwipsPerPixelRatio), 1000.0 / (w * kTwipsPerPixelRatio));
  g.width = Trunc(w * kTwipsPerPixelRatio * g.scale);
  g.height = Trunc(h * kTwipsPerPixelRatio * g.scale);
  g.crop = leftMargin > 0.01 || topMargin > 0.01;
  if (g.crop) {
    // Margins are scaled like the page: 36 points at scale 1.42 crop 45 pixels.
    g.cropLeft = Trunc(g.scale * leftMargin * kTwipsPerPixelRatio);
    g.cropTop = Trunc(g.scale * topMargin * kTwipsPerPixelRatio);
  }
  // The inner Trunc cuts to whole points before the change to twips: 612 less a margin of 36.5 is
  // 575.5, so the shape is 575 points or 11500 twips wide.
  g.shapeRight = Trunc(static_cast<double>(Trunc(w - leftMargin)) * 20.0);
  g.shapeBottom = Trunc(static_cast<double>(Trunc(h - topMargin)) * 20.0);
  return g;
}

void C_RTFPictureWriter::WriteImagePicture(const S_RTFPictureBox& box, double leftMargin, double topMargin,
                                           int orientation, platform::Image image) {
  if (orientation == 2) {
    image.Rotate270();
  } else if (orientation == 3) {
    image.Flip();
  }
  std::vector<uint8_t> jpeg;
  // EncodeJpeg returns true on failure. Clearing the buffer makes WriteShape put the placeholder
  // text in the group.
  if (image.EncodeJpeg(kRTFPictureQuality, jpeg)) {
    jpeg.clear();
  }
  const int left = Trunc((box.left - leftMargin) * 20.0);
  // A picture at or above the margin is moved down to 1 twip. The bottom is counted from this top,
  // so the picture keeps its height.
  const int top = std::max(1, Trunc((box.top - topMargin) * 20.0));
  // The absolute width allows for a box whose sides are exchanged. With left 100, right 150.5 and
  // a margin of 36, left is 1280 and right is 1280 + 1010 = 2290. The sum is made in double, so it
  // cannot overflow int.
  const int right = Trunc(static_cast<double>(left) + Trunc(std::fabs(box.right - box.left) * 20.0));
  const int bottom = Trunc(static_cast<double>(top) + Trunc(std::fabs(box.bottom - box.top) * 20.0));
  WriteShape(left, top, right, bottom, jpeg, "NO PIC IN BASIC RUN (2)!!!");
}

void C_RTFPictureWriter::WritePagePicture(const S_RTFPagePictureGeometry& geometry, platform::Image image) {
  std::vector<uint8_t> jpeg;
  // True when no crop was needed or the crop succeeded, as Crop returns true on failure. After a
  // failed crop the image is not encoded, and the placeholder is written.
  const bool cropped =
      !geometry.crop || !image.Crop(geometry.cropLeft, geometry.cropTop, geometry.width, geometry.height);
  if (!cropped || image.EncodeJpeg(kRTFPictureQuality, jpeg)) {
    jpeg.clear();
  }
  WriteShape(0, 0, geometry.shapeRight, geometry.shapeBottom, jpeg, "NO PIC IN BASIC RUN (1)!!!");
}

void C_RTFPictureWriter::WriteShape(int left, int top, int right, int bottom, std::span<const uint8_t> jpeg,
                                    std::string_view noPicture) {
  // Two hex digits per byte plus room for the control words, so a large picture does not make the
  // body grow repeatedly.
  m_buffer.Reserve(2 * jpeg.size() + 512);
  m_buffer.Append("{\\shp");
  // Every picture lies behind the text ("\\shpfblwtxt1", as fBehindDocument
  // says): readers that follow the word would otherwise cover the page's
  // text with its own page picture.
  m_buffer.AppendFormat(
      "\n{\\*\\shpinst\\shpleft%d\\shptop%d\\shpright%d\\shpbottom%d\\shpwr3\\shpfblwtxt1\\shpz%d\\shplid%d",
      {left, top, right, bottom, m_zOrder, m_pictureCounter});
  m_buffer.Append(
      "\n{\\sp{\\sn shapeType}{\\sv 75}}\n{\\sp{\\sn fBehindDocument}{\\sv 1}}"
      "\n{\\sp{\\sn pib}{\\sv {\\pict\\jpegblip\n");
  if (jpeg.empty()) {
    m_buffer.Append(noPicture);
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(2 * jpeg.size(), '\0');
    for (size_t i = 0; i < jpeg.size(); ++i) {
      hex[2 * i] = kHex[jpeg[i] >> 4];
      hex[2 * i + 1] = kHex[jpeg[i] & 0x0F];
    }
    m_buffer.Append(hex);
  }
  // Closes, from the inside out, pict, sv, sp, shpinst and shp; this must change along with the
  // groups opened above.
  m_buffer.Append("}}}}}");
  ++m_zOrder;
  ++m_pictureCounter;
}
