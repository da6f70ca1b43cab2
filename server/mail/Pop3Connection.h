#pragma once
// One visit to a POP3 mailbox: plain TCP, USER and PASS, then NOOP, STAT,
// LIST, RETR, DELE and QUIT. Everything the server sends is distrusted: every
// reply is bounded, every wait is bounded, and once a reply could not be read
// to its end the session takes no further command, so a late reply can never
// be read as the answer to the next one.
//
// Results are true on success and false on failure. Apart from the warning
// about a filtering program and one line per refused reply or credential, the
// caller logs its own texts; no command, reply text or password is ever logged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/Pop3Reply.h"
#include "server/mail/Pop3Socket.h"

class CPop3Message;

// The longest replies the client takes. A reply beyond its bound is refused
// with a log line and ends the session's use.
struct Pop3Limits {
  std::size_t maxLineReply = 64 * 1024;              // greeting, USER, PASS, NOOP, STAT, DELE, QUIT
  std::size_t maxListReply = 16u * 1024 * 1024;      // LIST
  std::size_t maxMessageReply = 128u * 1024 * 1024;  // RETR: the message and its reply line
};

class CPop3Connection {
 public:
  // User names and passwords longer than this are refused before sending.
  static constexpr std::size_t kMaxCredentialLength = 120;

  explicit CPop3Connection(const Pop3Limits& limits = {});
  ~CPop3Connection();
  CPop3Connection(const CPop3Connection&) = delete;
  CPop3Connection& operator=(const CPop3Connection&) = delete;

  // TCP connection, greeting, USER, PASS. A user name or password that holds
  // CR, LF or NUL, or is longer than kMaxCredentialLength, is refused before
  // anything is connected or sent. After a failure past the TCP connection
  // the session is closed with QUIT.
  bool Connect(const std::string& server, const std::string& user, const std::string& password, int port);
  // The same session on a stream connected elsewhere (a socket pair in tests
  // and fuzzing).
  bool ConnectOn(CPop3Socket socket, const std::string& user, const std::string& password);

  bool Noop();
  // STAT: the message count and the mailbox size in bytes.
  bool Stat(int& count, std::int64_t& size);
  // STAT when this object has not sent its own yet, then LIST.
  bool List();
  // The LIST size of message n (1-based); LIST first when needed. Throws
  // std::invalid_argument when n is not a listed message.
  bool GetMessageSize(int n, std::uint32_t& size);
  // RETR n into `message`; LIST first when needed. Throws
  // std::invalid_argument when n is not a listed message.
  bool Retrieve(int n, CPop3Message& message);
  // UIDL: the unique id of every message, in listing order. False on a
  // negative reply (a server without the command), the session then still
  // usable, or when the reply could not be read.
  bool Uidl(std::vector<std::string>& ids);
  // DELE n; LIST first when needed. Any n is sent: the server judges it.
  bool Delete(int n);
  // QUIT when connected, then the socket is closed. True when QUIT was
  // answered positively; false when not connected.
  bool Disconnect();

  // The longest wait for the server during a reply (and for the connection).
  void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
  [[nodiscard]] bool IsConnected() const { return m_bConnected; }
  [[nodiscard]] int MessageCount() const { return m_nMessageCount; }
  // A reply could not be read to its end (a time-out, a close, a reply over
  // its bound): the session takes no further command, QUIT aside.
  [[nodiscard]] bool IsBroken() const { return m_bBroken; }
  // The last Retrieve failed because the message was longer than the bound.
  [[nodiscard]] bool WasTooLong() const { return m_bTooLong; }
  // The messages the last LIST named, and their sizes.
  [[nodiscard]] const std::vector<std::uint32_t>& ListedSizes() const { return m_sizes; }
  // The longest message Retrieve reads; a longer one breaks the session.
  [[nodiscard]] std::size_t MaxMessageSize() const;

 private:
  // Broken and TooLong leave the stream out of step: the session takes no
  // further command.
  enum class Outcome { Positive, Negative, Broken, TooLong };

  // Refuses (with a log line) values that could end the command early or do
  // not fit it.
  bool CheckCredentials(const std::string& user, const std::string& password);
  bool Login(const std::string& user, const std::string& password);
  bool SendCommand(std::string_view command);
  // Reads until the first CR LF; `statusLine` gets the line without it.
  Outcome ReadStatusLine(std::string& statusLine, std::size_t limit);
  // Reads a single-line reply.
  bool ReadCommandResponse();
  bool ReadStatResponse(int& count, std::int64_t& size);
  // Reads a multi-line reply of at most `limit` bytes, `expected` announced
  // by the server. Positive: the data (after the status line, byte-stuffed,
  // last CR LF included) stands at the front of the pending bytes as `end`
  // tells. A negative status line ends the reply at once.
  Outcome ReadMultiLineResponse(std::size_t limit, std::size_t expected, pop3::MultiLineEnd& end);
  bool ReadListResponse();
  bool ReadRetrieveResponse(CPop3Message& message, std::uint32_t listedSize);
  // Receives once more into the pending bytes; false (and the session
  // broken) on a time-out, a socket error or the server's close.
  bool ReceiveMore();
  bool FailBroken();
  void Refuse(const std::string& what);
  void WarnOnNegative(std::string_view statusLine);
  void CheckMessageNumber(int n) const;
  bool ListIfNeeded();

  Pop3Limits m_limits;
  CPop3Socket m_socket;
  std::string m_pending;  // received and not yet read as a reply
  std::chrono::milliseconds m_timeout{5000};
  bool m_bConnected = false;
  bool m_bBroken = false;
  bool m_bTooLong = false;
  bool m_bStatDone = false;
  bool m_bListDone = false;
  int m_nMessageCount = 0;
  std::vector<std::uint32_t> m_sizes;
};
