#pragma once
// Profile strings in INI files and in win.ini, with the semantics the
// system's programs rely on:
//  - a missing file, section or key gives the default;
//  - a read fills a buffer of `bufferSize` characters with its terminator, so
//    at most bufferSize - 1 bytes come back (259 for the usual 260), never
//    half a UTF-8 character;
//  - section and key names compare without case;
//  - a key written with an empty value stays present and reads as "";
//  - writing a key keeps every other line of the file.
// Every write is a locked read-modify-write replaced atomically, so the
// server, the engine and the print job processor may share one file.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

inline constexpr std::size_t kProfileBufferSize = 260;

std::string ProfileGetString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultValue = {}, std::size_t bufferSize = kProfileBufferSize);
// The key's number: leading blanks, an optional sign, decimal digits (or
// "0x" and hex digits) up to the first other character; a value without
// digits is 0, a missing or empty value the default.
int ProfileGetInt(const std::filesystem::path& file, std::string_view section, std::string_view key, int defaultValue);

// Creates the file and section as needed. invalid_argument for names or
// values that do not fit on one INI line.
std::error_code ProfileWriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                   std::string_view value);
// Writes `value` only while the key still holds `expected` (a missing key
// holding `missingValue`), the test and the write under one lock, so no
// other writer's value can come between them and be lost. `written` says
// whether it was written.
std::error_code ProfileReplaceString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                     std::string_view expected, std::string_view missingValue, std::string_view value,
                                     bool& written);
// Removing what is not there succeeds and leaves the file as it was.
std::error_code ProfileDeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key);
std::error_code ProfileDeleteSection(const std::filesystem::path& file, std::string_view section);

// The same on win.ini in the system folder.
std::string WinIniGetString(std::string_view section, std::string_view key, std::string_view defaultValue = {},
                            std::size_t bufferSize = kProfileBufferSize);
int WinIniGetInt(std::string_view section, std::string_view key, int defaultValue);
std::error_code WinIniWriteString(std::string_view section, std::string_view key, std::string_view value);
std::error_code WinIniReplaceString(std::string_view section, std::string_view key, std::string_view expected,
                                    std::string_view missingValue, std::string_view value, bool& written);
std::error_code WinIniDeleteKey(std::string_view section, std::string_view key);

// Cuts `value` to what a buffer of `bufferSize` with terminator holds,
// backing off to a whole UTF-8 character.
std::string CutToBuffer(std::string_view value, std::size_t bufferSize);
// The number rule of ProfileGetInt applied to a stored value.
int ParseProfileInt(std::string_view value, int defaultValue);

}  // namespace platform
