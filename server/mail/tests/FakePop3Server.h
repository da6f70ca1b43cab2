#pragma once
// A scripted POP3 server on 127.0.0.1 for byte-level cases a real server never
// produces: odd greetings, replies in pieces, stalls, closes mid-reply. It
// takes one connection and plays its script; after the script it answers
// QUIT with "+OK" and ends when the client closes.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakePop3Server {
 public:
  struct Step {
    enum Kind {
      Send,    // sends `pieces` one after the other
      Answer,  // reads one command line (recorded), then sends `pieces`
      Hold,    // waits until Release()
      Close,   // closes the connection
    } kind;
    std::vector<std::string> pieces;
  };
  static Step Send(std::string bytes) { return {Step::Send, {std::move(bytes)}}; }
  static Step Answer(std::string bytes) { return {Step::Answer, {std::move(bytes)}}; }
  static Step AnswerInPieces(std::vector<std::string> pieces) { return {Step::Answer, std::move(pieces)}; }
  static Step Hold() { return {Step::Hold, {}}; }
  static Step Close() { return {Step::Close, {}}; }
  // Greeting, USER and PASS answered positively.
  static std::vector<Step> LoginSteps();

  explicit FakePop3Server(std::vector<Step> script);
  ~FakePop3Server();
  FakePop3Server(const FakePop3Server&) = delete;
  FakePop3Server& operator=(const FakePop3Server&) = delete;

  [[nodiscard]] int Port() const { return m_port; }
  // Lets a Hold step go on.
  void Release();
  // Waits until the server has ended (the client closed, or the script
  // closed), then gives every command line it read, without CR LF.
  std::vector<std::string> Finish();
  // True when a connection was accepted at all.
  [[nodiscard]] bool WasConnected();

 private:
  void Run();
  bool ReadLine(std::string& line);
  bool SendPieces(const std::vector<std::string>& pieces);

  std::vector<Step> m_script;
  int m_listen = -1;
  int m_conn = -1;
  int m_port = 0;
  std::string m_buffer;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_released = false;
  bool m_connected = false;
  std::vector<std::string> m_commands;
  std::thread m_thread;
};
