// The console redirection with small shell programs. Programs that must
// write in two steps wait for a FIFO that the test writes from the event
// pump once it has seen the first step, so nothing depends on timing.
#include "pdfsettings/ConsoleRedirect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/TestSupport.h"

namespace pdfsettings {
namespace {

struct TextControl : RedirectOutput {
  void Insert(std::string_view text) override { text_ += text; }
  std::string text_;
};

class ConsoleRedirectTest : public ::testing::Test {
 protected:
  ConsoleRedirectTest() { EXPECT_EQ(::mkfifo(fifo().c_str(), 0600), 0); }

  std::string fifo() const { return (dir_ / "go").string(); }
  // A shell command line: the script is one quoted argument.
  static std::string Shell(const std::string& script) { return "/bin/sh -c \"" + script + "\""; }
  // Lets the waiting program go on.
  void Release() {
    const int fd = ::open(fifo().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
  }

  testsupport::TempDir dir_{"redirect"};
  TextControl control_;
};

TEST_F(ConsoleRedirectTest, OutputIsShownAsTheProgramWritesIt) {
  struct Case {
    const char* name;
    std::string script;
    std::string shown;
  };
  const Case cases[] = {
      {"no output", "true", std::string(kRedirectEndedText)},
      {"backspaces become blanks", "printf 'a\\bb\\b'", "a b "},
      {"standard error too", "printf err >&2", "err"},
      {"a converter's closing warning cut", "printf 'Page 1\\nWARNING: could not properly close x'",
       "Page 1\nDone.\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextControl control;
    CRedirect redirect(Shell(c.script), &control);
    redirect.Run();
    EXPECT_EQ(control.text_, c.shown);
  }
}

// A script ending in a pause prompt: the prompt is never shown, and when it
// came as the last chunk by itself the end is reported after it.
TEST_F(ConsoleRedirectTest, PausePromptIsCutAndTheEndReported) {
  CRedirect redirect(Shell("printf 'converted\\n'; read x < " + fifo() + "; printf 'Press any key to continue . . .'"),
                     &control_);
  bool released = false;
  redirect.SetEventPump([&] {
    if (!released && control_.text_ == "converted\n") {
      released = true;
      Release();
    }
  });
  redirect.Run();
  EXPECT_TRUE(released);
  EXPECT_EQ(control_.text_, "converted\n" + std::string(kRedirectEndedText));
}

TEST_F(ConsoleRedirectTest, StopEndsTheProgram) {
  const std::string marker = (dir_ / "after-stop").string();
  CRedirect redirect(Shell("printf started; read x < " + fifo() + "; touch " + marker), &control_);
  redirect.SetEventPump([&] {
    if (control_.text_ == "started") redirect.Stop();
  });
  redirect.Run();
  EXPECT_EQ(control_.text_, "started" + std::string(kRedirectCancelledText));
  // Were the program still alive, this would let it create the marker.
  const int fd = ::open(fifo().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LT(fd, 0) << "no reader is left on the FIFO";
  if (fd >= 0) ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ConsoleRedirectTest, StartFailureIsShownAndNullOutputRunsSilently) {
  CRedirect missing((dir_ / "no-such-program").string(), &control_);
  missing.Run();
  EXPECT_EQ(control_.text_.rfind("Error creating process\r\n", 0), 0u) << control_.text_;
  EXPECT_GT(control_.text_.size(), std::string("Error creating process\r\n").size()) << "the reason follows";

  const std::string marker = (dir_ / "ran").string();
  CRedirect silent(Shell("echo shown-nowhere; touch " + marker), nullptr);
  silent.Run();
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ConsoleRedirectTest, WorkingFolderIsTheOneGiven) {
  CRedirect redirect("/bin/pwd", &control_, dir_.path().string());
  redirect.Run();
  EXPECT_EQ(control_.text_, std::filesystem::canonical(dir_.path()).string() + "\n");
}

}  // namespace
}  // namespace pdfsettings
