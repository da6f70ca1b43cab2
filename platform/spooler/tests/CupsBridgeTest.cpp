// The CUPS bridge's own rules, without a scheduler: queue names, device
// URIs naming the system folder, the backend's arguments and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spooler/CupsBackend.h"
#include "platform/spooler/CupsBridge.h"

namespace {
namespace fs = std::filesystem;
namespace sp = platform::spooler;

// Refused characters are replaced one for one, not dropped: in "a/b#c\tD-1.2" the slash, the hash
// and the tab each become an underscore. A name that is too long is cut, here from 300 to 127.
TEST(CupsBridgeTest, QueueNamesKeepOnlyWhatCupsAccepts) {
  EXPECT_EQ(sp::CupsQueueName("Brevane PDF"), "Brevane_PDF");
  EXPECT_EQ(sp::CupsQueueName("a/b#c\tD-1.2"), "a_b_c_D-1.2");
  EXPECT_EQ(sp::CupsQueueName(std::string(300, 'x')).size(), 127u);
}

// The folder must survive the round trip unchanged, so its own percent sign has to be escaped too:
// left bare, "%pe" would read back as a broken escape, which the reader refuses.
TEST(CupsBridgeTest, DeviceUriCarriesAnyFolderAndReadsBack) {
  for (const std::string dir : {"/var/system", "/tmp/with space/and%percent", "/x/ünï/#?/q", "/"}) {
    const std::string uri = sp::CupsDeviceUri("vexelport", dir);
    EXPECT_EQ(uri.find(' '), std::string::npos) << uri;
    // "vexelport:" is 10 characters long, so the search starts at the path, where a bare '#' or
    // '?' would begin a fragment or a query.
    EXPECT_EQ(uri.find_first_of("#?", 10), std::string::npos) << uri;
    const auto back = sp::SystemDirFromDeviceUri(uri, "vexelport");
    ASSERT_TRUE(back) << uri;
    EXPECT_EQ(back->string(), dir);
  }
}

TEST(CupsBridgeTest, DeviceUrisThatNameNoSafeFolderAreRefused) {
  // The path is judged after decoding: "%2E%2E" means "..", and %00 and %0A are control bytes. An
  // escape cut short or not hexadecimal refuses the whole URI, as does a path of 5001 characters.
  const std::vector<std::string> refused = {
      "",
      "vexelport",
      "vexelport:",
      "other:/var/system",
      "vexelportx:/var/system",
      "vexelport:relative/dir",
      "vexelport:/var/../etc",
      "vexelport:/var/./system",
      "vexelport:/var/%2E%2E/etc",
      "vexelport:/var/sys%00tem",
      "vexelport:/var/sys%0Atem",
      "vexelport:/var/sys%",
      "vexelport:/var/sys%4",
      "vexelport:/var/sys%zz",
      "vexelport:/var/system?x=1",
      "vexelport:/var/system#frag",
      "vexelport:/" + std::string(5000, 'a'),
  };
  for (const auto& uri : refused) EXPECT_FALSE(sp::SystemDirFromDeviceUri(uri, "vexelport")) << uri;
}

TEST(BackendArgumentsTest, ArgumentsFollowTheSchedulersOrder) {
  // The order is URI, job id, user, title, copies, options and an optional file. The machine is
  // picked out of the options by its key.
  const auto job = sp::ParseBackendArguments(
      {"vexelport:/s", "17", "alice", "Report (final)", "1", "media=a4 job-originating-host-name=desk.example x=y"});
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, 17u);
  EXPECT_EQ(job->user, "alice");
  EXPECT_EQ(job->title, "Report (final)");
  EXPECT_EQ(job->machine, "desk.example");
  EXPECT_EQ(job->file, "");

  // 4294967295 is 2^32 - 1, the largest 32-bit id; the test below refuses the next number. An
  // empty user is accepted.
  const auto withFile = sp::ParseBackendArguments({"u", "4294967295", "", std::string(400, 't'), "1", "", "/f.ps"});
  ASSERT_TRUE(withFile);
  EXPECT_EQ(withFile->id, 4294967295u);
  EXPECT_EQ(withFile->title.size(), 255u) << "cut to what the spooler keeps";
  EXPECT_EQ(withFile->machine, "");
  EXPECT_EQ(withFile->file, "/f.ps");
}

TEST(BackendArgumentsTest, BadArgumentsAreRefused) {
  // Six or seven arguments are valid, so 1, 5 and 8 fail on the count; the other rows fail on the
  // id.
  const std::vector<std::vector<std::string_view>> refused = {
      {"u"},
      {"u", "1", "user", "title", "1"},
      {"u", "1", "user", "title", "1", "", "file", "extra"},
      {"u", "0", "user", "title", "1", ""},
      {"u", "-3", "user", "title", "1", ""},
      {"u", "12x", "user", "title", "1", ""},
      {"u", "", "user", "title", "1", ""},
      {"u", "4294967296", "user", "title", "1", ""},
  };
  for (const auto& args : refused) EXPECT_FALSE(sp::ParseBackendArguments(args)) << args.size() << " " << args[1];
}

TEST(BackendArgumentsTest, ExitCodeTellsTheSchedulerWhatHappened) {
  struct Case {
    bool started, ended;
    int cancels;
    bool errorSet;
    int expected;
  };
  // One cancel gives kBackendOk or kBackendCancel depending on whether the job had ended, so the
  // count means nothing without `ended`.
  const Case cases[] = {
      {true, true, 1, false, sp::kBackendOk},       // the monitor's cancel after a finished job
      {true, true, 0, false, sp::kBackendOk},
      {true, true, 2, true, sp::kBackendCancel},    // the job processor failed the job
      {true, false, 1, false, sp::kBackendCancel},  // cancelled before the job ended
      {false, false, 1, true, sp::kBackendCancel},  // no job processor to start
      {false, false, 0, false, sp::kBackendFailed}, // the port refused the job
  };
  for (const auto& c : cases)
    EXPECT_EQ(sp::BackendExitCode(c.started, c.ended, c.cancels, c.errorSet), c.expected)
        << c.started << c.ended << c.cancels << c.errorSet;
}

}  // namespace
