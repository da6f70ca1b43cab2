#pragma once
// The content of one registry root as it lies in its file. The file is text,
// one item a line, fields separated by tabs and escaped with "\" so a key
// name or value may hold any byte:
//   QUORBIS-REGISTRY 1
//   K <key path>                 a key; the lines after it belong to it
//   S <value name> <text>        a string value ("" names the default value)
//   D <value name> <number>      a DWORD value
// Keys and value names compare without case, as the system expects.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegType { kString, kDword };

struct RegValue {
  std::string name;  // "" is the key's default value
  RegType type = RegType::kString;
  std::string text;
  uint32_t dword = 0;

  bool operator==(const RegValue&) const = default;
};

struct NoCaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

class RegistryStore {
 public:
  struct Key {
    std::string path;              // as first created
    std::vector<RegValue> values;  // in the order first set
  };

  // nullopt for text that is not a store.
  static std::optional<RegistryStore> Parse(std::string_view text);
  [[nodiscard]] std::string Serialize() const;

  // "" is the root, which always exists.
  [[nodiscard]] const Key* Find(std::string_view path) const;
  Key* Find(std::string_view path);
  // Creates the key and every missing key on its way.
  Key& Create(std::string_view path);
  // Removes the key and everything below it.
  void Remove(std::string_view path);
  // Names of the direct subkeys, sorted without case.
  [[nodiscard]] std::vector<std::string> Children(std::string_view path) const;

  static RegValue* FindValue(Key& key, std::string_view name);
  static const RegValue* FindValue(const Key& key, std::string_view name);

 private:
  std::map<std::string, Key, NoCaseLess> keys_;
  Key root_;
};

// A path in the store's spelling: no leading or trailing "\", no empty
// component. nullopt when a component is empty ("a\\b").
std::optional<std::string> NormalizeKeyPath(std::string_view path);

}  // namespace platform
