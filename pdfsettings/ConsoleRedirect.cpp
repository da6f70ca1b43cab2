/*
 * Starts a program with its output going into a pipe and copies what arrives to an output control
 * until the program ends or a stop is asked for. Run does this in one loop on the caller's thread:
 * it reads a chunk if one waits, else checks for the program's end, pumps events, looks at the
 * stop flag and then waits. Child holds the started process and collects it when the loop is left
 * early. Errors take the same road as output, from ShowLastError to AppendText.
 */
#include "pdfsettings/ConsoleRedirect.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "pdfsettings/FileHelpers.h"
#include "platform/base/UniqueFd.h"

extern char** environ;

namespace pdfsettings {
namespace {

constexpr std::size_t kChunk = 8191;

// The started program: killed and reaped when Run leaves before its end.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    // Once collected, the pid may belong to another process, so an ended program gets no signal.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Reap(0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // True once the program has ended (collected).
  bool Ended() {
    if (!ended_) Reap(WNOHANG);
    return ended_;
  }
  std::error_code Terminate() {
    if (ended_) return {};
    if (::kill(pid_, SIGKILL) != 0) return platform::ErrnoCode();
    Reap(0);
    return {};
  }

 private:
  // With 0 this waits until the program ends; with WNOHANG waitpid gives 0 while it still runs and
  // ended_ stays false. ECHILD means there is nothing left to collect, so it counts as ended too.
  void Reap(int options) {
    int status = 0;
    pid_t got = 0;
    do got = ::waitpid(pid_, &status, options);
    while (got < 0 && errno == EINTR);
    if (got == pid_ || (got < 0 && errno == ECHILD)) ended_ = true;
  }

  pid_t pid_;
  bool ended_ = false;
};

}  // namespace

CRedirect::CRedirect(std::string commandLine, RedirectOutput* output, std::string workingDir)
    : output_(output), commandLine_(std::move(commandLine)), workingDir_(std::move(workingDir)) {}

void CRedirect::AppendText(std::string text) {
  if (!output_) return;
  // Text from the warning on is replaced: "ok WARNING: could not properly clean up" becomes "ok
  // Done." and two line ends.
  const std::size_t cut = text.find(kRedirectWarningCut);
  if (cut != std::string::npos) {
    text.resize(cut);
    text += "Done.\r\n\r\n";
  }
  output_->Insert(text);
}

void CRedirect::ShowLastError(std::string_view caption, int error) {
  std::string text(caption);
  text += "\r\n";
  text += error != 0 ? std::generic_category().message(error) + "\r\n" : "No status because FormatMessage failed.\r\n";
  AppendText(std::move(text));
}

void CRedirect::PeekAndPump() {
  if (pump_) pump_();
}

void CRedirect::Run() {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    ShowLastError("Error creating pipe", errno);
    return;
  }
  platform::UniqueFd readEnd(ends[0]);
  platform::UniqueFd writeEnd(ends[1]);

  const std::vector<std::string> args = CommandLineToArgvA(commandLine_);
  if (args.empty()) {
    ShowLastError("Error creating process", ENOENT);
    return;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input meets the end of file at once instead of waiting for a user.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 stay open in the program, while the pipe's own descriptors close at
  // its start through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  if (!workingDir_.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir_.c_str());
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so that value is reported and not errno.
  const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    ShowLastError("Error creating process", started);
    return;
  }
  Child child(pid);
  // Only the program holds the write end now, so its output and its end
  // are told apart: an empty pipe with the program gone is the end.
  writeEnd.Reset();

  std::string chunk;
  bool outputClosed = false;
  std::vector<char> buffer(kChunk);
  // Reads one chunk when output is waiting: 1 read, 0 nothing waiting, -1 failed.
  const auto readChunk = [&]() -> int {
    if (outputClosed) return 0;
    pollfd p{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
      if (errno == EINTR) return 0;
      ShowLastError("PeekNamedPipe fialed", errno);
      return -1;
    }
    if (ready == 0) return 0;
    const ssize_t n = ::read(readEnd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return 0;
      ShowLastError("ReadFile fialed", errno);
      return -1;
    }
    if (n == 0) {
      outputClosed = true;
      return 0;
    }
    chunk.assign(buffer.data(), static_cast<std::size_t>(n));
    std::replace(chunk.begin(), chunk.end(), '\b', ' ');
    if (const std::size_t prompt = chunk.find(kRedirectPausePrompt); prompt != std::string::npos) chunk.resize(prompt);
    AppendText(chunk);
    PeekAndPump();
    return 1;
  };
  for (;;) {
    const int got = readChunk();
    if (got < 0) break;
    if (got > 0) continue;
    if (child.Ended()) {
      // What the program wrote just before its end is shown first.
      int rest = 0;
      while ((rest = readChunk()) > 0) {
      }
      // chunk keeps the last text read, so the ended text appears when nothing was read or when
      // the last chunk began with the pause prompt; a failed read (-1) has already written its own
      // message.
      if (rest == 0 && chunk.empty()) AppendText(std::string(kRedirectEndedText));
      break;
    }
    PeekAndPump();
    if (stop_) {
      if (const std::error_code ec = child.Terminate())
        ShowLastError("Error terminating process.", ec.value());
      else
        AppendText(std::string(kRedirectCancelledText));
      break;
    }
    // Idle: wait for output or the interval, whichever comes first.
    pollfd wait{readEnd.get(), POLLIN, 0};
    // A pipe whose writers are gone makes poll return at once, so after the end of the output a
    // plain sleep keeps this loop from spinning.
    if (outputClosed)
      ::usleep(sleepMs_ * 1000);
    else
      (void)::poll(&wait, 1, static_cast<int>(sleepMs_));
  }
}

}  // namespace pdfsettings
