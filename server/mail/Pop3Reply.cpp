/*
 * Turns raw POP3 reply bytes into decisions and values without any I/O or kept state. Callers
 * judge the status line, wait until FindMultiLineEnd reports the end of a multi-line reply, then
 * pass the bytes before contentEnd to the LIST, UIDL or message functions. Those walk the content
 * line by line, while a shared digit reader checks the range of each number as it grows. The list
 * parsers clear their output first and fill it as they go, so after a false result it may hold the
 * lines that came before the bad one.
 */
#include "server/mail/Pop3Reply.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace pop3 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// Decimal digits at `pos`, at least one, value at most `max`.
bool ReadNumber(std::string_view text, std::size_t& pos, std::uint64_t max, std::uint64_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tests before multiplying, so the value cannot wrap. With max 2147483647 and value 214748364,
    // a digit 7 gives a limit of 214748364 and passes, while 8 gives 214748363 and fails. Needs
    // max to be at least 9, or the subtraction would wrap.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
    ++pos;
  }
  return pos > start;
}

}  // namespace

bool IsPositiveReply(std::string_view statusLine) {
  if (statusLine.size() < 3) return false;
  return statusLine[0] == '+' && (statusLine[1] == 'O' || statusLine[1] == 'o') &&
         (statusLine[2] == 'K' || statusLine[2] == 'k');
}

bool MentionsTimeoutProtection(std::string_view reply) {
  static constexpr std::string_view kMark = "timeoutprotection";
  // Also keeps begin() + 1 within the view when the reply is empty.
  if (reply.size() < 1 + kMark.size()) return false;
  const auto it = std::search(reply.begin() + 1, reply.end(), kMark.begin(), kMark.end(), [](char a, char b) {
    // Only the reply's side is lowered, so kMark must stay lower case. The cast matters because
    // tolower is undefined for negative char values.
    return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
  });
  return it != reply.end();
}

std::optional<MultiLineEnd> FindMultiLineEnd(std::string_view data, std::size_t searchFrom) {
  static constexpr std::string_view kEmpty = ".\r\n";
  static constexpr std::string_view kEnd = "\r\n.\r\n";
  // An empty listing has no CR LF of its own before the dot, so kEnd would miss it.
  if (data.substr(0, kEmpty.size()) == kEmpty) return MultiLineEnd{0, kEmpty.size()};
  // The mark can straddle two reads: a caller that resumes must step back at least four bytes from
  // the end of what it searched.
  const std::size_t at = data.find(kEnd, searchFrom);
  if (at == std::string_view::npos) return std::nullopt;
  // For "a\r\n.\r\n" the match is at 1, giving contentEnd 3 and replyEnd 6.
  return MultiLineEnd{at + 2, at + kEnd.size()};
}

bool ParseStatReply(std::string_view statusLine, int& count, std::int64_t& size) {
  if (statusLine.substr(0, 3) != "+OK") return false;
  std::size_t pos = 3;
  if (pos >= statusLine.size() || !IsBlank(statusLine[pos])) return false;
  SkipBlanks(statusLine, pos);
  std::uint64_t n = 0;
  if (!ReadNumber(statusLine, pos, static_cast<std::uint64_t>(std::numeric_limits<int>::max()), n)) return false;
  if (pos >= statusLine.size() || !IsBlank(statusLine[pos])) return false;
  SkipBlanks(statusLine, pos);
  std::uint64_t bytes = 0;
  if (!ReadNumber(statusLine, pos, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), bytes))
    return false;
  // Both outputs are written only here, so a failed parse leaves the caller's values untouched.
  count = static_cast<int>(n);
  size = static_cast<std::int64_t>(bytes);
  return true;
}

bool ParseListReply(std::string_view content, std::vector<std::uint32_t>& sizes) {
  sizes.clear();
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t lineEnd = content.find("\r\n", pos);
    if (lineEnd == std::string_view::npos) return false;
    const std::string_view line = content.substr(pos, lineEnd - pos);
    std::size_t at = 0;
    std::uint64_t number = 0, size = 0;
    // Numbers must run 1, 2, 3 without gaps, which makes index i stand for message i + 1.
    if (!ReadNumber(line, at, std::numeric_limits<std::uint64_t>::max() / 10, number) || number != sizes.size() + 1)
      return false;
    if (at >= line.size() || !IsBlank(line[at])) return false;
    SkipBlanks(line, at);
    if (!ReadNumber(line, at, std::numeric_limits<std::uint32_t>::max(), size)) return false;
    if (at < line.size() && !IsBlank(line[at])) return false;
    sizes.push_back(static_cast<std::uint32_t>(size));
    pos = lineEnd + 2;
  }
  return true;
}

bool ParseUidlReply(std::string_view content, std::vector<std::string>& ids) {
  static constexpr std::size_t kMaxIdLength = 70;
  ids.clear();
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t lineEnd = content.find("\r\n", pos);
    if (lineEnd == std::string_view::npos) return false;
    const std::string_view line = content.substr(pos, lineEnd - pos);
    std::size_t at = 0;
    std::uint64_t number = 0;
    if (!ReadNumber(line, at, std::numeric_limits<std::uint64_t>::max() / 10, number) || number != ids.size() + 1)
      return false;
    if (at >= line.size() || !IsBlank(line[at])) return false;
    SkipBlanks(line, at);
    std::size_t idEnd = at;
    while (idEnd < line.size() && line[idEnd] >= 0x21 && line[idEnd] <= 0x7E) ++idEnd;
    if (idEnd == at || idEnd - at > kMaxIdLength) return false;
    std::size_t rest = idEnd;
    SkipBlanks(line, rest);
    // Trailing blanks are accepted, but a second word after the id fails the reply, unlike in
    // LIST.
    if (rest != line.size()) return false;
    ids.emplace_back(line.substr(at, idEnd - at));
    pos = lineEnd + 2;
  }
  return true;
}

std::string UnstuffMessage(std::string_view content) {
  std::string text;
  text.reserve(content.size());
  std::size_t pos = 0;
  while (pos < content.size()) {
    // Drops one dot per line: "..a" becomes ".a". A line also starts after a bare LF, as the
    // search below looks for '\n' alone.
    if (content[pos] == '.') ++pos;  // at a line start: the stuffed dot
    const std::size_t lineEnd = content.find('\n', pos);
    const std::size_t next = lineEnd == std::string_view::npos ? content.size() : lineEnd + 1;
    text.append(content.data() + pos, next - pos);
    pos = next;
  }
  return text;
}

}  // namespace pop3
