/*
 * Supplies the tests with one lazily created offscreen application, a bounded event pump and
 * environment variables that revert at scope end. The application lasts until the global teardown
 * after the last test.
 */
#include "platform/ui/tests/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

namespace uitest {

namespace {

platform::ui::Application* g_app = nullptr;

class ToolkitEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_app;
    g_app = nullptr;
  }
};
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* const g_toolkitEnvironment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace

platform::ui::Application& TestApplication() {
  // Static because QApplication needs argc and argv to stay valid for its whole life.
  static int argc = 1;
  static char name[] = "quorbis_ui_tests";
  static char* argv[] = {name, nullptr};
  if (!g_app) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_app = new platform::ui::Application(argc, argv);
  }
  return *g_app;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  // Asked once more so that a condition met in the last round counts even past the deadline.
  return done();
}

ScopedEnv::ScopedEnv(const char* name) : name_(name) {
  // An unset variable leaves old_ empty, which makes the destructor unset it again.
  if (const char* v = std::getenv(name)) old_ = v;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) { Set(value.c_str()); }

ScopedEnv::~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

void ScopedEnv::Set(const char* value) {
  if (value)
    ::setenv(name_, value, 1);
  else
    ::unsetenv(name_);
}

}  // namespace uitest
