/*
 * Turns a page's graphics and image cells into pictures or shapes in the RTF body.
 * WritePagePictureStep works out the geometry, has the renderer draw the page, and passes on
 * either the bitmap or the path records which that drawing added. Image cells go from ImageOfCell,
 * which finds and decodes the object, to the picture writer. The vector-export switch is global
 * state, held on only while a page is drawn. Most failures here yield an empty image instead of an
 * error.
 */
#include "engine/rtf/RTFPagePicture.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/layout/TextLine.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFImageBitmap.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFResourceRecords.h"
#include "engine/render/PDFResources.h"
#include "platform/gdiplus/Bitmap.h"

#include <algorithm>

namespace {

// Puts the vector-export switch back however the drawing ends.
class S_VectorExportScope {
 public:
  // The destructor also runs when DrawPage throws, so a failed page cannot leave the export on for
  // later drawings. It sets the switch to false, not to its earlier value, so these scopes must
  // not be nested.
  explicit S_VectorExportScope(bool on) { g_bVectorGraphicsExport = on; }
  S_VectorExportScope(const S_VectorExportScope&) = delete;
  S_VectorExportScope& operator=(const S_VectorExportScope&) = delete;
  ~S_VectorExportScope() { g_bVectorGraphicsExport = false; }
};

}  // namespace

platform::Image DrawPagePicture(C_PDF_Renderer& renderer, int pageNumber, const S_RTFPagePictureGeometry& geometry) {
  platform::Image image;
  // A geometry made from a page without a valid size has zero width and height and stops here,
  // before a bitmap is made.
  if (geometry.width < 1 || geometry.height < 1 || geometry.width > platform::gdiplus::Bitmap::kMaxSide ||
      geometry.height > platform::gdiplus::Bitmap::kMaxSide) {
    return image;
  }
  platform::gdiplus::Bitmap bitmap(geometry.width, geometry.height);
  if (bitmap.Status()) {
    return image;
  }
  // 22.5 twips per pixel is 1440 / 64, matching the 64 dots per inch. The page size goes in
  // unscaled, height before width, and the scale that makes it fill the bitmap is a separate
  // argument.
  renderer.DrawPage(pageNumber, true, &bitmap, 64.0, 22.5, geometry.pageHeight * kRTFPixelsPerPoint,
                    geometry.pageWidth * kRTFPixelsPerPoint, geometry.scale, true, true, false);
  // FromBuffer returns true on failure; the image is then reset so that callers see an empty one.
  if (platform::Image::FromBuffer(bitmap.Scan0(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), image)) {
    image = platform::Image();
  }
  return image;
}

// New records are at the front of the list. With before = 3 and five records now, the first two
// are copied and reversed, so the older of them comes first. A list that did not grow gives an
// empty result.
std::vector<S_PDF_PathSegment> AddedPathSegments(const std::deque<S_PDF_PathSegment>& list, size_t before) {
  const size_t added = list.size() > before ? list.size() - before : 0;
  std::vector<S_PDF_PathSegment> segments(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(added));
  std::reverse(segments.begin(), segments.end());
  return segments;
}

void WritePagePictureStep(C_PDF_Renderer& renderer, const C_PDF_PageSource& page, int pageNumber,
                          C_RTFPictureWriter& pictures, C_RTFVectorShapeWriter& shapes) {
  const S_RTFPagePictureGeometry geometry = RTFPagePictureGeometry(
      page.width, page.height, page.rotate, g_conversionSettings.MarginLeft, g_conversionSettings.MarginTop);
  const bool vector = g_conversionSettings.VectorGraphicsToRTF == 1;
  // The export list keeps every drawing's records; this drawing's are the newest.
  const size_t before = renderer.Marks(pageNumber).pathSegments.size();
  platform::Image picture;
  {
    // The inner block ends the export before anything is written. In vector mode the page is still
    // drawn, because drawing it is what fills the export list; the bitmap itself is then not used.
    S_VectorExportScope scope(vector);
    picture = DrawPagePicture(renderer, pageNumber, geometry);
  }
  if (!vector) {
    pictures.WritePagePicture(geometry, std::move(picture));
    return;
  }
  std::vector<S_PDF_PathSegment> segments = AddedPathSegments(renderer.Marks(pageNumber).pathSegments, before);
  shapes.WriteVectorShapes(segments);
  pictures.SkipPicture();
}

platform::Image ImageOfCell(const CTextLine& cell, const C_PDF_Resources* resources) {
  platform::Image image;
  const C_PDF_XObject* object = nullptr;
  // A cell with a name is looked up only by that name: if resources is null the result is empty,
  // and the cell's own object is not tried instead.
  if (cell.m_hasObjectName && !cell.m_objectName.empty()) {
    if (resources != nullptr) {
      object = resources->FindXObject(cell.m_objectName);
    }
  } else {
    object = cell.m_object;
  }
  // An object without any subtype is accepted as a possible image; one with a subtype other than
  // image, such as a form, is refused.
  if (object == nullptr || (!object->IsImage() && !object->subtype.empty())) {
    return image;
  }
  const std::unique_ptr<C_PDF_ImageBitmap> bitmap = object->CreateBitmap(false, cell.m_colour);
  if (!bitmap) {
    return image;
  }
  platform::gdiplus::Bitmap& b = bitmap->Bitmap();
  // The stride is counted in pixels of four bytes, while FromBuffer takes bytes, hence the factor
  // 4.
  if (platform::Image::FromBuffer(reinterpret_cast<const uint8_t*>(bitmap->Pixels()), b.Width(), b.Height(),
                                  static_cast<std::ptrdiff_t>(bitmap->StridePixels()) * 4, image)) {
    image = platform::Image();
  }
  return image;
}

// An empty image is passed on as well, so the cell still gets its shape and the picture numbers
// still advance.
void WriteImageCell(C_RTFPictureWriter& pictures, const CTextLine& cell, const C_PDF_Resources* resources) {
  const S_RTFPictureBox box{cell.m_left, cell.m_top, cell.m_penX, cell.m_bottom};
  pictures.WriteImagePicture(box, g_conversionSettings.MarginLeft, g_conversionSettings.MarginTop, cell.m_orientation,
                             ImageOfCell(cell, resources));
}

// The height is the page's own, not exchanged with the width for a rotated page as
// RTFPagePictureGeometry does.
S_ColumnPage ColumnPageOf(const C_PDF_Renderer& renderer, const C_PDF_PageSource& page, int pageNumber) {
  return S_ColumnPage{renderer.Marks(pageNumber).rules, static_cast<double>(page.height)};
}
