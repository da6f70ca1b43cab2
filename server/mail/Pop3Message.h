#pragma once
// A message fetched from a POP3 mailbox: the text as the server sent it
// (CR LF line ends, byte-stuffing undone), kept whole, NUL bytes included.

#include <string>
#include <string_view>
#include <utility>

class CPop3Message {
 public:
  void SetText(std::string text) { m_text = std::move(text); }
  [[nodiscard]] const std::string& GetText() const { return m_text; }

  // The text before the first empty line ("\r\n\r\n"); all of it when there
  // is none. Both views stay valid while the text is unchanged.
  [[nodiscard]] std::string_view GetHeaders() const;
  // The text after the first empty line; empty when there is none.
  [[nodiscard]] std::string_view GetBody() const;
  // The value of the first header field `name` (any case), folded lines
  // joined; empty when absent.
  [[nodiscard]] std::string GetHeaderValue(std::string_view name) const;
  [[nodiscard]] std::string GetFrom() const { return GetHeaderValue("From"); }
  // Reply-To, else From, else Sender, else Return-Path.
  [[nodiscard]] std::string GetReplyAddress() const;
  // A parameter of the message's Content-Type field ("boundary"); empty when
  // absent.
  [[nodiscard]] std::string GetHeaderParameter(std::string_view name) const;

 private:
  std::string m_text;
};

// The bare address of a header value: the text between the first "<" and the
// first ">" when both are there with something between them in that order;
// otherwise the whole value.
[[nodiscard]] std::string ExtractAddress(std::string_view text);
