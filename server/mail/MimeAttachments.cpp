#include "server/mail/MimeAttachments.h"

#include <stdexcept>

#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/log/ServerLog.h"
#include "server/mail/MailHeader.h"
#include "server/mail/MimeDecode.h"
#include "server/mail/MimeNames.h"
#include "server/mail/Pop3Message.h"

namespace {

// RFC boundaries have at most 70 characters; a longer one is refused rather
// than searched for through a whole message.
constexpr std::size_t kMaxBoundary = 200;
// Room left in a 255-byte file name for the "_k" a duplicate gets.
constexpr std::size_t kMaxNameLength = 240;
constexpr std::size_t kMaxKeptExtension = 16;
constexpr const char* kFallbackName = "attachment";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Cuts `text` to at most `max` bytes without splitting a UTF-8 character.
void CutUtf8(std::string& text, std::size_t max) {
  if (text.size() <= max) return;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

// One safe path component, short enough to take a duplicate's suffix; a
// short extension survives the cut.
std::string SafeAttachmentName(std::string_view given) {
  // Leading dots and blanks would hide the file (or make its whole name an
  // extension); the sender meant the name after them.
  while (!given.empty() && (given.front() == '.' || IsBlank(given.front()))) given.remove_prefix(1);
  while (!given.empty() && IsBlank(given.back())) given.remove_suffix(1);
  std::string name(given);
  if (name.size() > kMaxNameLength) {
    auto [stem, ext] = SplitFileExtension(name);
    if (ext.size() > kMaxKeptExtension) {
      CutUtf8(name, kMaxNameLength);
    } else {
      CutUtf8(stem, kMaxNameLength - ext.size());
      name = stem + ext;
    }
  }
  return platform::MakeSafePathComponent(name, kFallbackName);
}

// The end of a delimiter line that starts at `at` with `delimiter`: the
// position after its line end, or npos when the line is no delimiter (more
// than white space after it). `closing` tells "--" after the delimiter.
std::size_t DelimiterLineEnd(std::string_view body, std::size_t at, std::string_view delimiter, bool& closing) {
  std::size_t pos = at + delimiter.size();
  closing = body.substr(pos, 2) == "--";
  if (closing) return body.size();
  while (pos < body.size() && IsBlank(body[pos])) ++pos;
  if (pos == body.size()) return pos;
  if (body.substr(pos, 2) == "\r\n") return pos + 2;
  return std::string_view::npos;
}

// The next delimiter line at or after `from` (at a line start). Its start,
// npos when there is none.
std::size_t FindDelimiter(std::string_view body, std::size_t from, std::string_view delimiter, std::size_t& lineEnd,
                          bool& closing) {
  if (from == 0 && body.substr(0, delimiter.size()) == delimiter) {
    lineEnd = DelimiterLineEnd(body, 0, delimiter, closing);
    if (lineEnd != std::string_view::npos) return 0;
  }
  std::size_t search = from;
  for (;;) {
    const std::size_t crlf = body.find("\r\n", search);
    if (crlf == std::string_view::npos) return std::string_view::npos;
    const std::size_t at = crlf + 2;
    if (body.substr(at, delimiter.size()) == delimiter) {
      lineEnd = DelimiterLineEnd(body, at, delimiter, closing);
      if (lineEnd != std::string_view::npos) return at;
    }
    search = at;
  }
}

// The part's header block and content: lines up to the first one that is
// blank after trimming are its header (none when the part begins with a blank
// line); the content follows that line.
void SplitPart(std::string_view part, std::string_view& headers, std::string_view& content) {
  std::size_t pos = 0;
  while (pos < part.size()) {
    const std::size_t lf = part.find('\n', pos);
    const std::size_t next = lf == std::string_view::npos ? part.size() : lf + 1;
    const std::string_view line = part.substr(pos, next - pos);
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      headers = part.substr(0, pos);
      content = part.substr(next);
      return;
    }
    pos = next;
  }
  headers = part;
  content = {};
}

int EncodingOf(std::string_view headers) {
  const std::string value = AsciiLower(HeaderFieldValue(headers, "Content-Transfer-Encoding"));
  if (value.find("base64") != std::string::npos) return kEncodingBase64;
  if (value.find("quoted-printable") != std::string::npos) return kEncodingQuotedPrintable;
  return kEncodingNone;
}

}  // namespace

std::pair<std::string, std::string> SplitFileExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

bool CAttachmentTable::AddAttachment(const std::string& name, std::string content, int encoding) {
  if (Count() >= kMaxAttachments) return false;
  std::string unique = name;
  if (m_entries.count(unique) != 0) {
    const auto [stem, ext] = SplitFileExtension(name);
    const platform::UniqueNameStyle style;  // "_%d" from 0
    // The table holds at most kMaxAttachments names, so a free one is near.
    for (int k = 0; m_entries.count(unique = platform::CandidateName(stem, ext, style, k)) != 0; ++k) {
    }
  }
  m_entries.emplace(std::move(unique), Entry{std::move(content), encoding});
  return true;
}

int CAttachmentTable::GetAttachment(int position, std::string& name, std::string_view& content) const {
  if (position < 0 || position >= Count()) throw std::out_of_range("no attachment at this position");
  const auto it = std::next(m_entries.begin(), position);
  name = it->first;
  content = it->second.content;
  return it->second.encoding;
}

namespace {

// Nesting deeper than this is no mail a mailer makes; it is not followed.
constexpr int kMaxDepth = 8;

struct Walk {
  CAttachmentTable& table;
  int count = 0;
  // Parts looked at, over all levels: each costs at least a delimiter line,
  // so the input's size bounds it; this cap bounds the work on top.
  int partsLeft = 20 * CAttachmentTable::kMaxAttachments;
  bool full = false;
};

void WalkEntity(Walk& walk, std::string_view headers, std::string_view content, int depth, bool relatedResource);

// The part's file name: the disposition's filename, else the content type's
// name, each in whichever of their encodings the mailer chose.
std::string PartFileName(std::string_view disposition, std::string_view contentType) {
  std::string name = DecodedParameter(disposition, "filename");
  if (name.empty()) name = DecodedParameter(contentType, "name");
  return name;
}

void TakeLeaf(Walk& walk, std::string_view headers, std::string_view content, bool relatedResource, bool wholeMail) {
  const std::string contentType = HeaderFieldValue(headers, "Content-Type");
  const std::string disposition = HeaderFieldValue(headers, "Content-Disposition");
  const std::string dispositionType = HeaderMainValue(disposition);
  std::string name = PartFileName(disposition, contentType);
  const bool attachment = dispositionType.find("attachment") != std::string::npos;
  if (!attachment) {
    // A document sent inline with a file name, or named only by its
    // content type, is kept like an attachment; other dispositions
    // (form-data) are not. The pictures an HTML body shows are no document.
    if (!dispositionType.empty() && dispositionType.find("inline") == std::string::npos) return;
    if (relatedResource) return;
    if (name.empty() && !(wholeMail && HeaderMainValue(contentType) == "application/pdf")) return;
  }
  if (name.empty()) {
    // A PDF without any name is still the document the sender meant.
    if (HeaderMainValue(contentType) != "application/pdf") return;
    name = "attachment.pdf";
  }
  if (walk.table.AddAttachment(SafeAttachmentName(name), std::string(content), EncodingOf(headers))) {
    ++walk.count;
  } else {
    walk.full = true;
  }
}

void WalkMultipart(Walk& walk, std::string_view body, const std::string& delimiter, bool related, int depth) {
  std::size_t lineEnd = 0;
  bool closing = false;
  std::size_t at = FindDelimiter(body, 0, delimiter, lineEnd, closing);
  bool first = true;
  while (at != std::string_view::npos && !closing && lineEnd < body.size() && !walk.full) {
    const std::size_t partStart = lineEnd;
    std::size_t nextEnd = 0;
    bool nextClosing = false;
    const std::size_t next = FindDelimiter(body, partStart - 2, delimiter, nextEnd, nextClosing);
    if (next == std::string_view::npos) break;
    if (walk.table.Count() >= CAttachmentTable::kMaxAttachments || --walk.partsLeft < 0) {
      g_pLog->WriteLine("Email message holds more than " + std::to_string(CAttachmentTable::kMaxAttachments) +
                        " attachments: the parts after them are not taken");
      walk.full = true;
      break;
    }
    const std::size_t partEnd = next - 2 > partStart ? next - 2 : partStart;
    std::string_view headers, content;
    SplitPart(body.substr(partStart, partEnd - partStart), headers, content);
    // In multipart/related the first part is the page, the others what it
    // shows (named by Content-ID); an explicit attachment among them still counts.
    const bool resource = related && !first && !HeaderFieldValue(headers, "Content-ID").empty();
    WalkEntity(walk, headers, content, depth, resource);
    first = false;
    at = next;
    lineEnd = nextEnd;
    closing = nextClosing;
  }
}

// One entity (a part, or a whole message): a multipart is walked, a
// forwarded message opened, anything else taken when it is a document.
void WalkEntity(Walk& walk, std::string_view headers, std::string_view content, int depth, bool relatedResource) {
  const std::string contentType = HeaderFieldValue(headers, "Content-Type");
  const std::string type = HeaderMainValue(contentType);
  if (type.rfind("multipart/", 0) == 0) {
    const std::string boundary = HeaderParameter(contentType, "boundary");
    if (boundary.empty() || boundary.size() > kMaxBoundary || depth >= kMaxDepth) return;
    WalkMultipart(walk, content, "--" + boundary, type == "multipart/related", depth + 1);
    return;
  }
  if (type == "message/rfc822" && depth < kMaxDepth) {
    // A forwarded mail: its documents are the sender's documents. Mailers
    // should not encode it, but some do.
    std::string decoded;
    const int encoding = EncodingOf(headers);
    if (encoding == kEncodingBase64) decoded = DecodeBase64(content);
    if (encoding == kEncodingQuotedPrintable) decoded = DecodeQuotedPrintable(content);
    const std::string_view inner = encoding == kEncodingNone ? content : std::string_view(decoded);
    const std::size_t blank = inner.find("\r\n\r\n");
    const std::string_view innerHeaders = blank == std::string_view::npos ? inner : inner.substr(0, blank + 2);
    const std::string_view innerBody = blank == std::string_view::npos ? std::string_view() : inner.substr(blank + 4);
    WalkEntity(walk, innerHeaders, innerBody, depth + 1, false);
    return;
  }
  TakeLeaf(walk, headers, content, relatedResource, depth == 0);
}

}  // namespace

bool ParseAttachmentPart(CAttachmentTable& table, std::string_view part) {
  std::string_view headers, content;
  SplitPart(part, headers, content);
  Walk walk{table};
  WalkEntity(walk, headers, content, 0, false);
  return walk.count > 0;
}

bool ParseMimeParts(CAttachmentTable& table, const CPop3Message& message, int& count) {
  count = 0;
  const std::string_view headers = message.GetHeaders();
  const std::string_view body = message.GetBody();
  const std::string contentType = HeaderFieldValue(headers, "Content-Type");
  const std::string type = HeaderMainValue(contentType);
  Walk walk{table};
  std::string delimiter;
  if (const std::string boundary = message.GetHeaderParameter("boundary"); !boundary.empty()) {
    delimiter = "--" + boundary;
  } else if (type == "message/rfc822" ||
             (type.rfind("multipart/", 0) != 0 &&
              (!PartFileName(HeaderFieldValue(headers, "Content-Disposition"), contentType).empty() ||
               type == "application/pdf"))) {
    // A mail that is one document: its body is the file.
    WalkEntity(walk, headers, body, 0, false);
    count = walk.count;
    return true;
  } else if (!type.empty() && type.rfind("multipart/", 0) != 0) {
    // A text or other single-part mail without a name: no document in it.
    return true;
  } else {
    // No boundary parameter: the body's first line is taken as the delimiter.
    const std::size_t end = body.find("\r\n");
    if (end == std::string_view::npos || end == 0) return false;
    delimiter = std::string(body.substr(0, end));
  }
  if (delimiter.size() > kMaxBoundary + 2) {
    g_pLog->WriteLine("Email message's MIME boundary is longer than " + std::to_string(kMaxBoundary) +
                      " characters: no attachment taken");
    return false;
  }
  // Preamble before the first delimiter line and epilogue after the closing
  // one are skipped; the CR LF before a delimiter belongs to the delimiter.
  WalkMultipart(walk, body, delimiter, type == "multipart/related", 1);
  count = walk.count;
  return true;
}
