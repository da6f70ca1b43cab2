/*
 * Checks that an exception or crash signal nobody handles ends the process with code 0 and a
 * message on the error output. Each helper installs the handlers and then fails in its own way,
 * inside a child process that the death test starts and judges.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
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
  // Reached only if the exception did not end the process; code 3 then fails the test, which
  // expects 0.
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
  // Thrown from the event loop, so the exception passes through Qt's dispatch before anything can
  // catch it.
  QTimer::singleShot(0, [] { throw std::runtime_error("window handler"); });
  app.Exec();
  std::exit(3);
}

}  // namespace

// Anything that escapes ends the server with exit code 0, so the watchdog
// starts it again.
TEST(LastResortDeathTest, EscapingExceptionsEndTheProcessWithZero) {
  // This style runs the test program anew for each child, which matters because the bodies start
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ThrowOnMainThread(), ::testing::ExitedWithCode(0), "unhandled exception");
  EXPECT_EXIT(ThrowOnServiceThread(), ::testing::ExitedWithCode(0), "unhandled exception");
  EXPECT_EXIT(ThrowInWindowHandler(), ::testing::ExitedWithCode(0), "unhandled exception");
}

#if defined(__SANITIZE_ADDRESS__)
#define QUORBIS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORBIS_SANITIZED 1
#endif
#endif

TEST(LastResortDeathTest, CrashSignalsEndTheProcessWithZero) {
#ifdef QUORBIS_SANITIZED
  GTEST_SKIP() << "the sanitizer keeps its own crash reports";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_EXIT(
        {
          InstallLastResortHandlers();
          std::raise(signal);
          std::exit(3);
        },
        ::testing::ExitedWithCode(0), "fatal signal")
        << signal;
  }
#endif
}
