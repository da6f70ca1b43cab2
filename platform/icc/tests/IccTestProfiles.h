// ICC profiles for tests: Ghostscript's, installed by the bootstrap.
#pragma once

#include <filesystem>
#include <string>

namespace icctest {

// The path of one of Ghostscript's profiles ("default_rgb.icc"), or empty.
inline std::filesystem::path GhostscriptProfile(const std::string& name) {
  std::error_code error;
  for (const auto& version : std::filesystem::directory_iterator("/usr/share/ghostscript", error)) {
    std::filesystem::path candidate = version.path() / "iccprofiles" / name;
    if (std::filesystem::is_regular_file(candidate, error)) {
      return candidate;
    }
  }
  return {};
}

}  // namespace icctest
