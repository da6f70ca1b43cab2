/*
 * Sets up a throwaway server installation, starts the server program on it and offers the small
 * tools its tests share. A TestInstallation comes first: it points QUORBIS_SYSTEM_DIR at its own
 * folder, lays out the folders, writes two configurations, and puts the variable back at its end.
 * A RunningServer then starts the program and keeps a reference to the installation, which
 * therefore has to outlive it. The variable and the message box responder belong to the whole
 * process, so two installations, or two RecordedBoxes, alive at once would overwrite each other's
 * setting.
 */
#include "server/ui/tests/ServerUiTestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/dailylog/DailyLogFile.h"
#include "testsupport/TestSupport.h"

namespace quorbis_test {

TestInstallation::TestInstallation() {
  if (const char* old = std::getenv("QUORBIS_SYSTEM_DIR")) {
    // A flag beside the text, because a variable that was set but empty has to come back as empty
    // and not be unset.
    hadSystemDir_ = true;
    oldSystemDir_ = old;
  }
  ::setenv("QUORBIS_SYSTEM_DIR", SystemDir().c_str(), 1);
  std::filesystem::create_directories(ConfigDir());
  for (const char* folder : {"log", "failed", "processed", "results", "watch/in", "watch/out", "mail/in", "mail/out"})
    std::filesystem::create_directories(VarDir() / folder);
  WriteConfiguration("default");
  WriteConfiguration("backup");
  DataSource().ResetSchema();
}

platform::odbc::testing::TestDataSource& TestInstallation::DataSource() {
  static platform::odbc::testing::TestDataSource source;
  return source;
}

TestInstallation::~TestInstallation() {
  if (hadSystemDir_)
    ::setenv("QUORBIS_SYSTEM_DIR", oldSystemDir_.c_str(), 1);
  else
    ::unsetenv("QUORBIS_SYSTEM_DIR");
}

void TestInstallation::WriteConfiguration(const std::string& name) const {
  std::string text = platform::odbc::testing::ReadSourceFile("data/config/default.xml");
  const std::string marker = "@QUORBIS_VAR@";
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
    text.replace(at, marker.size(), VarDir().string());
  testsupport::WriteFile(ConfigDir() / (name + ".xml"), text);
}

std::string TestInstallation::TodaysLog() const { return testsupport::ReadFile(TodaysLogPath()); }

// The name is worked out at the call, so a test that runs past midnight gets the new day's file.
std::filesystem::path TestInstallation::TodaysLogPath() const {
  return platform::DailyLogFileName(LogDir().string(), platform::DailyLogKind::Log, platform::Clock().Local());
}

std::filesystem::path TestInstallation::TodaysErrorLogPath() const {
  return platform::DailyLogFileName(LogDir().string(), platform::DailyLogKind::Error, platform::Clock().Local());
}

RecordedBoxes::RecordedBoxes(std::function<int(const platform::MessageBoxRequest&)> answer)
    : answer_(std::move(answer)) {
  // The responder holds this object's address, so the destructor has to take it away before the
  // object goes.
  platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& request) {
    boxes.push_back(request);
    return answer_ ? answer_(request) : platform::DefaultButtonResult(request.type);
  });
}

RecordedBoxes::~RecordedBoxes() { platform::SetMessageBoxResponder(nullptr); }

std::filesystem::path BinaryDir() {
  const char* build = std::getenv("QUORBIS_BINARY_DIR");
  // A variable that is set but empty counts as unset.
  return std::filesystem::path(build && *build ? build : QUORBIS_BINARY_DIR_DEFAULT);
}

std::filesystem::path FindBelow(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  // Errors go to ec instead of being thrown: a missing or unreadable folder ends the walk and
  // gives the empty path.
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) return it->path();
  return {};
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // The deadline is looked at only after done() has failed, so a condition met during the last
    // sleep still counts.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool MakeTextPdf(const std::filesystem::path& pdf, const std::string& line, int pages) {
  testsupport::TempDir made("textpdf");
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n/Helvetica findfont 12 scalefont setfont\n";
  // The line goes into a PostScript string as it is, so it must hold no backslash or unpaired
  // parenthesis.
  for (int i = 0; i < pages; ++i) ps += "72 700 moveto (" + line + ") show showpage\n";
  testsupport::WriteFile(made.path() / "pages.ps", ps);
  return testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                               testsupport::ShellQuote(pdf.string()) + " " +
                               testsupport::ShellQuote((made.path() / "pages.ps").string()) + " >/dev/null 2>&1") == 0;
}

RunningServer::RunningServer(const TestInstallation& install) : install_(install) {
  const std::filesystem::path program = BinaryDir() / "bin" / "quorbis";
  // The shell's $0 is the program's path, and exec keeps the process number, so the destructor's
  // SIGTERM reaches the server and not a shell around it.
  platform::ProcessStart start("/bin/sh", {"-c", "exec \"$0\" 2>>\"$QUORBIS_TEST_STDERR\"", program.string()});
  start.environment = {"QT_QPA_PLATFORM=offscreen", "QUORBIS_TEST_STDERR=" + (install.Root() / "server.err").string()};
  server_ = platform::Process::Start(start, error_);
}

RunningServer::~RunningServer() {
  if (server_ && server_.IsRunning()) {
    ::kill(server_.Pid(), SIGTERM);
    if (!server_.WaitFor(std::chrono::seconds(30))) server_.Kill();
  }
  testsupport::KillProcessesRunning(install_.ConfigDir() / "lumaro");
}

}  // namespace quorbis_test
