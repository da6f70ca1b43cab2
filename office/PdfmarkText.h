#pragma once
// The lines of the pdfmark file (HbcPdfmarkFile) and the file itself.
//
// Each line a producer builds ends with "\n\r"; the file stores every "\n" as
// "\r\n", so on disk a line ends CR LF CR, as the pdfmark merge expects.
// Rectangles are 1/600-inch units from the top-left corner of the printed
// page. Every text from the document is written as a PostScript string with
// its parentheses, backslashes and other bytes escaped, so a link target or
// comment can never end its string early and run as PostScript; "@" is
// escaped too, so no text of the document reads as a record header of the
// file.

#include <string>
#include <string_view>
#include <vector>

namespace vexeloa {

enum LinkKind { kLinkUri = 0, kLinkFile = 1, kLinkDestination = 2 };

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// "(...)" with "(", ")", "\" and every byte outside printable ASCII escaped,
// and "@" as "\100".
std::string PsBytes(std::string_view bytes);
// A text string: PsBytes when it is plain ASCII, otherwise UTF-16BE with its
// byte-order mark as a hexadecimal string, so readers show the characters.
std::string PsText(std::string_view utf8);
// "/Dest /name", or "/Dest (name) cvn" for a name that is not one PostScript
// name token.
std::string DestPart(std::string_view name);

std::string PageHeader(int page);
// One link annotation, preceded by a page header when `page` differs from
// `lastPage` (which then becomes `page`).
std::string WriteLinkPdfmark(const Rect& rect, std::string_view target, int& lastPage, int page, int kind);
// A text annotation at the point (x, y).
std::string CommentPdfmark(int x, int y, std::string_view author, std::string_view text);
inline constexpr std::string_view kBookmarkHeader = "@Bookmark@\n\r";
std::string DestinationPdfmark(std::string_view name, int page, int x, int y);
std::string OutlinePdfmark(std::string_view name);

// A new pdfmark file in the temporary folder ("hbc" and a unique part,
// mode 0600). Write() stores the texts (those not empty, in order), closes
// it and announces it as HBCTempFileName; when every text is empty, or the
// file cannot be written, it is removed and nothing is announced. A file
// never written is removed when the object goes.
class HbcPdfmarkFile {
 public:
  HbcPdfmarkFile();
  ~HbcPdfmarkFile();
  HbcPdfmarkFile(const HbcPdfmarkFile&) = delete;
  HbcPdfmarkFile& operator=(const HbcPdfmarkFile&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // True when the file was written and announced.
  bool Write(const std::vector<std::string>& texts);

 private:
  void Discard();
  std::string path_;
  int fd_ = -1;
};

}  // namespace vexeloa
