#pragma once
// Shared by the mail tests: the server log written into a private folder,
// the source folder the test helpers live in, and mails to deliver.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/core/log/ServerLog.h"
#include "testsupport/TestSupport.h"

namespace mailtest {

// Points the server log at a private folder for the life of the object.
class LogCapture {
 public:
  LogCapture() : m_dir("mail-log") {
    g_pLog.Reset(std::make_shared<CServerLog>(m_dir.path().string(), CServerLog::kLog));
  }
  ~LogCapture() { g_pLog.Reset(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every log line written so far (all days' log files, in name order).
  [[nodiscard]] std::string Text() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 7 && name.compare(name.size() - 7, 7, "Log.txt") == 0)
        text += testsupport::ReadFile(entry.path());
    }
    return text;
  }

 private:
  testsupport::TempDir m_dir;
};

inline std::filesystem::path SourceDir() {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  return root && *root ? std::filesystem::path(root) : std::filesystem::path(QUORBIS_SOURCE_DIR_DEFAULT);
}

// A mail from `from` carrying each (name, bytes) as a base64 attachment.
inline std::string MailWith(const std::string& from, const std::vector<std::pair<std::string, std::string>>& files) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto base64 = [](const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
      const unsigned n = (static_cast<unsigned char>(in[i]) << 16) |
                         (i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0) |
                         (i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0);
      out += kAlphabet[(n >> 18) & 63];
      out += kAlphabet[(n >> 12) & 63];
      out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
      out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
  };
  std::string text = "From: " + from +
                     "\r\nSubject: documents\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
                     "boundary=\"XYZ\"\r\n\r\n--XYZ\r\nContent-Type: text/plain\r\n\r\nplease convert\r\n";
  for (const auto& [name, bytes] : files)
    text +=
        "--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"" +
        name + "\"\r\n\r\n" + base64(bytes) + "\r\n";
  return text + "--XYZ--\r\n";
}

}  // namespace mailtest
