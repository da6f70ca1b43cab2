#include "server/ui/tests/ServerUiTestSupport.h"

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

std::filesystem::path TestInstallation::TodaysLogPath() const {
  return platform::DailyLogFileName(LogDir().string(), platform::DailyLogKind::Log, platform::Clock().Local());
}

std::filesystem::path TestInstallation::TodaysErrorLogPath() const {
  return platform::DailyLogFileName(LogDir().string(), platform::DailyLogKind::Error, platform::Clock().Local());
}

RecordedBoxes::RecordedBoxes(std::function<int(const platform::MessageBoxRequest&)> answer)
    : answer_(std::move(answer)) {
  platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& request) {
    boxes.push_back(request);
    return answer_ ? answer_(request) : platform::DefaultButtonResult(request.type);
  });
}

RecordedBoxes::~RecordedBoxes() { platform::SetMessageBoxResponder(nullptr); }

std::filesystem::path BinaryDir() {
  const char* build = std::getenv("QUORBIS_BINARY_DIR");
  return std::filesystem::path(build && *build ? build : QUORBIS_BINARY_DIR_DEFAULT);
}

std::filesystem::path FindBelow(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name) return it->path();
  return {};
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quorbis_test
