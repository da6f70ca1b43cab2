#pragma once
// The attachments of a fetched mail: the top-level parts of a MIME message
// that are attachments, each with a file name that is one safe path component
// and unique within its message, its content as it stands in the message
// (still encoded) and its transfer encoding. Parts nested inside an inner
// multipart are not looked at.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

class CPop3Message;

enum MimeEncoding : int { kEncodingNone = 0, kEncodingBase64 = 1, kEncodingQuotedPrintable = 2 };

class CAttachmentTable {
 public:
  // More attachments than this in one mail are refused with a log line.
  static constexpr int kMaxAttachments = 1000;

  // Enters the attachment under `name`, or, when the table holds that name,
  // under the first free "stem_k.ext" (k = 0, 1, ...). False when the table
  // is full.
  bool AddAttachment(const std::string& name, std::string content, int encoding);
  // The attachment at `position` in name order (bytes compared, so "A.doc"
  // comes before "a.pdf"): its name and content; returns its encoding. Throws
  // std::out_of_range for a position not below Count().
  int GetAttachment(int position, std::string& name, std::string_view& content) const;
  [[nodiscard]] int Count() const { return static_cast<int>(m_entries.size()); }

 private:
  struct Entry {
    std::string content;
    int encoding = kEncodingNone;
  };
  std::map<std::string, Entry> m_entries;
};

// Splits a file name at its last dot: stem and extension (with its dot). A
// name without a dot, or whose only dot is its first character, is all stem.
std::pair<std::string, std::string> SplitFileExtension(const std::string& name);

// Finds the message's MIME boundary (the Content-Type's boundary parameter,
// else the first line of the body, used as the delimiter line as it stands)
// and enters every top-level attachment part into `table`. False when there
// is no boundary and no usable first body line, or the boundary is too long
// to be one; otherwise true with `count` the number of attachments entered.
bool ParseMimeParts(CAttachmentTable& table, const CPop3Message& message, int& count);

// Enters one part (the text between two delimiter lines) when it is an
// attachment: a Content-Disposition of "attachment", or "inline" with a file
// name. Its name comes from the disposition's filename parameter (kept as
// written, made one safe path component); a part without a file name is not
// entered. True when it was entered.
bool ParseAttachmentPart(CAttachmentTable& table, std::string_view part);
