/*
 * Turns the text of one registry root into a map of keys and back, and answers the lookups made on
 * that map. Parse splits the text into lines and tab-separated fields, unescapes them and files
 * each value under the key named last, refusing the whole text at the first line it cannot accept.
 * Serialize writes the same form back through Escape, so tabs and line ends inside names or texts
 * never act as separators. Lookups fold only A to Z and expect paths as NormalizeKeyPath returns
 * them.
 */
#include "platform/registry/RegistryStore.h"

#include <algorithm>
#include <charconv>

namespace platform {
namespace {

constexpr std::string_view kHeader = "QUORBIS-REGISTRY 1";

// Folds ASCII letters only and ignores the locale, so the order of the map does not depend on the
// process's settings; bytes of UTF-8 letters compare exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c < 0x20 || c == 0x7F) {
      // Two digits are always written, since Unescape reads exactly two: byte 0x01 becomes \x01.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A lone "\" at the end of a field has nothing to escape and makes the field invalid.
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        // Here i stands on the "x", so both digits must lie at i + 1 and i + 2; "\x4" at the end
        // of a field fails this test.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = HexValue(s[i + 1]);
        const int lo = HexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    // Empty fields are kept, which the default value's empty name needs: "S", tab, tab, "text"
    // gives three fields. Even an empty line gives one field, so fields[0] exists for the caller.
    // The views point into the line and live no longer than its text.
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Fold(x) < Fold(y); });
}

std::optional<std::string> NormalizeKeyPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  // Outer separators are gone by now, so a doubled one can only enclose an empty component. A path
  // of separators alone becomes "", the root.
  if (path.find("\\\\") != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

std::optional<RegistryStore> RegistryStore::Parse(std::string_view text) {
  RegistryStore store;
  if (text.empty()) return store;  // a file just created by a waiting writer
  bool headerSeen = false;
  // Values ahead of the first K line belong to the root. The pointer stays valid while later lines
  // add keys, because inserting into a std::map does not move its elements.
  Key* current = &store.root_;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (!headerSeen) {
      if (line != kHeader) return std::nullopt;
      headerSeen = true;
      continue;
    }
    const auto fields = SplitTabs(line);
    if (fields[0] == "K" && fields.size() == 2) {
      auto path = Unescape(fields[1]);
      // The path must already be in normalized spelling; one with an outer "\" is refused instead
      // of being quietly corrected.
      if (!path || !NormalizeKeyPath(*path) || *NormalizeKeyPath(*path) != *path) return std::nullopt;
      current = &store.Create(*path);
    } else if ((fields[0] == "S" || fields[0] == "D") && fields.size() == 3) {
      auto name = Unescape(fields[1]);
      auto data = Unescape(fields[2]);
      // A second value whose name differs only in case makes the text invalid, so FindValue has at
      // most one match in a parsed key.
      if (!name || !data || FindValue(*current, *name)) return std::nullopt;
      RegValue value{*name, RegType::kString, {}, 0};
      if (fields[0] == "S") {
        value.text = std::move(*data);
      } else {
        value.type = RegType::kDword;
        const auto [end, ec] = std::from_chars(data->data(), data->data() + data->size(), value.dword);
        // The number must use up the whole field and fit 32 bits: "12x" stops early, and
        // 4294967296 is out of range.
        if (ec != std::errc() || end != data->data() + data->size()) return std::nullopt;
      }
      current->values.push_back(std::move(value));
    } else {
      return std::nullopt;
    }
  }
  return headerSeen ? std::optional<RegistryStore>(std::move(store)) : std::nullopt;
}

std::string RegistryStore::Serialize() const {
  std::string out = std::string(kHeader) + "\n";
  auto writeValues = [&out](const Key& key) {
    for (const RegValue& v : key.values) {
      out += v.type == RegType::kString ? "S\t" : "D\t";
      out += Escape(v.name) + "\t";
      out += v.type == RegType::kString ? Escape(v.text) : std::to_string(v.dword);
      out += "\n";
    }
  };
  writeValues(root_);
  // A prefix sorts before longer paths, so a parent is written before its subkeys and Parse meets
  // its own spelling first.
  for (const auto& [path, key] : keys_) {
    out += "K\t" + Escape(key.path) + "\n";
    writeValues(key);
  }
  return out;
}

const RegistryStore::Key* RegistryStore::Find(std::string_view path) const {
  if (path.empty()) return &root_;
  const auto it = keys_.find(path);
  return it == keys_.end() ? nullptr : &it->second;
}

RegistryStore::Key* RegistryStore::Find(std::string_view path) {
  return const_cast<Key*>(static_cast<const RegistryStore*>(this)->Find(path));
}

RegistryStore::Key& RegistryStore::Create(std::string_view path) {
  if (path.empty()) return root_;
  Key* key = nullptr;
  size_t end = 0;
  do {
    // Visits each prefix in turn: for "a\b" the first search stops at 1 and gives "a", the next
    // finds nothing and gives the whole path. Existing keys keep their spelling and values.
    end = path.find('\\', end + 1);
    const std::string_view prefix = path.substr(0, end);
    auto it = keys_.find(prefix);
    if (it == keys_.end()) it = keys_.emplace(std::string(prefix), Key{std::string(prefix), {}}).first;
    key = &it->second;
  } while (end != std::string_view::npos);
  return *key;
}

void RegistryStore::Remove(std::string_view path) {
  if (path.empty()) {
    keys_.clear();
    root_.values.clear();
    return;
  }
  // The trailing "\" keeps siblings apart: removing "ab" takes "ab\c" but leaves "abc".
  const std::string below = std::string(path) + "\\";
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (EqualNoCase(it->first, path) || StartsWithNoCase(it->first, below))
      it = keys_.erase(it);
    else
      ++it;
  }
}

std::vector<std::string> RegistryStore::Children(std::string_view path) const {
  const std::string below = path.empty() ? std::string() : std::string(path) + "\\";
  std::vector<std::string> names;
  for (const auto& [full, key] : keys_) {
    if (!StartsWithNoCase(full, below)) continue;
    const std::string_view rest = std::string_view(full).substr(below.size());
    // A further "\" in the rest marks a deeper descendant. It needs no entry here, as Create has
    // made the key between.
    if (!rest.empty() && rest.find('\\') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

RegValue* RegistryStore::FindValue(Key& key, std::string_view name) {
  const auto it =
      std::find_if(key.values.begin(), key.values.end(), [&](const RegValue& v) { return EqualNoCase(v.name, name); });
  return it == key.values.end() ? nullptr : &*it;
}

const RegValue* RegistryStore::FindValue(const Key& key, std::string_view name) {
  // The cast is sound because the other overload only searches and changes nothing in the key.
  return FindValue(const_cast<Key&>(key), name);
}

}  // namespace platform
