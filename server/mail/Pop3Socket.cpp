/*
 * Owns one IPv4 TCP descriptor and turns system call failures into error codes. Connect resolves
 * the host, connects in non-blocking mode so that poll can limit the wait, then returns the socket
 * to blocking mode with a send time-out. After that, callers pair WaitReadable with Receive, since
 * Receive itself sets no time limit. The value -1 in m_fd means closed, and Close, the moves and
 * the open checks all rely on it.
 */
#include "server/mail/Pop3Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

namespace {

// Call it directly after the failing call, before anything else can overwrite errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

int PollTimeout(std::chrono::milliseconds timeout) {
  // poll takes a negative time-out as "wait forever", so an already expired wait becomes an
  // immediate check instead.
  if (timeout.count() < 0) return 0;
  return timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
}

// A dotted IPv4 address as it stands, else the name's first IPv4 address.
std::error_code ResolveIPv4(const std::string& host, in_addr& address) {
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) return std::make_error_code(std::errc::host_unreachable);
  // Frees the whole result list on return; the address is copied out before that.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  return {};
}

// Waits for a non-blocking connect to finish and collects its outcome.
std::error_code FinishConnect(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLOUT, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, PollTimeout(timeout));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return LastError();
  if (rc == 0) return std::make_error_code(std::errc::timed_out);
  int error = 0;
  socklen_t length = sizeof error;
  // Writable only means the attempt has ended, whether well or badly; SO_ERROR tells which.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return LastError();
  return error == 0 ? std::error_code{} : std::error_code(error, std::generic_category());
}

}  // namespace

CPop3Socket::~CPop3Socket() { Close(); }

// Leaving -1 behind keeps the source's destructor from closing the descriptor that moved here.
CPop3Socket::CPop3Socket(CPop3Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CPop3Socket& CPop3Socket::operator=(CPop3Socket&& other) noexcept {
  // Without this test a self-move would close the very connection it should keep.
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

void CPop3Socket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::error_code CPop3Socket::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  // An earlier connection is dropped even when the new attempt fails, including on a bad port.
  Close();
  if (port <= 0 || port > 65535) return std::make_error_code(std::errc::invalid_argument);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  if (auto ec = ResolveIPv4(host, peer.sin_addr)) return ec;

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return LastError();
  // Stored before connecting so that the Close at the end releases it after any later failure.
  m_fd = fd;
  std::error_code ec;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    ec = errno == EINPROGRESS ? FinishConnect(fd, timeout) : LastError();
  }
  // Back to blocking: every later read waits in poll() first, and a send that
  // the peer never takes ends with the send time-out.
  const int flags = ec ? 0 : ::fcntl(fd, F_GETFL);
  // The first error wins: each later step is skipped once ec is set.
  if (!ec && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) ec = LastError();
  if (!ec) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // timeval wants whole seconds and the remainder in microseconds: 1500 ms becomes 1 s and
    // 500000 µs.
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) ec = LastError();
  }
  if (ec) Close();
  return ec;
}

std::error_code CPop3Socket::SendAll(std::string_view bytes) {
  if (m_fd < 0) return std::make_error_code(std::errc::not_connected);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On this blocking socket, these codes mean the send time-out ran out. Part of the bytes may
      // already have gone out, and the caller is not told how many.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::make_error_code(std::errc::timed_out);
      return LastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code CPop3Socket::WaitReadable(std::chrono::milliseconds timeout) {
  if (m_fd < 0) return std::make_error_code(std::errc::not_connected);
  pollfd p{m_fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, PollTimeout(timeout));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return LastError();
  if (rc == 0) return std::make_error_code(std::errc::timed_out);
  // A hang-up or socket error also ends the wait here; the following Receive reports it.
  return {};
}

std::error_code CPop3Socket::Receive(char* buffer, std::size_t size, std::size_t& received) {
  // Stays 0 on failure too, so check the error code before reading 0 as a close. A zero size would
  // also give 0.
  received = 0;
  if (m_fd < 0) return std::make_error_code(std::errc::not_connected);
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer, size, 0);
    if (n >= 0) {
      received = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return LastError();
  }
}
