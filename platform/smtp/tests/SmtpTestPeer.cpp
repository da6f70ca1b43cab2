/*
 * Runs the Python mail peer as a child process and turns the files it records into Message values.
 * The constructor passes the peer a record folder and a port file, then waits until that file
 * appears, which also tells it the port. From then on the two sides share only the temporary
 * folder: the peer writes there and Messages() reads it afresh on each call. The destructor ends
 * the process before the members, and with them the folder, are destroyed.
 */
#include "platform/smtp/tests/SmtpTestPeer.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace smtp_test {

namespace fs = std::filesystem;

namespace {

// A non-empty environment variable wins over the folder compiled in.
fs::path PeerScript() {
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  return fs::path(source != nullptr && *source ? source : QUORBIS_SMTP_PEER_SOURCE_DIR) / "scripts/peers/smtp-peer";
}

}  // namespace

SmtpTestPeer::SmtpTestPeer(const Options& options) {
  fs::create_directory(dir_ / "record");
  platform::ProcessStart start("/usr/bin/python3", {PeerScript().string(), "--record", (dir_ / "record").string(),
                                                    "--port-file", (dir_ / "port").string(), "--until-stdin-closes"});
  if (!options.auth.empty()) start.args.insert(start.args.end(), {"--auth", options.auth});
  if (options.refuse > 0) start.args.insert(start.args.end(), {"--refuse", std::to_string(options.refuse)});
  // The peer ends when this pipe closes, so a test that dies leaves no peer behind.
  start.stdinPipe = true;
  std::error_code ec;
  process_ = platform::Process::Start(start, ec);
  // An early exit of the peer ends the wait too; the port file is then missing, which the check
  // below reports.
  if (ec) throw std::runtime_error("cannot start the SMTP peer: " + ec.message());
  // The bound only keeps a broken peer from hanging the test.
  const bool listening = testsupport::WaitUntil([&] { return fs::exists(dir_ / "port") || !process_.IsRunning(); },
                                                std::chrono::seconds(60));
  const std::string port = testsupport::ReadFile(dir_ / "port");
  if (!listening || port.empty()) throw std::runtime_error("the SMTP peer did not start");
  port_ = std::atoi(port.c_str());
}

SmtpTestPeer::~SmtpTestPeer() {
  process_.Kill();
  process_.WaitFor(std::chrono::seconds(30));
}

// Counts up from msg-1 and stops at the first number without a .txt file, so the numbering must
// have no gaps. The .txt holds key=value lines, with rcpt= repeated per recipient; the .eml holds
// the message bytes.
std::vector<SmtpTestPeer::Message> SmtpTestPeer::Messages() const {
  std::vector<Message> messages;
  for (int k = 1;; ++k) {
    const fs::path base = dir_ / "record" / ("msg-" + std::to_string(k));
    if (!fs::exists(base.string() + ".txt")) break;
    Message message;
    std::istringstream lines(testsupport::ReadFile(base.string() + ".txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("accepted=")) message.accepted = line == "accepted=1";
      if (line.starts_with("from=")) message.from = line.substr(5);
      if (line.starts_with("rcpt=")) message.rcpt.push_back(line.substr(5));
      if (line.starts_with("auth=")) message.auth = line.substr(5);
    }
    message.data = testsupport::ReadFile(base.string() + ".eml");
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace smtp_test
