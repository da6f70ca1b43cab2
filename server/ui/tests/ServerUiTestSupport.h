#pragma once
// A private installation for server tests: a temporary system folder
// (QUORBIS_SYSTEM_DIR) with the shipped default configuration written for
// folders inside it, and the data source "quorbis" with fresh tables.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MessageBox.h"
#include "platform/odbc/tests/TestDataSource.h"
#include "platform/process/Process.h"
#include "testsupport/TestSupport.h"

namespace quorbis_test {

class TestInstallation {
 public:
  TestInstallation();
  ~TestInstallation();
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  [[nodiscard]] const std::filesystem::path& Root() const { return root_; }
  [[nodiscard]] std::filesystem::path SystemDir() const { return root_ / "system"; }
  [[nodiscard]] std::filesystem::path ConfigDir() const { return SystemDir() / "TarnwellQuorbis"; }
  [[nodiscard]] std::filesystem::path VarDir() const { return root_ / "var"; }
  [[nodiscard]] std::filesystem::path LogDir() const { return VarDir() / "log"; }
  // One data source per test process (the driver manager keeps what it read
  // of the first one), with fresh tables for each installation.
  [[nodiscard]] static platform::odbc::testing::TestDataSource& DataSource();

  // Writes configuration `name` from the shipped template.
  void WriteConfiguration(const std::string& name) const;
  // Today's log file ("<y>-<m>-<d>Log.txt") text, "" when there is none.
  [[nodiscard]] std::string TodaysLog() const;
  // Today's log and error file names.
  [[nodiscard]] std::filesystem::path TodaysLogPath() const;
  [[nodiscard]] std::filesystem::path TodaysErrorLogPath() const;

 private:
  testsupport::TempDir tmp_{"quorbis-ui"};
  std::filesystem::path root_ = tmp_.path();
  std::string oldSystemDir_;
  bool hadSystemDir_ = false;
};

// Every message box goes to the list and is answered by `answer` (default:
// the box's default button).
class RecordedBoxes {
 public:
  explicit RecordedBoxes(std::function<int(const platform::MessageBoxRequest&)> answer = nullptr);
  ~RecordedBoxes();
  std::vector<platform::MessageBoxRequest> boxes;

 private:
  std::function<int(const platform::MessageBoxRequest&)> answer_;
};

using testsupport::ReadFile;

// The build folder whose programs the road tests start.
[[nodiscard]] std::filesystem::path BinaryDir();
// The first file named `name` below `folder`, or an empty path.
[[nodiscard]] std::filesystem::path FindBelow(const std::filesystem::path& folder, const std::string& name);
// Waits for something a running server does; the bound only ends a hung test.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound);

// A PDF of `pages` letter pages, each showing `line`, made by Ghostscript;
// false when Ghostscript failed.
bool MakeTextPdf(const std::filesystem::path& pdf, const std::string& line, int pages = 1);

// The server program started on `install` (its standard error kept in
// server.err beside it), stopped as a desktop stops it (then killed, if it
// hangs) together with its watchdog when the object goes.
class RunningServer {
 public:
  explicit RunningServer(const TestInstallation& install);
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  // Why the program could not be started (no error when it runs).
  [[nodiscard]] const std::error_code& StartError() const { return error_; }

 private:
  const TestInstallation& install_;
  std::error_code error_;
  platform::Process server_;
};

}  // namespace quorbis_test
