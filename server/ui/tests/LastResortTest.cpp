#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/ui/Application.h"
#include "server/ui/LastResort.h"

namespace {

void Throw() { throw std::runtime_error("main thread"); }

// An exception leaving main ends up in std::terminate, as it does here.
void RunAsMain(void (*body)()) noexcept { body(); }

void ThrowOnMainThread() {
  InstallLastResortHandlers();
  RunAsMain(Throw);
  std::exit(3);
}

void ThrowOnServiceThread() {
  InstallLastResortHandlers();
  std::thread([] { throw std::runtime_error("service thread"); }).join();
  std::exit(3);
}

void ThrowInWindowHandler() {
  InstallLastResortHandlers();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "last_resort";
  char* argv[] = {name, nullptr};
  platform::ui::Application app(argc, argv);
  QTimer::singleShot(0, [] { throw std::runtime_error("window handler"); });
  app.Exec();
  std::exit(3);
}

}  // namespace

// Anything that escapes ends the server with exit code 0, so the watchdog
// starts it again.
TEST(LastResortDeathTest, EscapingExceptionsEndTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ThrowOnMainThread(), ::testing::ExitedWithCode(0), "unhandled exception");
  EXPECT_EXIT(ThrowOnServiceThread(), ::testing::ExitedWithCode(0), "unhandled exception");
  EXPECT_EXIT(ThrowInWindowHandler(), ::testing::ExitedWithCode(0), "unhandled exception");
}
