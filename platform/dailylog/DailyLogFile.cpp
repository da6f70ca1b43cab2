/*
 * Builds the names and lines of the daily logs and appends finished lines to a file. The
 * formatters are pure, so a caller first builds a complete line and then hands it to an open
 * DailyLogAppender, which sends it in one write. The appender keeps its path empty whenever it
 * holds no descriptor.
 */
#include "platform/dailylog/DailyLogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace platform {

namespace {

const char* KindSuffix(DailyLogKind kind) {
  switch (kind) {
    case DailyLogKind::Error:
      return "Error.txt";
    case DailyLogKind::Report:
      return "Report.txt";
    case DailyLogKind::Log:
      break;
  }
  return "Log.txt";
}

}  // namespace

std::string DailyLogFileName(const std::string& folder, DailyLogKind kind, const LocalTime& date) {
  // Three 32-bit numbers of at most 11 characters, two dashes and "Report.txt" make 45 characters,
  // so 64 bytes cannot be cut short.
  char name[64];
  std::snprintf(name, sizeof name, "%d-%d-%d%s", date.year, date.month, date.day, KindSuffix(kind));
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string FormatLogTime(const LocalTime& t) {
  // Six numbers of up to 11 characters and five separators make 71, within the 80 bytes.
  char text[80];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string FormatLogHead(const LocalTime& t) { return "[" + FormatLogTime(t) + "]  : "; }

std::string FormatLogLine(const LocalTime& t, std::string_view text) {
  std::string line = FormatLogHead(t);
  line.append(text);
  line.append(" \r\n");
  return line;
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast, a signed char would make the bytes of UTF-8 characters negative and they
    // would be escaped as controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Two hex digits, high half first: byte 0x1B becomes "\x1B".
        out += "\\x";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
      }
    }
  }
  return out;
}

std::string FormatFileErrorLine(const LocalTime& t, std::string_view text, std::string_view fileName) {
  std::string line = FormatLogHead(t);
  line.append(text);
  line.append("    FileName=");
  line.append(fileName);
  line.append("\r\n");
  return line;
}

DailyLogAppender::~DailyLogAppender() { Close(); }

DailyLogAppender::DailyLogAppender(DailyLogAppender&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  // A moved-from string has no promised content, so clearing it keeps Path() empty on a closed
  // appender.
  other.path_.clear();
}

DailyLogAppender& DailyLogAppender::operator=(DailyLogAppender&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

std::error_code DailyLogAppender::Open(const std::string& path) {
  // Closing first means a failed open leaves neither the old file nor its path behind.
  Close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrnoCode();
  fd_.Reset(fd);
  path_ = path;
  return {};
}

void DailyLogAppender::Close() {
  fd_.Reset();
  path_.clear();
}

std::error_code DailyLogAppender::Append(std::string_view line) {
  if (!fd_) return std::make_error_code(std::errc::bad_file_descriptor);
  if (line.empty()) return {};
  ssize_t written;
  do {
    written = ::write(fd_.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return ErrnoCode();
  // Part of the line is already in the file here; the caller learns of it through the error.
  if (static_cast<size_t>(written) != line.size()) return std::make_error_code(std::errc::no_space_on_device);
  return {};
}

}  // namespace platform
