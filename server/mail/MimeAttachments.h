#pragma once
// The documents of a fetched mail: the parts of a MIME message that are
// attachments, at any level (inside inner multiparts and forwarded messages
// too), or the whole body of a mail that is one document; each with its file
// name decoded from whichever encoding the mailer used, made one safe path
// component and unique within its message, its content as it stands in the
// message (still encoded) and its transfer encoding.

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

// Enters every document of the message into `table`. A multipart message is
// split at its boundary (the Content-Type's boundary parameter, else the
// first line of the body, used as the delimiter line as it stands); a
// single-part message with a file name, or a PDF, is one document. False
// when there is no boundary and no usable first body line, or the boundary is
// too long to be one; otherwise true with `count` the number of documents
// entered.
bool ParseMimeParts(CAttachmentTable& table, const CPop3Message& message, int& count);

// Enters the documents of one part (the text between two delimiter lines): a
// Content-Disposition of "attachment", or "inline" or none with a file name
// (the disposition's filename, else the Content-Type's name, decoded, made
// one safe path component); an unnamed PDF attachment as "attachment.pdf".
// A picture that an HTML body shows (a part of multipart/related with a
// Content-ID) is not a document unless it is marked as an attachment. True
// when anything was entered.
bool ParseAttachmentPart(CAttachmentTable& table, std::string_view part);
