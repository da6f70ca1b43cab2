/*
 * Sends one mail over SMTP with libcurl. SendMail checks the account, sender, recipients and
 * attachments, builds the envelope, headers and MIME parts, and then runs the whole session in one
 * blocking call. The helpers above it turn outside text into header text that stays within its
 * header, encoding what is not ASCII. Errors come in two categories, one for input refused here
 * and one that carries libcurl's own codes.
 */
#include "platform/smtp/SmtpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/base/Clock.h"
#include "platform/base/UniqueFd.h"

namespace platform::smtp {

namespace {

class SmtpErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "smtp"; }
  std::string message(int value) const override {
    switch (static_cast<SmtpError>(value)) {
      case SmtpError::kBadAddress:
        return "address is no single mailbox";
      case SmtpError::kNoRecipient:
        return "no recipient";
      case SmtpError::kNoServer:
        return "no usable SMTP server or port";
      case SmtpError::kBadAttachment:
        return "attachment is not a readable regular file";
    }
    return "unknown SMTP error";
  }
};

// Separate from SmtpErrorCategory because both number their errors on their own; the category
// tells which meaning a value has.
class SessionCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "smtp-session"; }
  std::string message(int value) const override { return curl_easy_strerror(static_cast<CURLcode>(value)); }
};

// One deleter serves the three handle types by overload, so CurlPtr needs no second argument.
// unique_ptr does not call it for null.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_mime* m) const { curl_mime_free(m); }
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// libcurl's global set-up is not thread-safe: it runs once, before the first use.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Refuses blanks, controls and the characters that delimit or quote addresses. A ">" would end the
// envelope's "<...>" early, and a "," would start a second address. Bytes from 0x80 up pass.
bool IsAddressChar(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return false;
  switch (c) {
    case '<':
    case '>':
    case '(':
    case ')':
    case ',':
    case ';':
    case '"':
    case '\\':
    case '[':
    case ']':
      return false;
    default:
      return true;
  }
}

bool HasControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Cannot fail, since a character other than blank or tab was just found.
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A header value built from outside text: no line break can end the header.
std::string HeaderSafe(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Replaces byte for byte, so a CR LF becomes two blanks and the text after it stays in the same
  // header.
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
  return out;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Three bytes make 24 bits, read as four 6-bit digits: "Man" gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One byte left gives two digits and "==", two bytes give three digits and "=": "M" becomes
  // "TQ==" and "Ma" becomes "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Non-ASCII header text as encoded words, each cut at a character boundary.
std::string EncodeHeaderText(const std::string& text, std::size_t chunk = 45) {
  const std::string safe = HeaderSafe(text);
  if (IsAscii(safe)) return safe;
  std::string out;
  std::size_t pos = 0;
  while (pos < safe.size()) {
    // 45 bytes make 60 digits, and with the 12 characters around them a word of 72, within the 75
    // that RFC 2047 allows. If the cut falls on a UTF-8 continuation byte it moves back: a
    // two-byte character at 44 and 45 goes whole into the next word. The lower bound keeps at
    // least one byte per word, so the loop always advances.
    std::size_t end = std::min(safe.size(), pos + chunk);
    while (end < safe.size() && end > pos + 1 && (static_cast<unsigned char>(safe[end]) & 0xC0) == 0x80) --end;
    // Readers drop the blank between two encoded words, so it does not show up in the decoded
    // text. AttachmentHeaders relies on it to find the places to fold.
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64(safe.substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

// Display names from outside go into the header quoted, or encoded.
std::string HeaderMailbox(const std::string& mailbox) {
  // Expects a mailbox that MailboxAddress has accepted, as SendMail makes sure; that check is what
  // keeps line breaks out of the parts copied here unchanged.
  const std::string trimmed = Trim(mailbox);
  const auto open = trimmed.find('<');
  if (open == std::string::npos) return trimmed;
  std::string display = Trim(trimmed.substr(0, open));
  const std::string address = trimmed.substr(open);
  // Takes off quotes already present so that they are not quoted a second time. A pair with
  // nothing inside leaves an empty name, and the address then stands alone.
  if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
    display = display.substr(1, display.size() - 2);
  }
  if (display.empty()) return address;
  // Encoded words must not stand inside a quoted string, so this name goes without quotes.
  if (!IsAscii(display)) return EncodeHeaderText(display) + " " + address;
  // The quotes keep a comma in the name, as in "Sales, North", from being read as the end of one
  // recipient.
  std::string quoted = "\"";
  for (char c : display) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" " + address;
}

std::string DateHeader() {
  // The names are fixed in English as mail dates require; strftime would take them from the
  // process's locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::chrono::system_clock::to_time_t(Clock().Now());
  std::tm utc{};
  // gmtime_r fills a local structure, which keeps this usable from several threads, and UTC
  // matches the fixed +0000 below.
  gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday % 7], utc.tm_mday,
                kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// SMTP wants CRLF line ends; the body's own text may have bare LF.
std::string WithCrlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is added only where none precedes: "a\nb\r\n" becomes "a\r\nb\r\n", so text that
    // already has CRLF is unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string AttachmentName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string name = HeaderSafe(slash == std::string::npos ? path : path.substr(slash + 1));
  // A path that ends in "/" leaves no name, and the headers need one.
  return name.empty() ? "attachment" : name;
}

std::string QuotedString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool IsAttributeChar(unsigned char c) {
  // RFC 2231 attribute-char: printable ASCII but for specials, "*", "'" and "%".
  if (c <= 0x20 || c >= 0x7f) return false;
  // "%" is excluded because it starts an escape in the encoded name, and "'" because it separates
  // the charset from the language.
  return std::string_view("()<>@,;:\\\"/[]?=*'%").find(static_cast<char>(c)) == std::string_view::npos;
}

// The attachment's two headers. An ASCII name goes into quoted strings as it
// is. Any other name goes, as mailers write it, into the disposition as RFC
// 2231 UTF-8 continuations (lines of at most 78 characters; a reader that
// knows RFC 2231 takes this one) and into the type's name as encoded words,
// which the readers that do not know RFC 2231 take.
std::vector<std::string> AttachmentHeaders(const std::string& name) {
  if (IsAscii(name)) {
    return {"Content-Type: application/octet-stream; name=" + QuotedString(name),
            "Content-Disposition: attachment; filename=" + QuotedString(name)};
  }
  std::vector<std::string> segments;
  std::string segment;
  // The longest line is the first: 10 characters for " filename*", 1 for the index, 2 for "*=", 7
  // for the charset, 54 for the segment and 1 for ";" make 75.
  constexpr std::size_t kSegment = 54;
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < name.size();) {
    // One character (all its UTF-8 bytes) stays in one segment.
    std::size_t end = i + 1;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    std::string encoded;
    for (std::size_t j = i; j < end; ++j) {
      const auto c = static_cast<unsigned char>(name[j]);
      // Other bytes become three characters each: the two bytes C3 BC turn into %C3%BC.
      if (IsAttributeChar(c)) {
        encoded += static_cast<char>(c);
      } else {
        encoded += '%';
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    // Closes the segment before it would grow too long: 50 characters and a 6-character escape
    // make 56, so the escape opens the next one.
    if (!segment.empty() && segment.size() + encoded.size() > kSegment) {
      segments.push_back(segment);
      segment.clear();
    }
    segment += encoded;
    i = end;
  }
  if (!segment.empty()) segments.push_back(segment);
  std::string disposition = "Content-Disposition: attachment";
  for (std::size_t k = 0; k < segments.size(); ++k) {
    // Only segment 0 names the charset, as RFC 2231 has it; the number gives a reader the order
    // for joining. The blank after each line break makes the line a continuation and not a new
    // header.
    disposition += ";\r\n filename*" + std::to_string(k) + "*=" + (k == 0 ? "UTF-8''" : "") + segments[k];
  }
  // Words of 39 bytes have 52 digits and 12 characters around them, 64 in all; with the 7 of "
  // name=" and its quote the first line comes to 71.
  std::string type = "Content-Type: application/octet-stream;\r\n name=\"";
  // 39 bytes a word: a continuation line stays within 78 characters.
  const std::string words = EncodeHeaderText(name, 39);
  // Encoded words are separated by one blank; each continues on a line of its own.
  for (const char c : words) {
    // A blank can only be a separator here, as Base64 has none. This depends on the name not being
    // ASCII, because EncodeHeaderText would return such a name as it is, blanks included.
    if (c == ' ') {
      type += "\r\n ";
    } else {
      type += c;
    }
  }
  return {type + "\"", disposition};
}

std::string RandomHex(std::size_t bytes) {
  std::string random(bytes, '\0');
  std::size_t got = 0;
  const UniqueFd fd(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  // A read may deliver fewer bytes than asked for, so it repeats until the buffer is full; an
  // error or end of file leads to the fallback below.
  while (fd && got < bytes) {
    const ssize_t n = ::read(fd.get(), random.data() + got, bytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < bytes) {
    // No random source: the clock and a counter still make the identifier unique here.
    static std::atomic<unsigned long long> counter{0};
    const auto value = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       (++counter << 48) ^ static_cast<unsigned long long>(::getpid());
    // Overwrites whatever was read. The 64-bit value is laid out byte by byte and starts again
    // after 8, so of 12 bytes the last four repeat the first four.
    for (std::size_t i = 0; i < bytes; ++i) random[i] = static_cast<char>(value >> ((i % 8) * 8));
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : random) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// A Message-ID unique to this mail, in the sender's domain, so replies and
// threads find it and filters do not take the mail for spam.
std::string MessageIdHeader(const std::string& fromAddress) {
  // The address has passed MailboxAddress, so its domain has no blank or ">" that could end the
  // identifier early.
  const auto at = fromAddress.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : fromAddress.substr(at + 1);
  if (domain.empty()) domain = "localhost";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return "Message-ID: <" + std::to_string(seconds) + "." + RandomHex(12) + "@" + domain + ">";
}

std::error_code CheckAttachment(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type test
  // then refuses it. The descriptor serves this check alone and closes on return.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return ErrnoCode();
  struct stat st {};
  const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
  return regular ? std::error_code() : make_error_code(SmtpError::kBadAttachment);
}

// The server as the host part of a URL; empty when it could change the URL's meaning.
std::string UrlHost(const std::string& server) {
  if (server.empty()) return {};
  for (unsigned char c : server) {
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c == '%') return {};
  }
  // An IPv6 address needs brackets so that its colons are not taken for the port's: "::1" becomes
  // "[::1]". One already in brackets stays as it is.
  if (server.find(':') != std::string::npos && server.front() != '[') return "[" + server + "]";
  return server;
}

std::error_code SessionError(CURLcode code) { return {static_cast<int>(code), SmtpSessionCategory()}; }

}  // namespace

const std::error_category& SmtpCategory() {
  // One instance for the whole process, because error categories are compared by address.
  static const SmtpErrorCategory category;
  return category;
}

const std::error_category& SmtpSessionCategory() {
  static const SessionCategory category;
  return category;
}

std::error_code make_error_code(SmtpError e) { return {static_cast<int>(e), SmtpCategory()}; }

// Returns the bare address of "x@y" or "Name <x@y>", and an empty string for what it refuses.
// Callers treat empty as an error.
std::string MailboxAddress(const std::string& mailbox) {
  const std::string trimmed = Trim(mailbox);
  std::string address = trimmed;
  const auto open = trimmed.find('<');
  if (open != std::string::npos) {
    const auto close = trimmed.find('>', open);
    // The first ">" after the "<" must be the last character. This also refuses a missing ">",
    // since npos differs from the last index, and any text after the address.
    if (close != trimmed.size() - 1) return {};
    const std::string display = trimmed.substr(0, open);
    if (HasControl(display) || display.find_first_of("<>") != std::string::npos) return {};
    address = trimmed.substr(open + 1, close - open - 1);
  }
  if (address.empty()) return {};
  for (unsigned char c : address) {
    if (!IsAddressChar(c)) return {};
  }
  return address;
}

// Input is checked before libcurl is asked to connect, so a bad mailbox or file is reported
// without contacting the server. The first error ends the call, and nothing is sent to only some
// of the recipients because of a bad address.
std::error_code SendMail(const SmtpAccount& account, const SmtpMessage& message) {
  const std::string host = UrlHost(account.server);
  if (host.empty() || account.port < 1 || account.port > 65535) return make_error_code(SmtpError::kNoServer);
  if (message.to.empty()) return make_error_code(SmtpError::kNoRecipient);
  const std::string from = MailboxAddress(message.from);
  if (from.empty()) return make_error_code(SmtpError::kBadAddress);

  InitCurlOnce();
  // Declared ahead of the lists and the MIME tree, so it is destroyed after them; the tree was
  // made for this handle.
  CurlPtr<CURL> curl(curl_easy_init());
  if (!curl) return SessionError(CURLE_FAILED_INIT);

  CurlPtr<curl_slist> recipients;
  std::string toHeader = "To: ";
  for (std::size_t i = 0; i < message.to.size(); ++i) {
    const std::string address = MailboxAddress(message.to[i]);
    if (address.empty()) return make_error_code(SmtpError::kBadAddress);
    curl_slist* grown = curl_slist_append(recipients.get(), ("<" + address + ">").c_str());
    // On failure the old list is untouched and still owned by recipients, which frees it on
    // return.
    if (grown == nullptr) return SessionError(CURLE_OUT_OF_MEMORY);
    // The append returns the same head once the list has an element. Calling reset alone would
    // free the list just extended, so ownership is let go first.
    recipients.release();
    recipients.reset(grown);
    // The envelope gets the bare address, while the header keeps the display name.
    toHeader += (i == 0 ? "" : ", ") + HeaderMailbox(message.to[i]);
  }
  for (const std::string& attachment : message.attachments) {
    if (auto ec = CheckAttachment(attachment)) return ec;
  }

  CurlPtr<curl_slist> headers;
  for (const std::string& line : {DateHeader(), MessageIdHeader(from), "From: " + HeaderMailbox(message.from),
                                  toHeader, "Subject: " + EncodeHeaderText(message.subject)}) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return SessionError(CURLE_OUT_OF_MEMORY);
    headers.release();
    headers.reset(grown);
  }

  CurlPtr<curl_mime> mime(curl_mime_init(curl.get()));
  if (!mime) return SessionError(CURLE_OUT_OF_MEMORY);
  const std::string body = WithCrlf(message.body);
  curl_mimepart* text = curl_mime_addpart(mime.get());
  // The body is passed with its length and copied by libcurl. Quoted-printable keeps long lines
  // and non-ASCII text within what SMTP servers accept.
  if (text == nullptr || curl_mime_data(text, body.data(), body.size()) != CURLE_OK ||
      curl_mime_type(text, "text/plain; charset=UTF-8") != CURLE_OK ||
      curl_mime_encoder(text, "quoted-printable") != CURLE_OK) {
    return SessionError(CURLE_OUT_OF_MEMORY);
  }
  for (const std::string& attachment : message.attachments) {
    curl_mimepart* file = curl_mime_addpart(mime.get());
    if (file == nullptr) return SessionError(CURLE_OUT_OF_MEMORY);
    if (const CURLcode code = curl_mime_filedata(file, attachment.c_str()); code != CURLE_OK) {
      // Passes libcurl's code on, since this call can fail for the file as well as for memory.
      return SessionError(code);
    }
    // The name's headers are ours: libcurl would write a name as raw 8-bit bytes.
    CurlPtr<curl_slist> partHeaders;
    for (const std::string& line : AttachmentHeaders(AttachmentName(attachment))) {
      curl_slist* grown = curl_slist_append(partHeaders.get(), line.c_str());
      if (grown == nullptr) return SessionError(CURLE_OUT_OF_MEMORY);
      partHeaders.release();
      partHeaders.reset(grown);
    }
    // With 1 the part takes the list over, but only on success. Releasing it before the result is
    // known would leak it on failure; not releasing it afterwards would free it twice.
    if (curl_mime_headers(file, partHeaders.get(), 1) != CURLE_OK) return SessionError(CURLE_OUT_OF_MEMORY);
    partHeaders.release();  // the part owns them now
    if (curl_mime_encoder(file, "base64") != CURLE_OK) return SessionError(CURLE_OUT_OF_MEMORY);
  }

  const std::string url = "smtp://" + host + ":" + std::to_string(account.port);
  const std::string mailFrom = "<" + from + ">";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(account.connectTimeout.count()));
  // Together with the next option this ends a session that moves less than one byte a second for
  // stallTimeout. There is no limit on the total time, so a large mail may take long as long as it
  // progresses.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(account.stallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
  // libcurl copies option strings but keeps only pointers to the two lists and the MIME tree, so
  // all three must live until the session is over.
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  // With both fields empty no login is attempted; a user or a password alone is enough to try one.
  if (!account.user.empty() || !account.password.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  // Blocks until the server has taken the mail or the session fails. The owners above release
  // everything on either way out.
  const CURLcode code = curl_easy_perform(c);
  return code == CURLE_OK ? std::error_code() : SessionError(code);
}

}  // namespace platform::smtp
