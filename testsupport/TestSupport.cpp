/*
 * Gives tests temporary folders, whole-file reads and writes, polling, shell commands and process
 * clean-up on a POSIX system. Folder and environment changes are tied to object lifetime, so
 * leaving a scope undoes them even when a test returns early. Failures to make a folder or write a
 * file throw, while the reading and shell helpers report theirs through an empty or -1 result.
 */
#include "testsupport/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace testsupport {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X's in the buffer itself, so `pattern` holds the real name only after
  // this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& file) {
  // Plain reads: a stream throws when a read fails half-way, as reading
  // /proc/<pid>/stat of a process that just ended does.
  std::string bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file; on an error the bytes read so far are kept.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late failure such as a full disk shows up in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteFileMakingFolders(const std::filesystem::path& file, std::string_view bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  WriteFile(file, bytes);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, const std::function<void()>& between,
               std::chrono::milliseconds pause) {
  // The limit is tested only after a failed look, so `done` runs at least once even with a zero
  // limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (between) between();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return true;
}

std::map<std::string, std::string> ReadPeerState(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first '=', so A='x=1' gives A the value x=1; a repeated name keeps its last
    // value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    values[line.substr(0, eq)] = value;
  }
  return values;
}

std::string ShellQuote(std::string_view value) {
  // A quote inside closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CaptureShell(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

int KillProcessesRunning(const std::filesystem::path& program) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The /proc exe links hold resolved absolute paths, so the wanted path is resolved too before
  // comparing.
  const fs::path wanted = fs::weakly_canonical(program, ec);
  int killed = 0;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkEc;
    // A process that has ended or may not be inspected fails here and is skipped; its own error
    // code keeps the loop going.
    if (fs::read_symlink(it->path() / "exe", linkEc) != wanted || linkEc) continue;
    if (::kill(std::stoi(name), SIGKILL) == 0) ++killed;
  }
  return killed;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
  // The old value is copied before setenv can invalidate the pointer; unset stays distinct from
  // empty. `name` itself is not copied and must outlive the object.
  if (const char* old = std::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_)
    ::setenv(name_, old_->c_str(), 1);
  else
    ::unsetenv(name_);
}

}  // namespace testsupport
