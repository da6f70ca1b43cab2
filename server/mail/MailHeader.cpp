/*
 * Pulls one field out of a header block and takes that field's value apart. HeaderFieldValue scans
 * line by line through LineAt and returns an unfolded copy; HeaderParameter and HeaderMainValue
 * then work on such a value, not on the block. The helpers pass views into the caller's text,
 * while the public functions return strings of their own. Nothing is kept between calls, and a
 * missing item comes back as an empty string, just like one present without a value.
 */
#include "server/mail/MailHeader.h"

#include <algorithm>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Independent of the locale; bytes above 0x7F stay as they are, so UTF-8 text survives.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The line starting at `pos` without its line end; `next` is the start of the
// following line (block size at the end).
std::string_view LineAt(std::string_view block, std::size_t pos, std::size_t& next) {
  // For "A: 1\r\nB" and pos 0, lf is 5, next becomes 6 and the line is "A: 1".
  const std::size_t lf = block.find('\n', pos);
  next = lf == std::string_view::npos ? block.size() : lf + 1;
  std::string_view line = block.substr(pos, (lf == std::string_view::npos ? block.size() : lf) - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads one parameter value at `pos` (just after "="), quoted or not.
std::string ReadParameterValue(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  std::string value;
  if (pos < text.size() && text[pos] == '"') {
    for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
      // A backslash that is the very last byte has nothing to escape and is kept as a character.
      if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
      value.push_back(text[pos]);
    }
    return value;
  }
  while (pos < text.size() && text[pos] != ';' && !IsSpace(text[pos])) value.push_back(text[pos++]);
  return value;
}

// Moves past a quoted string that starts at `pos`.
std::size_t SkipQuoted(std::string_view text, std::size_t pos) {
  for (++pos; pos < text.size() && text[pos] != '"'; ++pos)
    if (text[pos] == '\\') ++pos;
  // An unclosed quote or a trailing backslash can carry pos to or past the end, hence the clamp.
  return std::min(pos + 1, text.size());
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string HeaderFieldValue(std::string_view block, std::string_view name) {
  std::size_t pos = 0;
  while (pos < block.size()) {
    std::size_t next = 0;
    const std::string_view line = LineAt(block, pos, next);
    const std::size_t colon = line.find(':');
    // A line that starts with a blank continues an earlier field, so a colon in it does not mark a
    // field name.
    if (colon == std::string_view::npos || IsBlank(line.empty() ? ' ' : line[0]) ||
        !EqualsNoCase(line.substr(0, colon), name)) {
      pos = next;
      continue;
    }
    std::string value(line.substr(colon + 1));
    // Continuation lines begin with a blank or a tab and belong to the value.
    while (next < block.size() && IsBlank(block[next])) {
      std::size_t after = 0;
      // The leading blank stays, so "a;" followed by " b=c" joins to "a; b=c".
      value += LineAt(block, next, after);
      next = after;
    }
    std::replace(value.begin(), value.end(), '\t', ' ');
    return std::string(Trim(value));
  }
  return {};
}

std::string HeaderParameter(std::string_view fieldValue, std::string_view name) {
  std::size_t pos = 0;
  // Parameters follow the main value, each after a ";" outside quotes.
  for (;;) {
    while (pos < fieldValue.size() && fieldValue[pos] != ';') {
      pos = fieldValue[pos] == '"' ? SkipQuoted(fieldValue, pos) : pos + 1;
    }
    if (pos >= fieldValue.size()) return {};
    ++pos;
    const std::size_t eq = fieldValue.find('=', pos);
    const std::size_t semi = fieldValue.find(';', pos);
    if (eq == std::string_view::npos) return {};
    // The "=" found belongs to a later parameter: in "x; flag; n=v" the piece "flag" has none, so
    // the loop moves on to the next ";".
    if (semi != std::string_view::npos && semi < eq) continue;
    if (EqualsNoCase(Trim(fieldValue.substr(pos, eq - pos)), name)) return ReadParameterValue(fieldValue, eq + 1);
    // Resuming at the value lets the skip loop above step over it, including any ";" inside its
    // quotes.
    pos = eq + 1;
  }
}

std::string HeaderMainValue(std::string_view fieldValue) {
  return AsciiLower(Trim(fieldValue.substr(0, fieldValue.find(';'))));
}
