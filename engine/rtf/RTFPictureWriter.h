#pragma once
// Pictures in the RTF body: images of object cells and the page picture,
// each a shape behind the text holding a JPEG ("\jpegblip").

#include "engine/rtf/RTFDocumentBuffer.h"
#include "platform/imaging/Image.h"

#include <cstdint>
#include <span>

// Where an image cell lies on the page, in points from the top-left corner.
struct S_RTFPictureBox {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;  // the cell's pen position after it
  double bottom = 0.0;
};

// Pixels per point of the page picture before its scale: 20 twips per point
// over 22.5 twips per pixel.
inline constexpr double kRTFPixelsPerPoint = 0.8889;

// The page picture's bitmap size and crop and the shape's extent.
struct S_RTFPagePictureGeometry {
  double pageWidth = 0.0;  // points, after the page's rotation
  double pageHeight = 0.0;
  double scale = 0.0;  // k: the longer side gets 1000 pixels
  int width = 0;       // bitmap pixels
  int height = 0;
  bool crop = false;  // a margin above 0.01 points crops the bitmap
  int cropLeft = 0;
  int cropTop = 0;
  int shapeRight = 0;  // twips
  int shapeBottom = 0;
};

// pageWidth, pageHeight in points as the page states them, rotation in
// degrees; margins in points. A side of 0 or less gives a zero-sized result.
[[nodiscard]] S_RTFPagePictureGeometry RTFPagePictureGeometry(double pageWidth, double pageHeight, int rotation,
                                                              double leftMargin, double topMargin);

class C_RTFPictureWriter {
 public:
  explicit C_RTFPictureWriter(C_RTFDocumentBuffer& buffer) : m_buffer(buffer) {}

  // Starts a page: its pictures stack from z-order -10000 upward.
  void BeginPage() { m_zOrder = -10000; }

  // Writes an image cell's picture: orientation 2 turns the image by 270
  // degrees, 3 flips it; encoded as JPEG of quality 100. An image that
  // cannot be encoded leaves "NO PIC IN BASIC RUN (2)!!!" in the group.
  void WriteImagePicture(const S_RTFPictureBox& box, double leftMargin, double topMargin, int orientation,
                         platform::Image image);

  // Writes the page picture of a drawn page (cropped by the geometry).
  // An image that cannot be encoded leaves "NO PIC IN BASIC RUN (1)!!!".
  void WritePagePicture(const S_RTFPagePictureGeometry& geometry, platform::Image image);

  // A page picture whose place went to the page's vector shapes still
  // counts: the numbers of the pictures after it stay the same.
  void SkipPicture() {
    ++m_zOrder;
    ++m_pictureCounter;
  }

  [[nodiscard]] int PictureCount() const { return m_pictureCounter; }
  [[nodiscard]] int ZOrder() const { return m_zOrder; }

 private:
  void WriteShape(int left, int top, int right, int bottom, std::span<const uint8_t> jpeg, std::string_view noPicture);

  C_RTFDocumentBuffer& m_buffer;
  int m_pictureCounter = 0;
  int m_zOrder = -10000;
};

// The quality every picture is encoded with.
inline constexpr int kRTFPictureQuality = 100;
