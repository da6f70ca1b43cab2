#include "engine/html/HtmlWriter.h"

#include "engine/settings/ConversionSettings.h"
#include "engine/settings/EngineParts.h"
#include "engine/html/HtmlEscape.h"
#include "engine/html/HtmlVectorScript.h"
#include "engine/layout/PageLayout.h"
#include "engine/ocr/OcrPage.h"
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFDocument.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFPageSource.h"
#include "engine/render/PDFCreator.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFImageBitmap.h"
#include "engine/render/PDFRenderer.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/render/PDFResources.h"
#include "engine/rtf/RTFPictureWriter.h"
#include "engine/text/TextWriter.h"
#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"
#include "platform/gdiplus/Bitmap.h"
#include "platform/gdiplus/Graphics.h"
#include "platform/imaging/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr int kPictureQuality = 100;
// The collection resolution the layout and the page pictures share.
constexpr double kPictureDpi = 64.0;
constexpr double kTwipsPerPixel = 22.5;
// Pixels per point at that resolution, as the page picture's size is figured.
constexpr double kPixelsPerPoint = 0.8889;

std::string Format(const char* format, auto... values) {
  char text[256];
  const int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1)));
}

// A position or size in points as the page writes it: finite and within
// what a browser lays out, whatever the file claimed.
double Css(double value) {
  if (!std::isfinite(value)) {
    return 0.0;
  }
  return std::clamp(value, -1.0e7, 1.0e7);
}

// The renderer's switches belong to one drawing: cleared whatever ends it.
class CDrawingSwitches {
 public:
  CDrawingSwitches(bool imagesToBackground, bool vectorExport) {
    g_bImagesToBackground = imagesToBackground;
    g_bVectorGraphicsExport = vectorExport;
  }
  ~CDrawingSwitches() {
    g_bImagesToBackground = false;
    g_bVectorGraphicsExport = false;
  }
  CDrawingSwitches(const CDrawingSwitches&) = delete;
  CDrawingSwitches& operator=(const CDrawingSwitches&) = delete;
};

// The layout's collected items come back after the analysis, however it ends.
class CRestoreFirstItem {
 public:
  explicit CRestoreFirstItem(CPageLayout* layout)
      : m_layout(layout), m_first(layout != nullptr ? layout->m_firstItem : nullptr) {}
  ~CRestoreFirstItem() {
    if (m_layout != nullptr) {
      m_layout->m_firstItem = m_first;
    }
  }
  CRestoreFirstItem(const CRestoreFirstItem&) = delete;
  CRestoreFirstItem& operator=(const CRestoreFirstItem&) = delete;

 private:
  CPageLayout* m_layout;
  CTextLine* m_first;
};

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

const C_PDF_XObject* CellImage(const CTextLine& cell, C_PDF_PageSource& source) {
  if (!cell.m_objectName.empty()) {
    if (source.resources == nullptr) {
      return nullptr;
    }
    return static_cast<const C_PDF_XObject*>(
        source.resources->Find(cell.m_objectName, C_PDF_Resources::E_Kind::XObject, false));
  }
  return cell.m_object;
}

}  // namespace

S_HtmlPicturesFolder HtmlPicturesFolder(const std::string& outputPath) {
  const size_t slash = outputPath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = outputPath.rfind('.');
  const size_t end = dot != std::string::npos && dot > nameStart ? dot : outputPath.size();
  S_HtmlPicturesFolder folder;
  folder.full = outputPath.substr(0, end) + "_files/";
  folder.relative = outputPath.substr(nameStart, end - nameStart) + "_files/";
  return folder;
}

std::string CHtmlWriter::DrawingLibraryPath() { return (platform::QuorbisDir() / kHtmlDrawingLibrary).string(); }

CHtmlWriter::CHtmlWriter(const std::string& outputPath, C_PDF_Creator* creator, C_PDF_Document* document,
                         C_PDF_Renderer* renderer, const IPageSelection* selection)
    : m_creator(creator), m_document(document), m_renderer(renderer), m_selection(selection) {
  g_bExcelMode = 0;
  m_head =
      "<html>\r\n<head><meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\">\r\n"
      "<style type=\"text/css\"><!--\r\n";
  m_body.reserve(1u << 20);
  m_body = "<body>\r\n";
  const S_HtmlPicturesFolder folder = HtmlPicturesFolder(outputPath);
  m_picturesFolder = folder.full;
  m_picturesPrefix = folder.relative;

  if (!platform::PathExists(DrawingLibraryPath())) {
    WriteEngineError(
        "A graphic library is missing. All shape information may be lost. You may need to re-install this "
        "application.");
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
  try {
    ConvertPages();
  } catch (...) {
    RemoveBesideFiles();
    ThrowInternalError(29, "Conversion error at page " + std::to_string(m_currentPage) + "\n");
  }

  m_head += "--></style>\r\n";
  if (m_vectorsWritten) {
    m_head += "<script type=\"text/javascript\" src=\"";
    AppendUrlPath(m_head, m_picturesPrefix + kHtmlDrawingLibrary);
    m_head += "\"></script>\r\n<script>var jg=new jsGraphics();</script>\r\n";
  }
  m_head += "</head>\r\n";
  m_body += "\r\n</body>\r\n</html>\r\n";
  try {
    Save(outputPath);
  } catch (...) {
    // Pictures without their page are no result.
    RemoveBesideFiles();
    throw;
  }
  if (m_folderCreated) {
    m_besideFiles.push_back(StripTrailingSlash(m_picturesFolder));
  }
}

// Encodes image as a JPEG file; a picture that cannot be made leaves no file.
void CHtmlWriter::SaveJpeg(const platform::Image& image, const std::string& name) {
  if (image.Empty()) {
    return;
  }
  // The pictures of pages with text only are plain paper, one like the
  // next: such a picture is encoded once and its bytes written again.
  const std::vector<uint32_t>& pixels = image.Pixels();
  const auto width = static_cast<size_t>(image.Width());
  bool plain = std::find_if_not(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(width),
                                [first = pixels[0]](uint32_t p) { return p == first; }) ==
               pixels.begin() + static_cast<std::ptrdiff_t>(width);
  // Every other row is then compared with the first, a byte comparison.
  for (size_t at = width; plain && at < pixels.size(); at += width) {
    plain = std::memcmp(pixels.data() + at, pixels.data(), width * sizeof(uint32_t)) == 0;
  }
  S_PlainJpeg& last = m_plainJpeg;
  if (!plain || last.bytes.empty() || last.width != image.Width() || last.height != image.Height() ||
      last.colour != pixels[0]) {
    std::vector<uint8_t> jpeg;
    if (image.EncodeJpeg(kPictureQuality, jpeg)) {
      return;
    }
    if (!plain) {
      SaveBeside(name, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
      return;
    }
    last = {image.Width(), image.Height(), pixels[0], std::move(jpeg)};
  }
  SaveBeside(name, std::string_view(reinterpret_cast<const char*>(last.bytes.data()), last.bytes.size()));
}

void CHtmlWriter::SaveBeside(const std::string& name, std::string_view bytes) {
  if (m_picturesHeld && !platform::ReplaceFileContentsIn(m_picturesHeld.get(), name, bytes)) {
    m_besideFiles.push_back(m_picturesFolder + name);
  }
}

void CHtmlWriter::RemoveBesideFiles() {
  for (const std::string& path : m_besideFiles) {
    ::unlink(path.c_str());
  }
  m_besideFiles.clear();
  if (m_folderCreated) {
    ::rmdir(StripTrailingSlash(m_picturesFolder).c_str());  // only when nothing else is in it
    m_folderCreated = false;
  }
}

void CHtmlWriter::Save(const std::string& outputPath) const {
  // The page appears under its name only when it is whole: a link planted
  // at the name is replaced, never written through.
  platform::PendingFile file;
  std::error_code ec = file.Open(outputPath);
  if (!ec) {
    (void)file.Write(m_head);
    ec = file.Write(m_body);
  }
  if (!ec) {
    ec = file.Commit();
  }
  if (ec) {
    WriteEngineError(
        "Error:MSG_DOCUMENT_CANT_SAVE=Converted Document Could Not be Saved - Check Disk Writting Permissions and "
        "Disk Space");
    throw C_PDF_Exception(PDF_ERR_INTERNAL);
  }
}

void CHtmlWriter::ConvertPages() {
  if (m_creator == nullptr || m_document == nullptr) {
    return;
  }
  for (int p = 1;; ++p) {
    m_currentPage = p;
    // Pages the selection leaves out are passed without being interpreted.
    if (m_selection != nullptr && !m_selection->IsSelected(p)) {
      if (p > m_document->pageCount) {
        break;
      }
      std::fputc('H', stdout);
      continue;
    }
    S_PDF_DisplayList* list = m_creator->GetDisplayList(p);
    if (list == nullptr) {
      break;
    }
    std::fputc('H', stdout);
    // A page never drawn for collection has no layout to write.
    auto* layout = dynamic_cast<CPageLayout*>(list->layout.get());
    ConvertPage(p, layout != nullptr && layout->Collected() ? layout : nullptr);
  }
}

void CHtmlWriter::ConvertPage(int page, CPageLayout* layout) {
  const bool imagesToBackground = g_conversionSettings.bImagesToBkgrnd != 0;
  CRestoreFirstItem restore(layout);
  const CTextLine* cells = nullptr;
  if (layout != nullptr) {
    layout->m_renderer = m_renderer;
    (void)layout->AnalysePage(m_document, page);
    cells = layout->BuildLines(nullptr);
  }
  C_PDF_PageSource* source = m_document->GetPageWithResources(page, false);
  if (source == nullptr) {
    return;
  }
  m_pageWidth = source->width;
  m_pageHeight = source->height;
  if (source->rotate != 0 && source->rotate != 180) {
    std::swap(m_pageWidth, m_pageHeight);
  }
  m_body += Format("<div style=\"position:absolute;left:%dpx;top:%lldpx;width:%dpx;height:%dpx;overflow:hidden\">",
                   0, m_pageOffset, m_pageWidth, m_pageHeight);
  m_body += kLineEnd;

  // A page drawn as a picture or as shapes shows something even without
  // text: it keeps its own place, so the next page cannot cover it.
  bool hasContent = false;
  const bool pictured = layout != nullptr && m_renderer != nullptr &&
                        !IsOcrWanted(g_conversionSettings.UseOCR, m_document->imageOnly, layout->PageKind());
  const bool pagePicture = pictured && g_conversionSettings.VectorGraphicsToRTF != 1;
  if (pagePicture) {
    WritePagePicture(page, *source, imagesToBackground);
    hasContent = true;
  } else if (pictured) {
    hasContent = WriteVectorScript(page, *source, imagesToBackground);
  }
  // Images go into the page picture only where one is saved; a page with
  // shapes as script, or recognised by OCR, shows its images as pictures
  // of their own, or they would be lost.
  WriteCells(cells, *source, imagesToBackground && pagePicture, hasContent);
  m_body += "</div>";
  m_body += kLineEnd;
  if (hasContent) {
    m_body += Format("<div style=\"position:absolute;top:%lldpx;width:%dpx\"><HR></div>", m_pageOffset + m_pageHeight + 10,
                     m_pageWidth);
    m_body += kLineEnd;
    m_pageOffset += static_cast<long long>(m_pageHeight) + 20;
  }
}

std::string CHtmlWriter::NextPictureName() { return Format("image%03d.jpg", ++m_pictureCounter); }

void CHtmlWriter::MakePicturesFolder() {
  if (m_folderMade) {
    return;
  }
  m_folderMade = true;
  std::error_code ignored;
  m_folderCreated = std::filesystem::create_directory(m_picturesFolder, ignored);
  // A folder that is a link leads elsewhere: the pictures are not saved.
  // What is opened here is held, so a swap after this look leads nowhere.
  m_picturesHeld.Reset(
      ::open(StripTrailingSlash(m_picturesFolder).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!m_picturesHeld) {
    m_picturesUsable = false;
  }
}

void CHtmlWriter::CopyDrawingLibrary() {
  if (m_libraryCopied || !m_picturesUsable) {
    return;
  }
  m_libraryCopied = true;
  struct stat there {};
  if (::fstatat(m_picturesHeld.get(), kHtmlDrawingLibrary, &there, AT_SYMLINK_NOFOLLOW) == 0) {
    return;
  }
  std::string bytes;
  if (!platform::ReadRegularFile(DrawingLibraryPath(), bytes, 16u << 20)) {
    SaveBeside(kHtmlDrawingLibrary, bytes);
  }
}

void CHtmlWriter::WritePagePicture(int page, C_PDF_PageSource& source, bool imagesToBackground) {
  MakePicturesFolder();
  const std::string name = NextPictureName();
  m_body += "<div style=\"position:absolute;left:0px;top:0px\">\r\n<img src=\"";
  AppendUrlPath(m_body, m_picturesPrefix + name);
  m_body += Format("\" width=%d height=%d></div>", m_pageWidth, m_pageHeight);
  m_body += kLineEnd;

  const S_RTFPagePictureGeometry g =
      RTFPagePictureGeometry(source.width, source.height, source.rotate, g_conversionSettings.MarginLeft,
                             g_conversionSettings.MarginTop);
  if (g.width <= 0 || g.height <= 0) {
    return;
  }
  if (g.width > platform::gdiplus::Bitmap::kMaxSide || g.height > platform::gdiplus::Bitmap::kMaxSide) {
    return;
  }
  // A row or column the page's own white misses by rounding stays paper
  // white rather than transparent black: the pixels start opaque white.
  const size_t pixels = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
  const std::unique_ptr<uint32_t[]> paper(new uint32_t[pixels]);
  std::memset(paper.get(), 0xFF, pixels * sizeof(uint32_t));
  platform::gdiplus::Bitmap bitmap(g.width, g.height, g.width * 4, platform::gdiplus::PixelFormat::Format32bppARGB,
                                   reinterpret_cast<uint8_t*>(paper.get()));
  if (bitmap.Status()) {
    return;
  }
  {
    CDrawingSwitches switches(imagesToBackground, false);
    m_renderer->DrawPage(page, true, &bitmap, kPictureDpi, kTwipsPerPixel, m_pageHeight * kPixelsPerPoint,
                         m_pageWidth * kPixelsPerPoint, g.scale, true, !imagesToBackground, false);
  }
  platform::Image image;
  if (platform::Image::FromBuffer(bitmap.Scan0(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), image)) {
    return;
  }
  if (g.crop && image.Crop(g.cropLeft, g.cropTop, g.width, g.height)) {
    return;
  }
  if (m_picturesUsable) {
    SaveJpeg(image, name);
  }
}

bool CHtmlWriter::WriteVectorScript(int page, C_PDF_PageSource& source, bool imagesToBackground) {
  const S_RTFPagePictureGeometry g =
      RTFPagePictureGeometry(source.width, source.height, source.rotate, g_conversionSettings.MarginLeft,
                             g_conversionSettings.MarginTop);
  if (g.width <= 0 || g.height <= 0) {
    return false;
  }
  // The records this drawing adds are the newest ones, at the list's front.
  const size_t before = m_renderer->Marks(page).pathSegments.size();
  {
    CDrawingSwitches switches(imagesToBackground, true);
    m_renderer->DrawPage(page, true, nullptr, kPictureDpi, kTwipsPerPixel, m_pageHeight * kPixelsPerPoint,
                         m_pageWidth * kPixelsPerPoint, g.scale, true, !imagesToBackground, false);
  }
  const auto& list = m_renderer->Marks(page).pathSegments;
  const size_t added = list.size() > before ? list.size() - before : 0;
  // From the oldest of them to the newest: the order they were added in.
  const std::vector<S_PDF_PathSegment> records(list.rend() - static_cast<std::ptrdiff_t>(added), list.rend());
  const std::string script = VectorScript(records);
  if (script.empty()) {
    return false;
  }
  MakePicturesFolder();
  CopyDrawingLibrary();
  m_body += script;
  m_vectorsWritten = true;
  return true;
}

void CHtmlWriter::WriteCells(const CTextLine* cell, C_PDF_PageSource& source, bool imagesToBackground,
                             bool& hasContent) {
  for (; cell != nullptr; cell = cell->m_next) {
    if (cell->m_isSelected != 1) {
      continue;
    }
    const double left = std::max(0.0, Css(std::min(cell->m_left, cell->m_right)));
    const double top = std::max(0.0, Css(std::min(cell->m_top, cell->m_bottom)));
    hasContent = true;
    if (cell->m_isObject != 0) {
      // With images in the page picture, the cell is already shown there.
      if (!imagesToBackground) {
        WriteImageCell(*cell, source, left, top);
      }
      continue;
    }
    WriteTextCell(*cell, left, top);
  }
}

void CHtmlWriter::WriteImageCell(const CTextLine& cell, C_PDF_PageSource& source, double left, double top) {
  MakePicturesFolder();
  const std::string name = NextPictureName();
  if (const C_PDF_XObject* object = CellImage(cell, source)) {
    if (const std::unique_ptr<C_PDF_ImageBitmap> bitmap = object->CreateBitmap(false, cell.m_colour)) {
      platform::gdiplus::Bitmap& b = bitmap->Bitmap();
      platform::Image image;
      if (!platform::Image::FromBuffer(b.Scan0(), b.Width(), b.Height(), b.Stride(), image)) {
        if (cell.m_orientation == 2) {
          image.Rotate270();
        } else if (cell.m_orientation == 3) {
          image.Flip();
        }
        if (m_picturesUsable) {
          SaveJpeg(image, name);
        }
      }
    }
  }
  m_body += Format("<div style=\"position:absolute;left:%.2fpx;top:%.2fpx\">", left, top);
  m_body += kLineEnd;
  m_body += "<img src=\"";
  AppendUrlPath(m_body, m_picturesPrefix + name);
  m_body += Format("\" width=%.2f height=%.2f></div>", Css(std::max(cell.m_left, cell.m_right) - left),
                   Css(std::max(cell.m_top, cell.m_bottom) - top));
  m_body += kLineEnd;
}

void CHtmlWriter::WriteTextCell(const CTextLine& cell, double left, double top) {
  m_body += Format("<div style=\"position:absolute;left:%.2fpx;top:%.2fpx\">", left, top);
  m_body += kLineEnd;
  if (cell.m_fontId != 0) {
    std::string utf8;
    Utf16ToUtf8WithMap(cell.Text(), nullptr, utf8, nullptr);
    std::string escaped;
    AppendHtmlText(escaped, utf8);
    const int fontId = !cell.FontIds().empty() && cell.FontIds().front() != 0 ? cell.FontIds().front() : cell.m_fontId;
    WriteFontClass(fontId);
    WriteSpan(escaped, fontId);
  } else {
    WriteLineRuns(cell);
  }
  m_body += kLineEnd;
  m_body += "</div>";
  m_body += kLineEnd;
}

void CHtmlWriter::WriteLineRuns(const CTextLine& cell) {
  const std::u16string& text = cell.Text();
  const std::vector<int>& ids = cell.FontIds();
  size_t start = 0;
  while (start < text.size()) {
    const int id = start < ids.size() ? ids[start] : 0;
    size_t end = start + 1;
    while (end < text.size() && (end < ids.size() ? ids[end] : 0) == id) {
      ++end;
    }
    std::string utf8;
    Utf16ToUtf8WithMap(std::u16string_view(text).substr(start, end - start), nullptr, utf8, nullptr);
    std::string escaped;
    AppendHtmlText(escaped, utf8);
    WriteFontClass(id);
    WriteSpan(escaped, id);
    start = end;
  }
}

void CHtmlWriter::WriteSpan(const std::string& escapedUtf8, int outputFontId) {
  m_body += Format("<span class=\"cls_%03d\">", outputFontId);
  m_body += escapedUtf8;
  // Runs of one line follow each other with nothing between them: a line
  // break would read as a space inside a word whose letters differ in font
  // (an index, an exponent).
  m_body += "</span>";
}

void CHtmlWriter::WriteFontClass(int outputFontId) {
  if (!m_fontClasses.insert(outputFontId).second) {
    return;
  }
  C_PDF_ResourceManager* manager = m_document != nullptr ? ResourceManagerOf(*m_document) : nullptr;
  const S_PDF_OutputFont* font = manager != nullptr ? manager->FindOutputFont(outputFontId) : nullptr;
  if (font == nullptr) {
    return;  // the span keeps the page's default font
  }
  const std::string& face = font->faceName;
  const double size = std::isfinite(font->size) ? std::clamp(font->size, 0.0, 10000.0) : 0.0;
  const auto colour = static_cast<uint32_t>(font->colour);
  const char* weight = face.find("Bold") != std::string::npos ? "bold" : "normal";
  const char* style = face.find("Italic") != std::string::npos    ? "italic"
                      : face.find("Oblique") != std::string::npos ? "oblique"
                                                                  : "normal";
  m_head += Format("span.cls_%03d{font-family:", outputFontId);
  m_head += CssFontFamily(face);
  m_head += Format(";font-size:%dpx;color:rgb(%u,%u,%u);font-weight:%s;font-style:%s}", static_cast<int>(size + 0.5),
                   (colour >> 16) & 0xFFu, (colour >> 8) & 0xFFu, colour & 0xFFu, weight, style);
  m_head += kLineEnd;
}
