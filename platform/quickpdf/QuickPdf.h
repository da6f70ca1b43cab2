#pragma once
// The PDF post-processing library of the creation road, over qpdf: one
// object holds the loaded documents by id, one of them selected, and offers
// each operation the post-processing steps call, named by its role. Pages
// are numbered from 1; coordinates are points in a page's default space
// (origin at the bottom-left corner of its crop box, y upward).
//
// Input PDFs come from outside: a damaged or hostile file fails its load or
// its step with an error code, never the process. Saving writes a temporary
// file beside the target and renames it over the target, so a failed save
// leaves the old file as it was.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

class QPDF;

namespace platform::quickpdf {

// What is drawn by StampText; the position is the start of the baseline.
struct TextStamp {
  std::string text;  // WinAnsiEncoding bytes (the font's own for Symbol, ZapfDingbats)
  int font = 0;      // standard font number, row of kStandardFonts
  double size = 12;
  double red = 0, green = 0, blue = 0;  // 0..1
  int renderMode = 0;                   // PDF text rendering mode 0..7
  bool bold = false;                    // drawn thicker by stroking the outline too
  bool italic = false;                  // slanted
  double angle = 0;                     // degrees, counter-clockwise
  double x = 0, y = 0;
  int opacityPercent = 100;  // 0 transparent .. 100 opaque
  bool behindContent = false;
};

// The permissions of an encrypted document; the last four only with 128-bit
// keys.
struct Permissions {
  bool print = false;
  bool copy = false;
  bool modify = false;
  bool annotate = false;
  bool fillForms = false;
  bool screenReaders = false;
  bool assemble = false;
  bool printHighQuality = false;
};

enum class ViewerPreference {
  kHideToolbar = 1,
  kHideMenubar,
  kHideWindowUI,
  kFitWindow,
  kCenterWindow,
  kDisplayDocTitle
};

// The largest page side PDF viewers draw (200 inches).
inline constexpr double kMaxPageSide = 14400;
// The longest text one box takes.
inline constexpr size_t kMaxTextBoxBytes = 16384;
// The installed face that text boxes are drawn with.
inline constexpr const char* kTextBoxFace = "DejaVu Sans";

class QuickPdf {
 public:
  QuickPdf();
  ~QuickPdf();
  QuickPdf(const QuickPdf&) = delete;
  QuickPdf& operator=(const QuickPdf&) = delete;

  // ---- documents ----
  // Loads a PDF (readable with an empty password) as a new document, which
  // becomes selected; its id goes to `id`.
  std::error_code LoadFromFile(const std::string& path, int& id);
  // 0 when no document is selected.
  [[nodiscard]] int SelectedDocument() const { return selected_; }
  std::error_code SelectDocument(int id);
  // Removes a document; the selection moves to no document when it was that one.
  std::error_code RemoveDocument(int id);
  // Writes the selected document to `path` through a temporary file.
  std::error_code SaveToFile(const std::string& path);
  // The selected document's pages first..first+count-1 as a new document,
  // which becomes selected; annotations and form fields come along.
  std::error_code CopyPagesToNewDocument(int firstPage, int count, int& newId);

  // ---- pages of the selected document ----
  [[nodiscard]] int PageCount() const;
  // The visible size (crop box) of a page.
  std::error_code PageSize(int page, double& width, double& height) const;
  // Every page redrawn on a new width x height page, scaled by the largest
  // factor at which it fits, times `scale`, into the top-left corner.
  std::error_code ResizePages(double width, double height, double scale);
  // Consecutive pairs of pages drawn side by side in the upper half of new
  // width x height pages, each fitted into a half-width, half-height box;
  // an odd last page is drawn on the left.
  std::error_code StitchPages(double width, double height);
  // Draws a text on a page.
  std::error_code StampText(int page, const TextStamp& stamp);

  // ---- text in boxes on the selected page ----
  // These take the page as it is shown: after its Rotate, in points from the
  // bottom-left corner of its crop box, y upward.
  std::error_code SelectPage(int page);
  // 0 when no page is selected.
  [[nodiscard]] int SelectedPage() const;
  // The shown height of the selected page (its width when turned a quarter).
  std::error_code PageHeight(double& height) const;
  // The PDF text rendering mode (0..7) of the text drawn next; 3 draws it
  // invisible, for a searchable layer over a picture of the text.
  std::error_code SetTextMode(int mode);
  // Draws UTF-8 text as one line filling a box whose top-left corner is at
  // (left, top): the line's ascender-to-descender height is the box height
  // and the text is stretched to the box width. The text is set in an
  // installed Unicode face embedded with the document, each character
  // mapped back to Unicode, so any script stays searchable. Control
  // characters become spaces; an empty text draws nothing. Errors:
  // std::errc::invalid_argument for a bad box, invalid UTF-8 or a text over
  // kMaxTextBoxBytes; std::errc::value_too_large when the document's font
  // would need more than 65535 distinct characters.
  std::error_code DrawTextBox(double left, double top, double width, double height, std::string_view utf8);

  // ---- the text metrics StampText uses ----
  static double TextWidth(int font, double size, std::string_view text);
  static double TextHeight(int font, double size);

  // ---- catalog of the selected document ----
  std::error_code SetViewerPreference(ViewerPreference preference, bool value);
  // 0 none, 1 outlines, 2 thumbnails.
  std::error_code SetPageMode(int mode);
  // 0 single page, 1 one column, 2 two columns left, 3 two columns right.
  std::error_code SetPageLayout(int layout);
  // Opens at `page` with a zoom in percent, or -1 the whole page, -2 the
  // page width.
  std::error_code SetOpenAction(int page, int zoom);

  // ---- security ----
  // True when the selected document was loaded encrypted or Encrypt was
  // asked for it.
  [[nodiscard]] bool IsEncrypted() const;
  // The next save writes the selected document with the standard security
  // handler's RC4 encryption, 40-bit or 128-bit keys.
  std::error_code Encrypt(const std::string& ownerPassword, const std::string& userPassword, bool keys128,
                          const Permissions& permissions);

 private:
  struct Document;
  Document* Selected() const;
  static void FlushText(Document& doc);

  std::map<int, std::unique_ptr<Document>> documents_;
  int selected_ = 0;
  int nextId_ = 1;
};

}  // namespace platform::quickpdf
