#include "server/mail/MimeNames.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <vector>

#include "server/mail/MailHeader.h"
#include "server/mail/MimeDecode.h"

namespace {

// A name is at most 255 bytes once saved; a header that promises more than
// this many bytes of name is not worth converting in full.
constexpr std::size_t kMaxNameBytes = 4096;
// Continuation numbers above this are no name a mailer writes.
constexpr int kMaxSegments = 256;
constexpr char kReplacement = '_';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The length of the valid UTF-8 sequence at `pos`, 0 when it is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  unsigned value = c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto d = static_cast<unsigned char>(s[pos + i]);
    if ((d & 0xC0) != 0x80) return 0;
    value = (value << 6) | (d & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// Converts with iconv; a sequence the charset does not know becomes "_".
// False when iconv does not know the charset at all.
bool Iconv(std::string_view bytes, const std::string& charset, std::string& out) {
  const iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  std::string input(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[1024];
  for (;;) {
    char* o = buffer;
    std::size_t oLeft = sizeof buffer;
    const std::size_t r = ::iconv(cd, inLeft > 0 ? &in : nullptr, inLeft > 0 ? &inLeft : nullptr, &o, &oLeft);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) {
        // Flush a stateful charset's shift back to the initial state.
        o = buffer;
        oLeft = sizeof buffer;
        ::iconv(cd, nullptr, nullptr, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        break;
      }
      continue;
    }
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut at the end): one byte is given up.
    out.push_back(kReplacement);
    ++in;
    --inLeft;
    if (inLeft == 0) break;
  }
  ::iconv_close(cd);
  return true;
}

std::string FromWindows1252(std::string_view bytes) {
  std::string out;
  if (Iconv(bytes, "WINDOWS-1252", out)) return out;
  // Without iconv's tables: Latin-1, which agrees with it outside 0x80-0x9F.
  out.clear();
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else if (c < 0xA0) {
      out.push_back(kReplacement);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string NormalCharset(std::string_view charset) {
  // RFC 2231 lets an encoded word name a language after "*".
  std::string name = AsciiLower(Trim(charset.substr(0, charset.find('*'))));
  return name;
}

// One encoded word at `pos` ("=?cs?e?text?="): its charset and decoded
// bytes, `end` just after it. False when the text there is no encoded word.
bool ReadEncodedWord(std::string_view text, std::size_t pos, std::string& charset, std::string& bytes,
                     std::size_t& end) {
  if (text.substr(pos, 2) != "=?") return false;
  const std::size_t q1 = text.find('?', pos + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return false;
  const char encoding = text[q1 + 1];
  const std::size_t close = text.find("?=", q1 + 3);
  if (close == std::string_view::npos) return false;
  const std::string_view payload = text.substr(q1 + 3, close - (q1 + 3));
  // An encoded word holds no blank; one that does is text that looks like one.
  for (const char c : payload)
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return false;
  charset = NormalCharset(text.substr(pos + 2, q1 - (pos + 2)));
  if (charset.empty()) return false;
  if (encoding == 'B' || encoding == 'b') {
    bytes = DecodeBase64(payload);
  } else if (encoding == 'Q' || encoding == 'q') {
    bytes.clear();
    for (std::size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] == '_') {
        bytes.push_back(' ');
      } else if (payload[i] == '=' && i + 2 < payload.size() && HexValue(payload[i + 1]) >= 0 &&
                 HexValue(payload[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(HexValue(payload[i + 1]) * 16 + HexValue(payload[i + 2])));
        i += 2;
      } else {
        bytes.push_back(payload[i]);
      }
    }
  } else {
    return false;
  }
  end = close + 2;
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// Every parameter after the field's main value, in order. A value is a quoted
// string (backslash escapes undone) or the text up to the next ";".
std::vector<Parameter> Parameters(std::string_view field) {
  std::vector<Parameter> params;
  std::size_t pos = 0;
  // Skip the main value; a quoted string in it may hold a ";".
  while (pos < field.size() && field[pos] != ';') {
    if (field[pos] == '"') {
      for (++pos; pos < field.size() && field[pos] != '"'; ++pos)
        if (field[pos] == '\\') ++pos;
    }
    ++pos;
  }
  while (pos < field.size()) {
    ++pos;  // the ";"
    const std::size_t eq = field.find('=', pos);
    const std::size_t semi = field.find(';', pos);
    if (eq == std::string_view::npos) break;
    if (semi != std::string_view::npos && semi < eq) {
      pos = semi;
      continue;
    }
    Parameter p;
    p.name = AsciiLower(Trim(field.substr(pos, eq - pos)));
    pos = eq + 1;
    while (pos < field.size() && IsBlank(field[pos])) ++pos;
    if (pos < field.size() && field[pos] == '"') {
      for (++pos; pos < field.size() && field[pos] != '"'; ++pos) {
        if (field[pos] == '\\' && pos + 1 < field.size()) ++pos;
        p.value.push_back(field[pos]);
      }
      if (pos < field.size()) ++pos;
      while (pos < field.size() && field[pos] != ';') ++pos;
    } else {
      const std::size_t end = field.find(';', pos);
      const std::size_t stop = end == std::string_view::npos ? field.size() : end;
      p.value = std::string(Trim(field.substr(pos, stop - pos)));
      pos = stop;
    }
    params.push_back(std::move(p));
  }
  return params;
}

// "charset'language'%XX..." of RFC 2231: charset and the decoded bytes.
void SplitExtendedValue(std::string_view value, std::string& charset, std::string& bytes) {
  const std::size_t q1 = value.find('\'');
  const std::size_t q2 = q1 == std::string_view::npos ? std::string_view::npos : value.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) {
    // No charset part: read as the percent-encoded text alone.
    charset.clear();
    bytes = PercentDecode(value);
    return;
  }
  charset = NormalCharset(value.substr(0, q1));
  bytes = PercentDecode(value.substr(q2 + 1));
}

// "name*N" or "name*N*" of `param` for `name`: N and whether it is
// extended; -1 when the parameter is no continuation of `name`.
int Continuation(const std::string& param, std::string_view name, bool& extended) {
  if (param.size() < name.size() + 2 || param.compare(0, name.size(), name) != 0 || param[name.size()] != '*')
    return -1;
  std::string_view rest = std::string_view(param).substr(name.size() + 1);
  extended = !rest.empty() && rest.back() == '*';
  if (extended) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 3) return -1;
  int n = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // "01" is no continuation number.
  if (rest.size() > 1 && rest[0] == '0') return -1;
  return n < kMaxSegments ? n : -1;
}

}  // namespace

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  if (bytes.size() > kMaxNameBytes) bytes = bytes.substr(0, kMaxNameBytes);
  const std::string cs = NormalCharset(charset);
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii" || cs == "ascii") {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return FromWindows1252(bytes);
  }
  std::string out;
  if (Iconv(bytes, cs, out) && IsValidUtf8(out)) return out;
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return FromWindows1252(bytes);
}

std::string DecodeEncodedWords(std::string_view text) {
  if (text.size() > kMaxNameBytes * 4) text = text.substr(0, kMaxNameBytes * 4);
  std::string out;
  std::string pendingCharset;
  std::string pendingBytes;
  auto flush = [&] {
    if (!pendingBytes.empty()) out += CharsetToUtf8(pendingBytes, pendingCharset);
    pendingBytes.clear();
    pendingCharset.clear();
  };
  std::string plain;  // text between encoded words, held until it is known not to be only blanks between two
  std::size_t pos = 0;
  bool afterWord = false;
  while (pos < text.size()) {
    std::string charset;
    std::string bytes;
    std::size_t end = 0;
    if (ReadEncodedWord(text, pos, charset, bytes, end)) {
      const bool onlyBlanks = Trim(plain).empty();
      if (!(afterWord && onlyBlanks)) {
        flush();
        out += CharsetToUtf8(plain, "");
      } else if (charset != pendingCharset) {
        flush();
      }
      plain.clear();
      pendingCharset = charset;
      pendingBytes += bytes;
      afterWord = true;
      pos = end;
      continue;
    }
    plain.push_back(text[pos]);
    ++pos;
  }
  flush();
  out += CharsetToUtf8(plain, "");
  return out;
}

std::string DecodedParameter(std::string_view fieldValue, std::string_view name) {
  const std::string key = AsciiLower(name);
  const std::vector<Parameter> params = Parameters(fieldValue);

  // RFC 2231 first: "name*" alone, or the continuations "name*0", "name*1"...
  for (const Parameter& p : params) {
    if (p.name == key + "*") {
      std::string charset;
      std::string bytes;
      SplitExtendedValue(p.value, charset, bytes);
      return CharsetToUtf8(bytes, charset);
    }
  }
  std::map<int, std::pair<bool, std::string>> segments;
  for (const Parameter& p : params) {
    bool extended = false;
    const int n = Continuation(p.name, key, extended);
    if (n >= 0) segments.emplace(n, std::make_pair(extended, p.value));
  }
  if (!segments.empty() && segments.begin()->first == 0) {
    std::string charset;
    std::string bytes;
    int expected = 0;
    for (const auto& [n, segment] : segments) {
      if (n != expected++) break;  // a gap ends the name, as RFC 2231 says
      const auto& [extended, value] = segment;
      if (!extended) {
        bytes += value;
      } else if (n == 0) {
        std::string first;
        SplitExtendedValue(value, charset, first);
        bytes += first;
      } else {
        bytes += PercentDecode(value);
      }
      if (bytes.size() > kMaxNameBytes) break;
    }
    return CharsetToUtf8(bytes, charset);
  }

  for (const Parameter& p : params)
    if (p.name == key) return DecodeEncodedWords(p.value);
  return {};
}
