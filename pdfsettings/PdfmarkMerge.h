#pragma once
// Puts the pdfmarks that the Office library extracted from a document (its
// links, outline and notes, grouped by page) into the PostScript of the same
// print job before Ghostscript reads it: each page's pdfmarks go in front of
// the page-end operator "LH" of that page, the bookmark block at the end of
// the file. The PostScript file is changed in place.
//
// The pdfmark file holds blocks: "@Page <n>@" followed by that page's text up
// to the next header, and lastly "@Bookmark@", its line end, and the bookmark
// text up to the end of the file. Text in front of the first header is
// ignored. Both files are read in blocks, never whole, and every search is
// binary-safe: a zero byte is an ordinary byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace pdfsettings {

inline constexpr std::size_t kPdfmarkBlockSize = 10240;

// 1 when the merge ran (whether or not a page matched); 0 when either file is
// missing, cannot be opened or locked, is empty, or a read or write failed.
int MergeHyperlinkBookmarkIntoPSFile(const std::string& postScriptPath, const std::string& pdfmarkPath);

// Where FindTextInFile starts searching.
enum class FindFrom {
  kFileStart = 0,   // the start of the file
  kOffset = 1,      // the offset given
  kCurrent = 2,     // the file's current position (result counted from there)
  kCurrentPlus = 3  // the current position plus the offset (result counted from there)
};

// The offset of the first occurrence of `text` in the open file, or -1 (also
// for an empty text or a read error).
std::int64_t FindTextInFile(int fd, std::string_view text, std::int64_t start, FindFrom mode);

// Inserts `text` at `position`, moving the rest of the file up; -1 or a
// position beyond the end appends. False when the file could not be changed.
bool InsertTextInFile(int fd, std::string_view text, std::int64_t position);

// Inserts one page's text, followed by "\r\n", in front of the "LH" that
// follows the page's trailer "(%%[Page: <n>]%%)" after its comment
// "%%Page: <n> <n>". Nothing happens for an empty text or a page whose three
// marks are not found in that order. False only on a read or write error.
bool InsertPageMarks(int fd, int page, std::string_view text);

}  // namespace pdfsettings
