#pragma once
// The TCP stream a POP3 session runs on: IPv4, plain (no TLS), every wait
// bounded. Errors are reported as values; the socket is closed with its owner.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

class CPop3Socket {
 public:
  CPop3Socket() = default;
  // Takes over a connected stream socket (tests and fuzzing run sessions on
  // one end of a socket pair).
  explicit CPop3Socket(int fd) : m_fd(fd) {}
  ~CPop3Socket();
  CPop3Socket(CPop3Socket&& other) noexcept;
  CPop3Socket& operator=(CPop3Socket&& other) noexcept;
  CPop3Socket(const CPop3Socket&) = delete;
  CPop3Socket& operator=(const CPop3Socket&) = delete;

  // Connects to `port` of `host`: a dotted IPv4 address as it stands,
  // otherwise the first IPv4 address the name resolves to. The connection
  // must stand within `timeout`; sends are bounded by it too.
  std::error_code Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
  // Sends every byte (a short send goes on with the rest).
  std::error_code SendAll(std::string_view bytes);
  // Returns once data (or the peer's close) can be read; timed_out when
  // nothing came within `timeout`.
  std::error_code WaitReadable(std::chrono::milliseconds timeout);
  // Receives what is there, at most `size` bytes; `received` 0 means the peer
  // closed the connection.
  std::error_code Receive(char* buffer, std::size_t size, std::size_t& received);
  void Close();
  [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};
