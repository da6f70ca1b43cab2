#pragma once
// Reads a whole file into memory with an upper bound, so a huge or endless
// file given from outside cannot exhaust memory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// The whole content of `file`. On failure nullopt and `ec` set: the error of
// open or read, or std::errc::file_too_large when the file holds more than
// `maxBytes` bytes. The descriptor is closed on every way out.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::size_t maxBytes, std::error_code& ec);

// Everything `fd` gives until its end, a read error or `maxBytes` bytes,
// whichever comes first (what came before an error is kept).
std::string ReadToEnd(int fd, std::size_t maxBytes);

// Whether `path` is a regular file this process can open for reading. The
// open does not block, so a pipe or device put where a file was expected
// cannot hold the caller up.
bool IsReadableRegularFile(const std::string& path);

}  // namespace platform
