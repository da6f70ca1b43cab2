/*
 * Plays one scripted POP3 conversation over loopback, so a mail client can be run against fixed
 * replies. The constructor opens the listening socket and starts a thread, which accepts a single
 * connection, walks the steps in order and records each command line it reads. The mutex guards
 * the command list, the connection flag and the release flag shared with the calling thread. A
 * script with a hold step needs Release() before Finish(), which otherwise waits forever.
 */
#include "server/mail/tests/FakePop3Server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

std::vector<FakePop3Server::Step> FakePop3Server::LoginSteps() {
  // The greeting goes out unprompted; each of the two answers first consumes one command line.
  return {Send("+OK ready\r\n"), Answer("+OK\r\n"), Answer("+OK logged in\r\n")};
}

FakePop3Server::FakePop3Server(std::vector<Step> script) : m_script(std::move(script)) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at zero, so bind() picks a free one and getsockname() reads it back.
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("fake POP3 server: cannot listen on 127.0.0.1");
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { Run(); });
}

FakePop3Server::~FakePop3Server() {
  // Must precede the join: a thread in a hold step waits on the condition variable, which a socket
  // shutdown doesn't wake.
  Release();
  // Wakes a blocked accept() or recv(); the thread then ends.
  ::shutdown(m_listen, SHUT_RDWR);
  {
    std::lock_guard lock(m_mutex);
    if (m_conn >= 0) ::shutdown(m_conn, SHUT_RDWR);
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_conn >= 0) ::close(m_conn);
  ::close(m_listen);
}

void FakePop3Server::Release() {
  std::lock_guard lock(m_mutex);
  m_released = true;
  m_cv.notify_all();
}

std::vector<std::string> FakePop3Server::Finish() {
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard lock(m_mutex);
  return m_commands;
}

bool FakePop3Server::WasConnected() {
  std::lock_guard lock(m_mutex);
  return m_connected;
}

bool FakePop3Server::ReadLine(std::string& line) {
  for (;;) {
    // TCP may split or merge lines. With "USER a\r\nPA" buffered, end is 6, eight bytes are erased
    // and "PA" stays for the next call.
    const std::size_t end = m_buffer.find("\r\n");
    if (end != std::string::npos) {
      line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 2);
      std::lock_guard lock(m_mutex);
      m_commands.push_back(line);
      return true;
    }
    char chunk[4096];
    const ssize_t n = ::recv(m_conn, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

bool FakePop3Server::SendPieces(const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    if (::send(m_conn, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) return false;
  }
  return true;
}

void FakePop3Server::Run() {
  const int conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn < 0) return;
  {
    std::lock_guard lock(m_mutex);
    m_conn = conn;
    m_connected = true;
  }
  // Sends each piece without waiting to merge it with the next.
  const int one = 1;
  ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string line;
  for (const Step& step : m_script) {
    switch (step.kind) {
      case Step::Send:
        if (!SendPieces(step.pieces)) return;
        break;
      case Step::Answer:
        if (!ReadLine(line) || !SendPieces(step.pieces)) return;
        break;
      case Step::Hold: {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_released; });
        break;
      }
      case Step::Close:
        ::shutdown(conn, SHUT_RDWR);
        return;
    }
  }
  // Once the script runs out, commands are still recorded and answered until the client closes;
  // QUIT shuts only the sending side.
  while (ReadLine(line)) {
    if (line == "QUIT") {
      SendPieces({"+OK bye\r\n"});
      ::shutdown(conn, SHUT_WR);
    } else {
      SendPieces({"-ERR not in the script\r\n"});
    }
  }
}
