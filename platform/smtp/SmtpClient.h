#pragma once
// Sending one mail over SMTP, in place of the SMTP client kit: one call opens
// the connection, authenticates when asked, sends one message with at most one
// attachment and closes. Every failure comes back as an error code; nothing
// of the session (and never the password) is written anywhere.
//
// - AUTH LOGIN with the user name and password when either is set, none
//   otherwise.
// - The session is moved to TLS when the server offers STARTTLS (its
//   certificate is checked); a server without it is used in plain text.
// - Addresses are single mailboxes: "a@b.example" or "Name <a@b.example>".
//   One that holds control characters, blanks outside a display name or
//   stray angle brackets is refused before anything is sent, so a value from
//   outside can neither add a recipient nor an SMTP command.

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace platform::smtp {

struct SmtpAccount {
  std::string server;  // host name or address
  int port = 25;
  std::string user;
  std::string password;
  // A connection not made in this time fails; so does a session that moves
  // no byte for `stallTimeout` (a large attachment may take long in total).
  std::chrono::seconds connectTimeout{30};
  std::chrono::seconds stallTimeout{60};
};

struct SmtpMessage {
  std::string from;
  // Every recipient, in order; all of them appear in the To header.
  std::vector<std::string> to;
  std::string subject;  // UTF-8; encoded for the header when not ASCII
  std::string body;     // UTF-8 text; lone line feeds are sent as CRLF
  // Files sent as attachments under their own names, in order; none for a
  // mail of text alone.
  std::vector<std::string> attachments;
};

enum class SmtpError {
  kBadAddress = 1,  // a sender or recipient address that is no single mailbox
  kNoRecipient,     // no recipient given
  kNoServer,        // no server name, or a port outside 1..65535
  kBadAttachment,   // the attachment is not a readable regular file
};

const std::error_category& SmtpCategory();
std::error_code make_error_code(SmtpError e);

// Failures of the session itself (connection, TLS, authentication, a
// refused recipient or message) carry libcurl's result code in this category.
const std::error_category& SmtpSessionCategory();

// Sends `message` through `account`. Empty on success.
std::error_code SendMail(const SmtpAccount& account, const SmtpMessage& message);

// The address part of a mailbox ("a@b" of "Name <a@b>"), or empty when the
// text is no single mailbox (see above).
std::string MailboxAddress(const std::string& mailbox);

}  // namespace platform::smtp

template <>
struct std::is_error_code_enum<platform::smtp::SmtpError> : std::true_type {};
