// Helpers shared by the tests of every folder. Tests only: nothing here is
// hardened for outside input.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A private folder under the system's temporary folder (unique name, mode
// 0700), removed with everything in it at the end. Throws when it cannot be
// made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "quorbis-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// Replaces the content of a file with `bytes`; throws when it cannot.
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// WriteFile, after making the folders of the file's path that are missing.
void WriteFileMakingFolders(const std::filesystem::path& file, std::string_view bytes);

// Looks at `done` until it holds or `limit` has passed, running `between`
// (when given) and then sleeping `pause` after every look that failed; true
// when `done` held. The limit only keeps a broken build from hanging, it
// asserts nothing about speed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void()>& between = {},
               std::chrono::milliseconds pause = std::chrono::milliseconds(5));

// The NAME=value and NAME='value' lines a peer's start script
// (scripts/peers/*-start) writes into its state file; empty when the file
// cannot be read.
std::map<std::string, std::string> ReadPeerState(const std::filesystem::path& file);

// `value` single-quoted for /bin/sh, whatever quotes it holds.
std::string ShellQuote(std::string_view value);

// Runs a /bin/sh command line; its exit status, -1 when it could not run or
// did not exit normally.
int RunShell(const std::string& command);

// Standard output of a /bin/sh command line; empty when it could not run.
std::string CaptureShell(const std::string& command);

// Kills (SIGKILL) every process that runs the program file `program`, and
// returns how many it found. For programs a test copied to a path of its own:
// a detached one started just before the end of a test may not have told
// anyone its pid yet.
int KillProcessesRunning(const std::filesystem::path& program);

// Sets an environment variable for the life of a scope, then puts back what
// was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testsupport
