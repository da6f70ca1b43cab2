/*
 * Keeps registry keys and values in one text file per root under the system folder. A RegistryKey
 * holds just a root and a path, so its methods parse the file afresh and see what others have
 * written since. Reads go through Load, which takes a missing file for an empty store; changes go
 * through Modify, which parses, edits and rewrites the store under the file's lock. A damaged
 * store is an error for both and is not overwritten.
 */
#include "platform/registry/Registry.h"

#include "platform/base/SystemDir.h"
#include "platform/profile/LockedFile.h"

namespace platform {
namespace {

std::error_code Err(std::errc e) { return std::make_error_code(e); }

// The store as it is now; nullopt with `ec` when the file is unreadable or damaged.
std::optional<RegistryStore> Load(RegRoot root, std::error_code& ec) {
  ec.clear();
  const auto text = ReadFileContents(RegistryFile(root), ec);
  if (!text) {
    // Before the first write there is no file, which counts as an empty store and not as a
    // failure. Other read errors are passed on in `ec`.
    if (ec != std::errc::no_such_file_or_directory) return std::nullopt;
    ec.clear();
    return RegistryStore();
  }
  auto store = RegistryStore::Parse(*text);
  if (!store) ec = Err(std::errc::illegal_byte_sequence);
  return store;
}

// Applies `change` to the store under the lock. `change` returns an error to
// abandon the write, or {} with `changed` telling whether to write.
template <typename Change>
std::error_code Modify(RegRoot root, Change change) {
  const std::filesystem::path file = RegistryFile(root);
  std::error_code ec;
  // The folder must exist before the file in it can be locked and written, so the first change on
  // a new system creates it.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return ec;
  // The callback below can hand back only new text or nullopt, so the reason for giving up travels
  // out through this variable.
  std::error_code result;
  ec = UpdateFileLocked(file, [&](const std::string& current) -> std::optional<std::string> {
    auto store = RegistryStore::Parse(current);
    if (!store) {
      // A damaged store is left for someone to look at rather than overwritten.
      result = Err(std::errc::illegal_byte_sequence);
      return std::nullopt;
    }
    bool changed = false;
    result = change(*store, changed);
    // Returning nullopt leaves the file as it is. Setting a value to what it already holds thus
    // causes no write.
    if (result || !changed) return std::nullopt;
    return store->Serialize();
  });
  // A failure to lock, read or write the file takes precedence over what `change` reported.
  return ec ? ec : result;
}

// Sets a value in a key that must already exist; the key is not created here. A value found under
// the name is replaced in its place in the list, a new one goes to the end.
std::error_code SetValue(RegRoot root, const std::string& path, RegValue value) {
  return Modify(root, [&](RegistryStore& store, bool& changed) -> std::error_code {
    RegistryStore::Key* key = store.Find(path);
    if (!key) return Err(std::errc::no_such_file_or_directory);
    if (RegValue* existing = RegistryStore::FindValue(*key, value.name)) {
      value.name = existing->name;  // keep the stored spelling
      // Must be compared before the move below empties `value`.
      changed = !(*existing == value);
      *existing = std::move(value);
    } else {
      key->values.push_back(std::move(value));
      changed = true;
    }
    return {};
  });
}

}  // namespace

std::filesystem::path RegistryFile(RegRoot root) {
  return SystemDir() / "registry" / (root == RegRoot::kLocalMachine ? "HKLM.reg" : "HKCU.reg");
}

std::optional<RegistryKey> RegistryKey::Open(RegRoot root, std::string_view path, std::error_code& ec) {
  const auto normal = NormalizeKeyPath(path);
  if (!normal) {
    ec = Err(std::errc::invalid_argument);
    return std::nullopt;
  }
  const auto store = Load(root, ec);
  if (!store) return std::nullopt;
  const RegistryStore::Key* key = store->Find(*normal);
  if (!key) {
    ec = Err(std::errc::no_such_file_or_directory);
    return std::nullopt;
  }
  // The handle takes the path as the store spells it, not as the caller typed it.
  return RegistryKey(root, key->path);
}

std::optional<RegistryKey> RegistryKey::Create(RegRoot root, std::string_view path, std::error_code& ec) {
  const auto normal = NormalizeKeyPath(path);
  if (!normal) {
    ec = Err(std::errc::invalid_argument);
    return std::nullopt;
  }
  // Filled inside the callback with the stored spelling, whether the key was there or is new. An
  // existing key leaves `changed` false, so nothing is written for it.
  std::string stored = *normal;
  ec = Modify(root, [&](RegistryStore& store, bool& changed) -> std::error_code {
    if (const RegistryStore::Key* key = store.Find(*normal)) {
      stored = key->path;
      return {};
    }
    stored = store.Create(*normal).path;
    changed = true;
    return {};
  });
  if (ec) return std::nullopt;
  return RegistryKey(root, stored);
}

// Joins a subkey to this key's path: "App" under "Software" gives "Software\App", and under the
// root just "App". An invalid or empty subkey gives an empty string, which callers must treat as
// an error, because an empty path would mean the root itself.
std::string RegistryKey::Below(std::string_view subKey) const {
  const auto normal = NormalizeKeyPath(subKey);
  if (!normal || normal->empty()) return {};
  return path_.empty() ? *normal : path_ + "\\" + *normal;
}

// A store that cannot be read counts as a key that does not exist.
bool RegistryKey::Exists() const {
  std::error_code ec;
  const auto store = Load(root_, ec);
  return store && store->Find(path_);
}

std::error_code RegistryKey::SetString(std::string_view name, std::string_view value) const {
  return SetValue(root_, path_, RegValue{std::string(name), RegType::kString, std::string(value), 0});
}

std::error_code RegistryKey::SetDword(std::string_view name, uint32_t value) const {
  return SetValue(root_, path_, RegValue{std::string(name), RegType::kDword, {}, value});
}

// An unreadable store, a missing key and a missing value all give nullopt, and the caller cannot
// tell them apart. The value is returned as a copy, since the store it was found in ends with this
// call.
std::optional<RegValue> RegistryKey::GetValue(std::string_view name) const {
  std::error_code ec;
  const auto store = Load(root_, ec);
  if (!store) return std::nullopt;
  const RegistryStore::Key* key = store->Find(path_);
  if (!key) return std::nullopt;
  const RegValue* value = RegistryStore::FindValue(*key, name);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::string> RegistryKey::GetString(std::string_view name) const {
  auto value = GetValue(name);
  // Types are not converted: a number asked for as a string gives nullopt, as if it were missing.
  if (!value || value->type != RegType::kString) return std::nullopt;
  return std::move(value->text);
}

std::optional<uint32_t> RegistryKey::GetDword(std::string_view name) const {
  const auto value = GetValue(name);
  if (!value || value->type != RegType::kDword) return std::nullopt;
  return value->dword;
}

std::error_code RegistryKey::DeleteValue(std::string_view name) const {
  return Modify(root_, [&](RegistryStore& store, bool& changed) -> std::error_code {
    RegistryStore::Key* key = store.Find(path_);
    if (!key) return Err(std::errc::no_such_file_or_directory);
    const RegValue* value = RegistryStore::FindValue(*key, name);
    if (!value) return Err(std::errc::no_such_file_or_directory);
    // FindValue points into the key's own vector, so the distance from its start is the index to
    // erase: the third value is at 2.
    key->values.erase(key->values.begin() + (value - key->values.data()));
    changed = true;
    return {};
  });
}

// Writes the unnamed value of a subkey. This key must exist, but the subkey is created when
// missing, in the same locked write.
std::error_code RegistryKey::SetSubKeyDefault(std::string_view subKey, std::string_view value) const {
  const std::string path = Below(subKey);
  if (path.empty()) return Err(std::errc::invalid_argument);
  return Modify(root_, [&](RegistryStore& store, bool& changed) -> std::error_code {
    if (!store.Find(path_)) return Err(std::errc::no_such_file_or_directory);
    RegistryStore::Key& key = store.Create(path);
    RegValue fresh{"", RegType::kString, std::string(value), 0};
    // A subkey just created has no unnamed value, so it takes the other branch and is written; an
    // existing one is written only if the value differs.
    if (RegValue* existing = RegistryStore::FindValue(key, "")) {
      changed = !(*existing == fresh);
      *existing = std::move(fresh);
    } else {
      key.values.push_back(std::move(fresh));
      changed = true;
    }
    return {};
  });
}

std::optional<std::string> RegistryKey::GetSubKeyDefault(std::string_view subKey) const {
  const std::string path = Below(subKey);
  if (path.empty()) return std::nullopt;
  return RegistryKey(root_, path).GetString("");
}

std::error_code RegistryKey::DeleteSubKey(std::string_view subKey, bool recursive) const {
  const std::string path = Below(subKey);
  // An empty subkey is refused, so a key cannot delete itself or the whole root through this call.
  if (path.empty()) return Err(std::errc::invalid_argument);
  return Modify(root_, [&](RegistryStore& store, bool& changed) -> std::error_code {
    if (!store.Find(path)) return Err(std::errc::no_such_file_or_directory);
    // Without `recursive`, a subkey that has children of its own is kept and reported as not
    // empty.
    if (!recursive && !store.Children(path).empty()) return Err(std::errc::directory_not_empty);
    store.Remove(path);
    changed = true;
    return {};
  });
}

// An empty list can mean no subkeys, a missing key or a store that could not be read.
std::vector<std::string> RegistryKey::SubKeys() const {
  std::error_code ec;
  const auto store = Load(root_, ec);
  if (!store || !store->Find(path_)) return {};
  return store->Children(path_);
}

std::vector<RegValue> RegistryKey::Values() const {
  std::error_code ec;
  const auto store = Load(root_, ec);
  if (!store) return {};
  const RegistryStore::Key* key = store->Find(path_);
  return key ? key->values : std::vector<RegValue>{};
}

}  // namespace platform
