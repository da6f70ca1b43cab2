/*
 * Splits a stored message at its first empty line and reads header fields from the part before it,
 * so that a line in the body is not taken for a field.
 */
#include "server/mail/Pop3Message.h"

#include "server/mail/MailHeader.h"

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

}  // namespace

std::string_view CPop3Message::GetHeaders() const {
  const std::string_view text(m_text);
  // Without an empty line find gives npos, and substr then returns everything. For "A:
  // b\r\n\r\nHi" the headers are "A: b" and the body starts at 8.
  return text.substr(0, text.find(kHeaderEnd));
}

std::string_view CPop3Message::GetBody() const {
  const std::string_view text(m_text);
  const std::size_t end = text.find(kHeaderEnd);
  return end == std::string_view::npos ? std::string_view{} : text.substr(end + kHeaderEnd.size());
}

std::string CPop3Message::GetHeaderValue(std::string_view name) const { return HeaderFieldValue(GetHeaders(), name); }

std::string CPop3Message::GetReplyAddress() const {
  for (const char* field : {"Reply-To", "From", "Sender", "Return-Path"}) {
    std::string value = GetHeaderValue(field);
    // A field that is present but empty counts as absent, so the next one is tried.
    if (!value.empty()) return value;
  }
  return {};
}

std::string CPop3Message::GetHeaderParameter(std::string_view name) const {
  return HeaderParameter(GetHeaderValue("Content-Type"), name);
}

std::string ExtractAddress(std::string_view text) {
  const std::size_t open = text.find('<');
  const std::size_t close = text.find('>');
  // "X <a@b>" gives 2 and 6, hence "a@b"; "<>" gives 0 and 1, fails the test and comes back whole.
  if (open != std::string_view::npos && close != std::string_view::npos && open + 1 < close)
    return std::string(text.substr(open + 1, close - open - 1));
  return std::string(text);
}
