/*
 * Gives INI files on disk the get, set and delete calls of the profile interface. Reads load the
 * file without a lock and parse it afresh, then cut the value or turn it into a number. Writes
 * pass a callback to UpdateFileLocked, which parses the content read under the lock, so the
 * decision rests on the current state; returning nullopt leaves the file alone. The WinIni
 * functions supply the path.
 */
#include "platform/profile/Profile.h"

#include <cstdint>

#include "platform/base/SystemDir.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"

namespace platform {
namespace {

std::optional<std::string> ReadValue(const std::filesystem::path& file, std::string_view section,
                                     std::string_view key) {
  std::error_code ec;
  const auto text = ReadFileContents(file, ec);
  // A file that cannot be read is treated like a missing one, so callers fall back to their
  // default.
  if (!text) return std::nullopt;
  return IniDocument(*text).Get(section, key);
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string CutToBuffer(std::string_view value, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  if (value.size() < bufferSize) return std::string(value);
  // One byte is left for the terminator. For "a" plus a two-byte character and bufferSize 3, cut
  // starts at 2 on a continuation byte, moves to 1 on the lead byte, and "a" comes back.
  size_t cut = bufferSize - 1;
  // Drop a character whose bytes would not all fit.
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(value[cut]))) --cut;
  return std::string(value.substr(0, cut));
}

int ParseProfileInt(std::string_view value, int defaultValue) {
  size_t i = value.find_first_not_of(" \t");
  // Blank text gives the default, but text without digits, such as "abc", runs through the loops
  // and gives 0.
  if (i == std::string_view::npos) return defaultValue;
  bool negative = false;
  if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
  // Unsigned arithmetic wraps like the 32-bit original instead of overflowing.
  uint32_t result = 0;
  if (value.substr(i, 2) == "0x" || value.substr(i, 2) == "0X") {
    for (i += 2; i < value.size() && HexDigit(value[i]) >= 0; ++i)
      result = result * 16 + static_cast<uint32_t>(HexDigit(value[i]));
  } else {
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
      result = result * 10 + static_cast<uint32_t>(value[i] - '0');
  }
  // For "-5" this is 4294967291, which becomes -5 as an int. "4294967295" without a sign comes out
  // as -1.
  if (negative) result = 0u - result;
  return static_cast<int>(result);
}

std::string ProfileGetString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t bufferSize) {
  const auto value = ReadValue(file, section, key);
  // A key present with an empty value gives "", not the default. The default is cut to the buffer
  // as well.
  return CutToBuffer(value ? std::string_view(*value) : defaultValue, bufferSize);
}

int ProfileGetInt(const std::filesystem::path& file, std::string_view section, std::string_view key, int defaultValue) {
  const auto value = ReadValue(file, section, key);
  return value ? ParseProfileInt(*value, defaultValue) : defaultValue;
}

std::error_code ProfileWriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                   std::string_view value) {
  // A trial run on an empty document checks the names and value first, because UpdateFileLocked
  // would create a missing file before the callback could refuse.
  if (!IniDocument().Set(section, key, value)) return std::make_error_code(std::errc::invalid_argument);
  return UpdateFileLocked(file, [&](const std::string& current) -> std::optional<std::string> {
    IniDocument doc(current);
    // Get returns the value without its quotes, so a stored "x" in quotes already equals x and is
    // not rewritten. A missing key never equals `value`, not even an empty one, so it is added.
    if (doc.Get(section, key) == value && !current.empty()) return std::nullopt;
    doc.Set(section, key, value);
    return doc.Text();
  });
}

std::error_code ProfileReplaceString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                     std::string_view expected, std::string_view missingValue, std::string_view value,
                                     bool& written) {
  written = false;
  if (!IniDocument().Set(section, key, value)) return std::make_error_code(std::errc::invalid_argument);
  bool changed = false;
  const std::error_code ec = UpdateFileLocked(file, [&](const std::string& current) -> std::optional<std::string> {
    changed = false;
    IniDocument doc(current);
    const std::optional<std::string> held = doc.Get(section, key);
    // With expected "5" and missingValue "0", a missing key counts as "0" and nothing is written.
    // A mismatch is not an error: ec stays clear and `written` tells the caller.
    if ((held ? std::string_view(*held) : missingValue) != expected) return std::nullopt;
    doc.Set(section, key, value);
    changed = true;
    return doc.Text();
  });
  // The callback runs before the file is replaced, so `changed` alone does not prove that the new
  // content reached the file.
  written = changed && !ec;
  return ec;
}

std::error_code ProfileDeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key) {
  return UpdateFileLocked(
      file,
      [&](const std::string& current) -> std::optional<std::string> {
        IniDocument doc(current);
        // Nothing removed means no rewrite, and kSkip keeps a missing file from being created just
        // to delete from it.
        if (!doc.DeleteKey(section, key)) return std::nullopt;
        return doc.Text();
      },
      MissingFile::kSkip);
}

std::error_code ProfileDeleteSection(const std::filesystem::path& file, std::string_view section) {
  return UpdateFileLocked(
      file,
      [&](const std::string& current) -> std::optional<std::string> {
        IniDocument doc(current);
        if (!doc.DeleteSection(section)) return std::nullopt;
        return doc.Text();
      },
      MissingFile::kSkip);
}

std::string WinIniGetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                            std::size_t bufferSize) {
  return ProfileGetString(WinIniPath(), section, key, defaultValue, bufferSize);
}

int WinIniGetInt(std::string_view section, std::string_view key, int defaultValue) {
  return ProfileGetInt(WinIniPath(), section, key, defaultValue);
}

std::error_code WinIniWriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The system folder is there on an installed machine; a fresh one gets it here.
  std::error_code ec;
  // Opening with O_CREAT makes the file but not its folder. Reads and deletes can do without the
  // folder, since a missing path gives the default or success.
  std::filesystem::create_directories(SystemDir(), ec);
  if (ec) return ec;
  return ProfileWriteString(WinIniPath(), section, key, value);
}

std::error_code WinIniReplaceString(std::string_view section, std::string_view key, std::string_view expected,
                                    std::string_view missingValue, std::string_view value, bool& written) {
  // Cleared here too, because a failure to create the folder returns before ProfileReplaceString
  // can do it.
  written = false;
  std::error_code ec;
  std::filesystem::create_directories(SystemDir(), ec);
  if (ec) return ec;
  return ProfileReplaceString(WinIniPath(), section, key, expected, missingValue, value, written);
}

std::error_code WinIniDeleteKey(std::string_view section, std::string_view key) {
  return ProfileDeleteKey(WinIniPath(), section, key);
}

}  // namespace platform
