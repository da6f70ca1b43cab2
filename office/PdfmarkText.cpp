/*
 * Turns link, comment and bookmark data into pdfmark lines and stores the finished texts in a
 * temporary file for the print job. The builders return strings and keep no state; a caller
 * carries the last page number from link to link, so a page header appears only when the page
 * changes. Text from the document passes through PsBytes, PsText or DestPart, which hold it inside
 * one PostScript string or name. HbcPdfmarkFile takes everything in a single Write, which leaves
 * the file either announced or removed.
 */
#include "office/PdfmarkText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pdfsettings/RegistrySettings.h"
#include "platform/spooler/Utf16.h"

namespace vexeloa {

namespace {

bool IsAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Format(const char* format, int a, int b, int c, int d) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

}  // namespace

std::string PsBytes(std::string_view bytes) {
  std::string out = "(";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F || c == '@') {
      // "@" opens the merge's record headers ("@Page N@", "@Bookmark@"): a
      // document's text must never hold one, or its string would be cut there
      // and the rest of it run as PostScript.
      char buf[8];
      // Three octal digits are written even for small values, so a digit that follows in the text
      // is not read as part of the escape: byte 0x0A before "7" gives \0127.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + ")";
}

std::string PsText(std::string_view utf8) {
  if (IsAscii(utf8)) return PsBytes(utf8);
  // Each UTF-16 unit takes four digits, so "é" becomes <FEFF00E9>.
  std::string out = "<FEFF";
  char buf[8];
  for (const char16_t u : platform::spooler::Utf8ToUtf16(utf8)) {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(u));
    out += buf;
  }
  return out + ">";
}

std::string DestPart(std::string_view name) {
  bool token = !name.empty();
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // One space, delimiter, "@" or byte outside printable ASCII rules out the bare name: "sec1"
    // gives "/Dest /sec1", while "my place" gives "/Dest (my place) cvn", which cvn turns back
    // into a name.
    if (c <= 0x20 || c >= 0x7F || std::string_view("()<>[]{}/%@").find(ch) != std::string_view::npos) token = false;
  }
  if (token) return "/Dest /" + std::string(name);
  return "/Dest " + PsBytes(name) + " cvn";
}

std::string PageHeader(int page) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "@Page %d@\n\r", page);
  return buf;
}

std::string WriteLinkPdfmark(const Rect& rect, std::string_view target, int& lastPage, int page, int kind) {
  std::string out;
  if (page != lastPage) {
    out += PageHeader(page);
    lastPage = page;
  }
  out += Format("[/Rect [%d %d %d %d] ", rect.left, rect.top, rect.right, rect.bottom);
  if (kind != kLinkDestination) out += "/Action /Launch ";
  out += "/Border [0 0 0] ";
  if (kind == kLinkUri)
    out += "/URI " + PsBytes(target);
  else if (kind == kLinkFile)
    out += "/File " + PsBytes(target);
  else
    out += DestPart(target);
  out += " /Subtype /Link /ANN pdfmark\n\r";
  return out;
}

std::string CommentPdfmark(int x, int y, std::string_view author, std::string_view text) {
  return Format("[/Rect [%d %d %d %d] /Title ", x, y, x, y) + PsText(author) + " /Contents " + PsText(text) +
         " /ANN pdfmark\n\r";
}

// Unlike the link rectangles, x and y here are in points from the bottom of the page, as
// GetWordBookmarks passes them. The final 0 leaves the reader's zoom unchanged.
std::string DestinationPdfmark(std::string_view name, int page, int x, int y) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " /Page %d /View [/XYZ", page);
  std::string out = "[" + DestPart(name) + buf;
  std::snprintf(buf, sizeof buf, " %d %d 0] /DEST pdfmark\n\r", x, y);
  return out + buf;
}

std::string OutlinePdfmark(std::string_view name) {
  // The entry finds its destination by name, so both this and DestinationPdfmark must spell it
  // through DestPart.
  return "[/Action /GoTo " + DestPart(name) + " /Title " + PsText(name) + " /OUT pdfmark\n\r";
}

HbcPdfmarkFile::HbcPdfmarkFile() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  std::string pattern = (folder / "hbcXXXXXX").string();
  // mkostemp replaces the X's in `pattern` in place, so the real path is known only afterwards.
  // O_CLOEXEC keeps the descriptor from programs started later.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ >= 0) path_ = pattern;
}

HbcPdfmarkFile::~HbcPdfmarkFile() { Discard(); }

void HbcPdfmarkFile::Discard() {
  // An open fd_ also means the file is still this object's to remove. Write resets it to -1, which
  // is why the destructor leaves an announced file alone.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

bool HbcPdfmarkFile::Write(const std::vector<std::string>& texts) {
  if (fd_ < 0) return false;
  std::string bytes;
  for (const std::string& text : texts) {
    for (const char c : text) {
      if (c == '\n') bytes += '\r';
      bytes += c;
    }
  }
  if (bytes.empty()) {
    Discard();
    return false;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    // A signal before any byte was written is no failure; the same rest is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Discard();
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  // Announced only once the file is complete and closed, so a reader of the setting does not meet
  // half a file. With fd_ already -1, Discard would do nothing, hence the direct unlink.
  if (!closed || pdfsettings::WriteSettingToRegistry(path_, "HBCTempFileName") == 0) {
    ::unlink(path_.c_str());
    return false;
  }
  return true;
}

}  // namespace vexeloa
