/*
 * Splits the text into lines that each remember their own line end, so joining them again gives
 * back the input. No parsed form is kept: a lookup finds the section's range of line indexes, then
 * parses the lines in it until a key matches. Edits work on the same line list, so a Range or
 * index found earlier is stale after an insert or erase and must be looked up again.
 */
#include "platform/profile/IniDocument.h"

#include "platform/base/SystemDir.h"

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// "\r" counts as a blank, so a stray one at the end of a line never becomes part of a name or
// value.
constexpr std::string_view kBlanks = " \t\r";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) { return EqualsNoCase(std::string(a), std::string(b)); }

// A section header's name, when the line is one.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  // The last "]" closes the name: "[a]b] x" gives "a]b" and the rest is ignored. "[]" is a header
  // with an empty name and still ends the section before it.
  const size_t close = t.rfind(']');
  if (close == 0 || close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == '[' || t.front() == ';') return std::nullopt;
  // The first "=" splits the line, so "a = b=c" gives key "a" and value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyLine{key, Trim(t.substr(eq + 1))};
}

// Takes off one matching pair. A lone quote character stays, which is why the size must be at
// least 2.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSection(std::string_view section) { return !Trim(section).empty() && !HasLineBreak(section); }

// Checks the trimmed key, the form Set stores, so a trailing "\r" is dropped here, while
// ValidSection rejects one.
bool ValidKey(std::string_view key) {
  const std::string_view k = Trim(key);
  return !k.empty() && !HasLineBreak(k) && k.find('=') == std::string_view::npos && k.front() != '[' &&
         k.front() != ';';
}

}  // namespace

IniDocument::IniDocument(std::string_view text) {
  // Left in place, the mark would hide a "[" at the start of the first line. Text() puts it back.
  if (text.substr(0, kBom.size()) == kBom) {
    bom_ = kBom;
    text.remove_prefix(kBom.size());
  }
  bool eolChosen = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    Line line;
    if (nl == std::string_view::npos) {
      line.text = text;
      text = {};
    } else {
      // For "a=1\r\nb=2", nl is 4 and text[3] is "\r", so the first line is "a=1" with "\r\n";
      // "b=2" follows with no line end.
      const bool crlf = nl > 0 && text[nl - 1] == '\r';
      line.text = text.substr(0, crlf ? nl - 1 : nl);
      line.end = crlf ? "\r\n" : "\n";
      text.remove_prefix(nl + 1);
      if (!eolChosen) {
        eol_ = line.end;
        eolChosen = true;
      }
    }
    lines_.push_back(std::move(line));
  }
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
  const std::string_view wanted = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i].text);
    if (!name || !SameName(*name, wanted)) continue;
    // Stops at the next header whatever its name, so a second section of the same name is not
    // searched.
    size_t end = i + 1;
    while (end < lines_.size() && !SectionName(lines_[end].text)) ++end;
    return Range{i, i + 1, end};
  }
  return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(const Range& range, std::string_view key) const {
  const std::string_view wanted = Trim(key);
  for (size_t i = range.begin; i < range.end; ++i) {
    const auto kv = ParseKeyLine(lines_[i].text);
    if (kv && SameName(kv->key, wanted)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  if (Trim(key).empty()) return std::nullopt;
  const auto range = FindSection(section);
  if (!range) return std::nullopt;
  const auto at = FindKey(*range, key);
  if (!at) return std::nullopt;
  return std::string(Unquote(ParseKeyLine(lines_[*at].text)->value));
}

void IniDocument::Insert(size_t at, std::string text) {
  // The line before the new one may be a last line without a line end.
  if (at > 0 && lines_[at - 1].end.empty()) lines_[at - 1].end = eol_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol_});
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidSection(section) || !ValidKey(key) || HasLineBreak(value)) return false;
  const auto range = FindSection(section);
  if (!range) {
    // Sets the new section off with a blank line, unless the file is empty or already ends in one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) Insert(lines_.size(), "");
    Insert(lines_.size(), "[" + std::string(Trim(section)) + "]");
    Insert(lines_.size(), std::string(Trim(key)) + "=" + std::string(value));
    return true;
  }
  // The line is rebuilt without its old spacing: "  Name = a" set to b becomes "Name=b". Its line
  // end stays.
  if (const auto at = FindKey(*range, key)) {
    // Keep the stored spelling of the key name.
    lines_[*at].text = std::string(ParseKeyLine(lines_[*at].text)->key) + "=" + std::string(value);
    return true;
  }
  // Steps back over blank lines so the new key joins the others: with "[a]", "x=1", "" and "[b]",
  // at goes from 3 to 2, right after "x=1".
  size_t at = range->end;
  while (at > range->begin && Trim(lines_[at - 1].text).empty()) --at;
  Insert(at, std::string(Trim(key)) + "=" + std::string(value));
  return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const auto range = FindSection(section);
  if (!range) return false;
  const auto at = FindKey(*range, key);
  if (!at) return false;
  // Removes the first match; a later duplicate of the key in this section is what Get finds next.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
  const auto range = FindSection(section);
  if (!range) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
  return true;
}

std::string IniDocument::Text() const {
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

}  // namespace platform
