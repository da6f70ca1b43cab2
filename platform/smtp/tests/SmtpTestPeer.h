// The SMTP test peer (scripts/peers/smtp-peer, aiosmtpd) started for one test
// on 127.0.0.1 and stopped by its process id at the end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "testsupport/TestSupport.h"

namespace smtp_test {

class SmtpTestPeer {
 public:
  struct Options {
    std::string auth;  // "USER:PASSWORD": AUTH required; empty: none offered
    int refuse = 0;    // the first N messages are refused
  };
  struct Message {
    bool accepted = false;
    std::string from;
    std::vector<std::string> rcpt;
    std::string auth;  // "MECHANISM LOGIN PASSWORD" or empty
    std::string data;  // the message bytes as received
  };

  // Starts the peer and waits until it listens; throws when it does not.
  explicit SmtpTestPeer(const Options& options);
  SmtpTestPeer() : SmtpTestPeer(Options{}) {}
  ~SmtpTestPeer();
  SmtpTestPeer(const SmtpTestPeer&) = delete;
  SmtpTestPeer& operator=(const SmtpTestPeer&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  // The folder the peer records into (a test that gives up root opens it to
  // the account it takes on).
  [[nodiscard]] const std::filesystem::path& Folder() const { return dir_.path(); }
  // Every message recorded so far, in arrival order.
  [[nodiscard]] std::vector<Message> Messages() const;

 private:
  testsupport::TempDir dir_{"quorbis-smtp"};
  platform::Process process_;
  int port_ = 0;
};

}  // namespace smtp_test
