// Whatever a POP3 server sends, the session neither crashes nor reads past
// what it received: the input is the server's whole side of one session.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/Pop3Connection.h"
#include "server/mail/Pop3Message.h"
#include "server/mail/Pop3Reply.h"

namespace {

// The session's socket buffer must take the whole input before the session reads.
constexpr std::size_t kMaxInput = 64 * 1024;

void CheckParsers(std::string_view data) {
  int count = 0;
  std::int64_t size = 0;
  if (pop3::ParseStatReply(data, count, size) && (count < 0 || size < 0)) std::abort();
  std::vector<std::uint32_t> sizes;
  if (pop3::ParseListReply(data, sizes) && sizes.size() > data.size() / 4) std::abort();
  std::vector<std::string> ids;
  if (pop3::ParseUidlReply(data, ids) && ids.size() > data.size() / 5) std::abort();
  if (pop3::UnstuffMessage(data).size() > data.size()) std::abort();
  if (const auto end = pop3::FindMultiLineEnd(data)) {
    if (end->contentEnd > end->replyEnd || end->replyEnd > data.size()) std::abort();
  }
}

void RunSession(CPop3Socket socket) {
  Pop3Limits limits;
  limits.maxLineReply = 1024;
  limits.maxListReply = 16 * 1024;
  limits.maxMessageReply = 32 * 1024;
  CPop3Connection session(limits);
  session.SetTimeout(std::chrono::milliseconds(1000));
  if (!session.ConnectOn(std::move(socket), "user", "password")) return;
  session.Noop();
  int count = 0;
  std::int64_t size = 0;
  session.Stat(count, size);
  try {
    std::uint32_t listed = 0;
    if (session.GetMessageSize(1, listed)) {
      CPop3Message message;
      if (session.Retrieve(1, message)) {
        (void)ExtractAddress(message.GetReplyAddress());
        (void)message.GetHeaderParameter("boundary");
        if (message.GetHeaders().size() + message.GetBody().size() > message.GetText().size()) std::abort();
      }
    }
  } catch (const std::invalid_argument&) {
    // A message number the listing does not hold: the caller's error path.
  }
  std::vector<std::string> ids;
  session.Uidl(ids);
  session.Delete(1);
  session.Disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckParsers(input);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const int buffer = static_cast<int>(2 * kMaxInput);
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);  // the server has said all it will say
  RunSession(CPop3Socket(fds[0]));
  ::close(fds[1]);
  return 0;
}
