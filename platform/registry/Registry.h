#pragma once
// The registry of the system's programs: keys, subkeys and values (strings
// and DWORDs, a default value per key) under the roots HKLM and HKCU, kept in
// one file per root in the system folder (registry/HKLM.reg,
// registry/HKCU.reg). Key paths use "\" and compare without case. Nothing is
// cached: every read sees the file as the last writer left it, and every
// write is a locked read-modify-write replaced atomically, so the server, the
// watchdog and the printer programs share the store safely.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/registry/RegistryStore.h"

namespace platform {

enum class RegRoot { kLocalMachine, kCurrentUser };

std::filesystem::path RegistryFile(RegRoot root);

class RegistryKey {
 public:
  // An existing key ("" is the root itself); no_such_file_or_directory when
  // it does not exist, invalid_argument for a path with an empty component.
  static std::optional<RegistryKey> Open(RegRoot root, std::string_view path, std::error_code& ec);
  // The key, created with every missing key on its way.
  static std::optional<RegistryKey> Create(RegRoot root, std::string_view path, std::error_code& ec);

  [[nodiscard]] RegRoot Root() const { return root_; }
  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] bool Exists() const;

  // Value names: "" is the default value. Writes to a key deleted meanwhile
  // fail with no_such_file_or_directory.
  std::error_code SetString(std::string_view name, std::string_view value) const;
  std::error_code SetDword(std::string_view name, uint32_t value) const;
  // nullopt when the value is missing or of the other type.
  [[nodiscard]] std::optional<std::string> GetString(std::string_view name) const;
  [[nodiscard]] std::optional<uint32_t> GetDword(std::string_view name) const;
  [[nodiscard]] std::optional<RegValue> GetValue(std::string_view name) const;
  std::error_code DeleteValue(std::string_view name) const;

  // The default value of a subkey, which the write creates when needed.
  std::error_code SetSubKeyDefault(std::string_view subKey, std::string_view value) const;
  [[nodiscard]] std::optional<std::string> GetSubKeyDefault(std::string_view subKey) const;

  // A subkey with subkeys of its own is only removed with `recursive`
  // (directory_not_empty otherwise).
  std::error_code DeleteSubKey(std::string_view subKey, bool recursive = false) const;

  // Direct subkeys, sorted without case; values in the order first set.
  [[nodiscard]] std::vector<std::string> SubKeys() const;
  [[nodiscard]] std::vector<RegValue> Values() const;

 private:
  RegistryKey(RegRoot root, std::string path) : root_(root), path_(std::move(path)) {}
  std::string Below(std::string_view subKey) const;

  RegRoot root_;
  std::string path_;
};

}  // namespace platform
