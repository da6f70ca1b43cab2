#pragma once

// The HTML writer: every selected page becomes a block of its own size at a
// fixed position (one CSS pixel a point), the pages stacked from top to
// bottom with a rule between them; every text cell is a block at its place
// holding spans whose classes carry the output fonts. The page picture and
// images are JPEG files in the folder "{name}_files" beside the page, and
// vector graphics become calls of the drawing script "kq_jsgraphics.js",
// copied there when a page needs it.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/UniqueFd.h"

class C_PDF_Creator;
class C_PDF_Document;
class C_PDF_PageSource;
class C_PDF_Renderer;
class CPageLayout;
class CTextLine;
class IPageSelection;
namespace platform {
class Image;
}
struct S_PDF_OutputFont;

// The drawing script the pages call, as the engine finds it in its program folder.
inline constexpr char kHtmlDrawingLibrary[] = "kq_jsgraphics.js";

class CHtmlWriter {
 public:
  // Runs the whole conversion and writes outputPath. selection (may be
  // null) leaves out the pages it does not select. Throws C_PDF_Exception
  // after an error-log line: the drawing script is missing, the file cannot
  // be written, or a page failed (internal error 29 naming the page).
  CHtmlWriter(const std::string& outputPath, C_PDF_Creator* creator, C_PDF_Document* document,
              C_PDF_Renderer* renderer, const IPageSelection* selection = nullptr);
  CHtmlWriter(const CHtmlWriter&) = delete;
  CHtmlWriter& operator=(const CHtmlWriter&) = delete;

  // Where the writer looks for the drawing script: the engine's program folder.
  [[nodiscard]] static std::string DrawingLibraryPath();
  // The files this writer put into the pictures folder (and the folder when
  // it made it, last), for a job that takes its results back. A writer that
  // fails removes them itself.
  [[nodiscard]] const std::vector<std::string>& BesideFiles() const { return m_besideFiles; }

 private:
  void ConvertPages();
  void ConvertPage(int page, CPageLayout* layout);
  void WritePagePicture(int page, C_PDF_PageSource& source, bool imagesToBackground);
  // Whether the page's shapes were written as a script.
  bool WriteVectorScript(int page, C_PDF_PageSource& source, bool imagesToBackground);
  void WriteCells(const CTextLine* cell, C_PDF_PageSource& source, bool imagesToBackground, bool& hasContent);
  void WriteImageCell(const CTextLine& cell, C_PDF_PageSource& source, double left, double top);
  void WriteTextCell(const CTextLine& cell, double left, double top);
  void WriteFontClass(int outputFontId);
  void WriteSpan(const std::string& escapedUtf8, int outputFontId);
  void WriteLineRuns(const CTextLine& cell);
  void MakePicturesFolder();
  void CopyDrawingLibrary();
  // The next picture's file name ("image%03d.jpg").
  std::string NextPictureName();
  void Save(const std::string& outputPath) const;
  // Writes one file of the pictures folder and remembers it.
  // `name` in the held pictures folder.
  void SaveBeside(const std::string& name, std::string_view bytes);
  void SaveJpeg(const platform::Image& image, const std::string& name);
  void RemoveBesideFiles();

  C_PDF_Creator* m_creator;
  C_PDF_Document* m_document;
  C_PDF_Renderer* m_renderer;
  const IPageSelection* m_selection;

  std::string m_head;
  std::string m_body;
  std::set<int> m_fontClasses;     // output-font ids whose class the style sheet has
  int m_pageWidth = 0;
  int m_pageHeight = 0;
  std::string m_picturesFolder;  // full path, ending in "/"
  std::string m_picturesPrefix;  // relative to the page, ending in "/"
  int m_pictureCounter = 0;
  // The last picture saved that is one colour throughout, encoded.
  struct S_PlainJpeg {
    int width = 0;
    int height = 0;
    uint32_t colour = 0;
    std::vector<uint8_t> bytes;
  };
  S_PlainJpeg m_plainJpeg;
  long long m_pageOffset = 0;
  bool m_folderMade = false;
  bool m_picturesUsable = true;  // false when the folder's name is taken by a link
  // The pictures folder as made (no link followed): the pictures go into it
  // whatever becomes of its name meanwhile.
  platform::UniqueFd m_picturesHeld;
  bool m_libraryCopied = false;
  bool m_vectorsWritten = false;
  std::vector<std::string> m_besideFiles;
  bool m_folderCreated = false;
  int m_currentPage = 0;
};

// The picture folder of a result: the path with its file name's extension
// replaced by "_files/" (appended when the name has none), as a full path and
// relative to the result's folder.
struct S_HtmlPicturesFolder {
  std::string full;
  std::string relative;
};
[[nodiscard]] S_HtmlPicturesFolder HtmlPicturesFolder(const std::string& outputPath);
