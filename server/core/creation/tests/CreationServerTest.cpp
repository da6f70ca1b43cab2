// The creation road in the running server: a document dropped into a watch
// folder goes through the dispatcher and the creation thread to the creator
// and comes back as a PDF in its result folder; one the creator cannot take
// fails visibly.

#include <gmock/gmock.h>

#include "server/core/creation/CreationThreadProc.h"
#include "server/core/creation/tests/StandInCreatorControl.h"
#include "server/core/run/tests/ServerRunTestSupport.h"

namespace {

using namespace serverruntest;
using ::testing::HasSubstr;

class CreationServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Control());
    fs::create_symlink(QUORBIS_STANDIN_CREATOR, inst_.QuorbisDir() / "makrell");
    g_creationTiming.poll = 5ms;
    // No time-out: the test answers every creator itself.
    g_creationTiming.pollsPerMinute = 1LL << 50;
    for (const char* sub : {"in", "out"}) fs::create_directories(inst_.Root() / sub);
    inst_.Configure(server_, {{In(), Out(), 0, ""}});
    server_.creationOn = true;
    ASSERT_TRUE(server_.OnStart());
    ASSERT_TRUE(server_.StartThreads());
  }
  void TearDown() override {
    server_.ShutDownServer();
    g_creationTiming.poll = 200ms;
    g_creationTiming.pollsPerMinute = 300;
  }

  fs::path Control() const { return inst_.System() / "StandInCreator"; }
  std::string In() const { return (inst_.Root() / "in").string(); }
  std::string Out() const { return (inst_.Root() / "out").string(); }
  static void Pump() { platform::MainEventLoop().RunPending(); }

  Installation inst_;
  TestServer server_;
  std::set<int> seen_;
};

TEST_F(CreationServerTest, DroppedDocumentComesBackAsAPdfOrFailsVisibly) {
  testsupport::WriteFile(In() + "/letter.txt", "Dear reader\n");
  const creationtest::CreatorRun creator = creationtest::NextCreatorRun(Control(), seen_, Pump);
  EXPECT_EQ(creator.output, Out() + "/letter.pdf");
  creationtest::TellCreator(Control(), creator, "pdf");
  ASSERT_TRUE(WaitUntil(
      [&] { return inst_.LogText(inst_.Logs()).find("Succeed Creation for letter.pdf") != std::string::npos; }, 60s));
  EXPECT_TRUE(fs::exists(Out() + "/letter.pdf"));
  EXPECT_THAT(ReadFile(Out() + "/letter.pdf"), ::testing::StartsWith("%PDF-"));
  // The source moves on after the success is logged.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(inst_.Root() / "processed/letter.txt"); }, 60s))
      << "SourceFolder 1: the processed folder";
  EXPECT_FALSE(fs::exists(In() + "/letter.txt"));

  testsupport::WriteFile(In() + "/plan.xyz", "data");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Out() + "/plan_error.txt"); }, 60s));
  EXPECT_THAT(ReadFile(Out() + "/plan_error.txt"), HasSubstr("we do not support this file format"));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(inst_.Root() / "failed/WatchFolder/2026-3-5/plan.xyz"); }, 60s));
  EXPECT_FALSE(fs::exists(In() + "/plan.xyz"));
}

}  // namespace
