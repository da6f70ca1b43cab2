#pragma once
// The Dovecot POP3 peer of the mail tests (scripts/peers/dovecot-start) on
// 127.0.0.1: started once per test program, stopped by its state file (and
// by the script itself once the test program has ended), its one mailbox
// filled the way a mail server delivers into a Maildir.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/mail/tests/MailTestSupport.h"
#include "testsupport/TestSupport.h"

namespace mailtest {

class DovecotPeer {
 public:
  // Starts the peer; nullptr when it does not start.
  static std::unique_ptr<DovecotPeer> Start() {
    auto peer = std::unique_ptr<DovecotPeer>(new DovecotPeer);
    const std::filesystem::path script = SourceDir() / "scripts/peers/dovecot-start";
    if (testsupport::RunShell(testsupport::ShellQuote(script.string()) + " " +
                              testsupport::ShellQuote(peer->StateFile().string()) + " " + std::to_string(::getpid()) +
                              " >/dev/null") != 0)
      return nullptr;
    auto values = testsupport::ReadPeerState(peer->StateFile());
    peer->host = values["POP3_HOST"];
    peer->port = std::stoi(values["POP3_PORT"]);
    peer->user = values["POP3_USER"];
    peer->password = values["POP3_PASSWORD"];
    peer->maildir = values["POP3_MAILDIR"];
    peer->started_ = true;
    return peer;
  }

  ~DovecotPeer() {
    if (!started_) return;
    const std::filesystem::path script = SourceDir() / "scripts/peers/dovecot-stop";
    testsupport::RunShell(testsupport::ShellQuote(script.string()) + " " +
                          testsupport::ShellQuote(StateFile().string()) + " >/dev/null");
  }
  DovecotPeer(const DovecotPeer&) = delete;
  DovecotPeer& operator=(const DovecotPeer&) = delete;

  // Empties the mailbox.
  void Clear() const {
    for (const char* sub : {"new", "cur"})
      for (const auto& entry : std::filesystem::directory_iterator(maildir / sub))
        std::filesystem::remove(entry.path());
  }

  // Delivers messages in order; names sort in delivery order.
  void Deliver(const std::vector<std::string>& messages) {
    for (const std::string& text : messages) {
      const std::string name = std::to_string(1700000000 + delivered_) + ".M" + std::to_string(delivered_) + "P" +
                               std::to_string(::getpid()) + ".quorbis";
      ++delivered_;
      const std::filesystem::path tmp = maildir / "tmp" / name;
      testsupport::WriteFile(tmp, text);
      ::chmod(tmp.c_str(), 0644);
      std::filesystem::rename(tmp, maildir / "new" / name);
    }
  }

  // The messages the mailbox holds.
  [[nodiscard]] std::size_t Count() const {
    std::size_t n = 0;
    for (const char* sub : {"new", "cur"})
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(maildir / sub)) ++n;
    return n;
  }

  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::filesystem::path maildir;

 private:
  DovecotPeer() = default;
  [[nodiscard]] std::filesystem::path StateFile() const { return stateDir_.path() / "state"; }

  testsupport::TempDir stateDir_{"dovecot-state"};
  bool started_ = false;
  int delivered_ = 0;
};

// The fixture of a test suite that talks to the peer: one peer for the whole
// suite, each test starting from an empty mailbox. A fixture that sets up
// more calls this SetUp first and stops on its fatal failure.
class DovecotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = DovecotPeer::Start().release(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(peer_, nullptr) << "the Dovecot peer did not start (scripts/peers/dovecot-start)";
    peer_->Clear();
  }

  inline static DovecotPeer* peer_ = nullptr;
};

}  // namespace mailtest
