/*
 * Runs a POP3 session one command at a time: a command goes out, its reply is read to the end, and
 * only then can the next follow. ReceiveMore appends raw bytes to m_pending; the two reply readers
 * look for the end of the reply there, and the bytes used are erased so that the next reply starts
 * at the front. A time-out, a close or an over-long reply sets m_bBroken, after which only QUIT is
 * sent until ConnectOn starts afresh. Calls that take a message number first make sure of a LIST,
 * which itself needs a STAT.
 */
#include "server/mail/Pop3Connection.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "server/core/log/ServerLog.h"
#include "server/mail/MailLogText.h"
#include "server/mail/Pop3Message.h"
#include "server/mail/Pop3Reply.h"

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{30000};
constexpr std::size_t kReceiveChunk = 64 * 1024;
// What a size announced by the server may make us set aside before its bytes
// have come; the rest grows with what really arrives.
constexpr std::size_t kMaxUpfront = 8u * 1024 * 1024;
constexpr const char* kFilterWarning =
    "Warning: this computer has installed anti-virus software or firewall that interferes with our email system! "
    "Please disable this software!";

// A CR LF inside a value would end the USER or PASS line early and turn the rest into a command of
// its own. 120 characters pass, 121 do not; an empty value passes.
bool IsSendable(const std::string& value) {
  return value.size() <= CPop3Connection::kMaxCredentialLength && value.find_first_of("\r\n", 0) == std::string::npos &&
         value.find('\0') == std::string::npos;
}

}  // namespace

CPop3Connection::CPop3Connection(const Pop3Limits& limits) : m_limits(limits) {}

// May block: Disconnect sends QUIT and waits for its answer. POP3 servers carry out deletions only
// on QUIT, so a live session is not just dropped.
CPop3Connection::~CPop3Connection() {
  if (m_bConnected) Disconnect();
}

bool CPop3Connection::Connect(const std::string& server, const std::string& user, const std::string& password,
                              int port) {
  if (m_bConnected) Disconnect();
  if (!CheckCredentials(user, password)) return false;
  CPop3Socket socket;
  // The socket calls return true on an error. SetTimeout can only lengthen this wait: the default
  // 5000 ms gives 30000, while 60000 stays 60000.
  if (socket.Connect(server, port, std::max(m_timeout, kConnectTimeout))) return false;
  return ConnectOn(std::move(socket), user, password);
}

bool CPop3Connection::ConnectOn(CPop3Socket socket, const std::string& user, const std::string& password) {
  if (m_bConnected) Disconnect();
  // Checked again because callers may enter here directly; by now an earlier session is already
  // closed, even when the new values are refused.
  if (!CheckCredentials(user, password)) return false;
  m_socket = std::move(socket);
  m_pending.clear();
  m_bBroken = false;
  // Set before Login, since SendCommand refuses to send while this is false.
  m_bConnected = m_socket.IsOpen();
  if (!m_bConnected) return false;
  if (Login(user, password)) return true;
  Disconnect();
  return false;
}

bool CPop3Connection::CheckCredentials(const std::string& user, const std::string& password) {
  if (IsSendable(user) && IsSendable(password)) return true;
  // The user name is judged first, so it is the one named when both are bad. It is logged escaped;
  // of the password only the fact is logged.
  Refuse("account " + EscapeLogValue(user) + ": the " + (IsSendable(user) ? "password" : "user name") +
         " holds a line break or a NUL, or is longer than " + std::to_string(kMaxCredentialLength) +
         " characters, so it is not sent");
  return false;
}

// The greeting is read before USER, as it would otherwise be taken for the answer to USER. The
// chain stops at the first failure, so a refused user name means the password is not sent.
bool CPop3Connection::Login(const std::string& user, const std::string& password) {
  return ReadCommandResponse() && SendCommand("USER " + user + "\r\n") && ReadCommandResponse() &&
         SendCommand("PASS " + password + "\r\n") && ReadCommandResponse();
}

bool CPop3Connection::Noop() { return SendCommand("NOOP\r\n") && ReadCommandResponse(); }

bool CPop3Connection::Stat(int& count, std::int64_t& size) {
  return SendCommand("STAT\r\n") && ReadStatResponse(count, size);
}

bool CPop3Connection::List() {
  // Only List sets this flag; a direct call of Stat does not, so List then sends STAT once more.
  // The count it brings sizes the buffer for the LIST reply.
  if (!m_bStatDone) {
    int count = 0;
    std::int64_t size = 0;
    if (!Stat(count, size)) return false;
    m_bStatDone = true;
  }
  // A failed LIST leaves the flag false, so the next call that needs the sizes asks again instead
  // of using a partly filled m_sizes.
  m_bListDone = SendCommand("LIST\r\n") && ReadListResponse();
  return m_bListDone;
}

bool CPop3Connection::ListIfNeeded() { return m_bListDone || List(); }

void CPop3Connection::CheckMessageNumber(int n) const {
  // Zero needs its own test: it would pass the size comparison and then index before the first
  // element. The throw comes before RETR is sent, so the session stays in step.
  if (n < 1 || static_cast<std::size_t>(n) > m_sizes.size())
    throw std::invalid_argument("POP3 message " + std::to_string(n) + " is not in the mailbox listing");
}

bool CPop3Connection::GetMessageSize(int n, std::uint32_t& size) {
  if (!ListIfNeeded()) return false;
  CheckMessageNumber(n);
  size = m_sizes[static_cast<std::size_t>(n) - 1];
  return true;
}

bool CPop3Connection::Retrieve(int n, CPop3Message& message) {
  // Cleared before anything can fail, so that WasTooLong does not report an earlier message when
  // the listing fails.
  m_bTooLong = false;
  if (!ListIfNeeded()) return false;
  CheckMessageNumber(n);
  const std::uint32_t size = m_sizes[static_cast<std::size_t>(n) - 1];
  return SendCommand("RETR " + std::to_string(n) + "\r\n") && ReadRetrieveResponse(message, size);
}

bool CPop3Connection::Uidl(std::vector<std::string>& ids) {
  ids.clear();
  if (!SendCommand("UIDL\r\n")) return false;
  pop3::MultiLineEnd end{};
  // Only a guess for the buffer: 24 bytes a message, so 10 messages give 340. Before any STAT the
  // count is 0 and the guess 100; a longer reply still fits by growing.
  const std::size_t expected = static_cast<std::size_t>(std::max(m_nMessageCount, 0)) * 24 + 100;
  const Outcome outcome = ReadMultiLineResponse(m_limits.maxListReply, expected, end);
  if (outcome == Outcome::TooLong)
    Refuse("a UIDL reply longer than " + std::to_string(m_limits.maxListReply) + " bytes; the session is ended");
  if (outcome != Outcome::Positive) return false;
  const bool parsed = pop3::ParseUidlReply(std::string_view(m_pending).substr(0, end.contentEnd), ids);
  // Erased even when the list does not parse: the reply was read to its end, so the session stays
  // usable.
  m_pending.erase(0, end.replyEnd);
  if (!parsed) {
    ids.clear();
    Refuse("a UIDL reply that is not a list of message numbers 1, 2, ... and their ids");
  }
  return parsed;
}

std::size_t CPop3Connection::MaxMessageSize() const {
  // Room for the reply's status line and its terminating line.
  constexpr std::size_t kReplyFrame = 1024;
  // The default of 128 MiB gives 134216704 bytes; a bound of 1024 or less gives 0 instead of
  // wrapping round.
  return m_limits.maxMessageReply > kReplyFrame ? m_limits.maxMessageReply - kReplyFrame : 0;
}

bool CPop3Connection::Delete(int n) {
  if (!ListIfNeeded()) return false;
  return SendCommand("DELE " + std::to_string(n) + "\r\n") && ReadCommandResponse();
}

bool CPop3Connection::Disconnect() {
  bool result = false;
  if (m_bConnected) {
    // After a reply that was not read to its end the stream is out of step:
    // QUIT still goes out, but nothing more is read from it.
    const bool inStep = !m_bBroken;
    // Sent straight through the socket, because SendCommand refuses a broken session. m_bBroken is
    // left as it is, so IsBroken still tells after the close; ConnectOn clears it.
    const bool sent = !m_socket.SendAll("QUIT\r\n");
    result = inStep && sent && ReadCommandResponse();
    m_bConnected = false;
    m_bStatDone = false;
    m_bListDone = false;
  }
  m_socket.Close();
  m_pending.clear();
  return result;
}

// ---- sending and reading ----

bool CPop3Connection::SendCommand(std::string_view command) {
  // The one gate for all commands but QUIT: nothing is sent whose reply could be confused with the
  // rest of an unread one.
  if (!m_bConnected || m_bBroken) return false;
  if (m_socket.SendAll(command)) return FailBroken();
  return true;
}

// Returns false so that callers can mark the session and fail in one statement.
bool CPop3Connection::FailBroken() {
  m_bBroken = true;
  return false;
}

void CPop3Connection::Refuse(const std::string& what) { g_pLog->WriteLine("POP3 client refused: " + what); }

void CPop3Connection::WarnOnNegative(std::string_view statusLine) {
  if (pop3::MentionsTimeoutProtection(statusLine)) g_pLog->WriteLine(kFilterWarning);
}

bool CPop3Connection::ReceiveMore() {
  if (m_bBroken || !m_socket.IsOpen()) return false;
  if (m_socket.WaitReadable(m_timeout)) return FailBroken();
  const std::size_t before = m_pending.size();
  // Received straight into the pending bytes; only what arrived is kept.
  m_pending.resize(before + kReceiveChunk);
  std::size_t received = 0;
  const std::error_code ec = m_socket.Receive(m_pending.data() + before, kReceiveChunk, received);
  // Cuts off the unfilled part of the chunk, also on an error; left in, its zero bytes would be
  // read as server data.
  m_pending.resize(before + received);
  if (ec || received == 0) return FailBroken();
  return true;
}

CPop3Connection::Outcome CPop3Connection::ReadStatusLine(std::string& statusLine, std::size_t limit) {
  std::size_t searched = 0;
  for (;;) {
    const std::size_t end = m_pending.find("\r\n", searched);
    // The limit counts the line without its CR LF, so a line of exactly `limit` bytes passes.
    if (end != std::string::npos && end <= limit) {
      statusLine.assign(m_pending, 0, end);
      m_pending.erase(0, end + 2);
      if (pop3::IsPositiveReply(statusLine)) return Outcome::Positive;
      WarnOnNegative(statusLine);
      return Outcome::Negative;
    }
    if (end != std::string::npos || m_pending.size() > limit) {
      Refuse("a reply line longer than " + std::to_string(limit) + " bytes; the session is ended");
      FailBroken();
      return Outcome::Broken;
    }
    // Steps back one byte, as a CR may have come without its LF: with "+OK\r" pending, the search
    // resumes at 3 and finds the pair once "\n" arrives.
    searched = m_pending.empty() ? 0 : m_pending.size() - 1;
    if (!ReceiveMore()) return Outcome::Broken;
  }
}

bool CPop3Connection::ReadCommandResponse() {
  std::string line;
  return ReadStatusLine(line, m_limits.maxLineReply) == Outcome::Positive;
}

bool CPop3Connection::ReadStatResponse(int& count, std::int64_t& size) {
  std::string line;
  if (ReadStatusLine(line, m_limits.maxLineReply) != Outcome::Positive) return false;
  if (!pop3::ParseStatReply(line, count, size)) {
    // "+ok" in lower case is a positive reply, but not a STAT reply we read.
    if (line.compare(0, 3, "+OK") == 0) Refuse("a STAT reply without a message count and a mailbox size in range");
    return false;
  }
  // Kept for the buffer guesses of LIST and UIDL; message numbers are checked against m_sizes
  // instead.
  m_nMessageCount = count;
  return true;
}

CPop3Connection::Outcome CPop3Connection::ReadMultiLineResponse(std::size_t limit, std::size_t expected,
                                                                pop3::MultiLineEnd& end) {
  std::string statusLine;
  const Outcome status = ReadStatusLine(statusLine, std::min(limit, m_limits.maxLineReply));
  if (status != Outcome::Positive) return status;
  const std::size_t used = statusLine.size() + 2;
  // The limit covers the whole reply, so the status line already taken is subtracted: after
  // "+OK\r\n", 5 bytes less remain for the data.
  const std::size_t room = limit > used ? limit - used : 0;
  // A false count or size from the server costs at most 8 MiB plus one chunk here. The extra chunk
  // leaves space for ReceiveMore's temporary growth.
  if (m_pending.capacity() < expected) m_pending.reserve(std::min({expected, room, kMaxUpfront}) + kReceiveChunk);
  std::size_t searched = 0;
  for (;;) {
    const auto found = pop3::FindMultiLineEnd(m_pending, searched);
    if (found && found->replyEnd <= room) {
      end = *found;
      return Outcome::Positive;
    }
    // Not logged here, unlike an over-long status line: the caller logs TooLong, as it knows which
    // reply it was.
    if (found || m_pending.size() > room) {
      FailBroken();
      return Outcome::TooLong;
    }
    // The terminator may straddle what came so far and what comes next.
    searched = m_pending.size() > 4 ? m_pending.size() - 4 : 0;
    if (!ReceiveMore()) return Outcome::Broken;
  }
}

bool CPop3Connection::ReadListResponse() {
  pop3::MultiLineEnd end{};
  const std::size_t expected = static_cast<std::size_t>(std::max(m_nMessageCount, 0)) * 14 + 100;
  const Outcome outcome = ReadMultiLineResponse(m_limits.maxListReply, expected, end);
  if (outcome == Outcome::TooLong)
    Refuse("a LIST reply longer than " + std::to_string(m_limits.maxListReply) + " bytes; the session is ended");
  if (outcome != Outcome::Positive) return false;
  const bool parsed = pop3::ParseListReply(std::string_view(m_pending).substr(0, end.contentEnd), m_sizes);
  m_pending.erase(0, end.replyEnd);
  if (!parsed) Refuse("a LIST reply that is not a list of message numbers 1, 2, ... and their sizes");
  return parsed;
}

bool CPop3Connection::ReadRetrieveResponse(CPop3Message& message, std::uint32_t listedSize) {
  pop3::MultiLineEnd end{};
  const Outcome outcome =
      ReadMultiLineResponse(m_limits.maxMessageReply, static_cast<std::size_t>(listedSize) + 100, end);
  m_bTooLong = outcome == Outcome::TooLong;
  if (outcome == Outcome::TooLong)
    Refuse("a message longer than " + std::to_string(m_limits.maxMessageReply) +
           " bytes; it is not retrieved and the session is ended");
  if (outcome != Outcome::Positive) return false;
  // The view points into m_pending, so the text must be taken before the erase below.
  message.SetText(pop3::UnstuffMessage(std::string_view(m_pending).substr(0, end.contentEnd)));
  m_pending.erase(0, end.replyEnd);
  // A large message leaves no large buffer behind for the rest of the visit.
  if (m_pending.capacity() > kMaxUpfront) std::string(m_pending).swap(m_pending);
  return true;
}
