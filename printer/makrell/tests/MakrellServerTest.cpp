// The whole creation road in the running server: a text file and an Office
// document dropped into a watch folder become PDFs through the creation
// thread, makrell, the virtual printer's CUPS queue (a private scheduler with
// the printer installed by its own set-up program), the CUPS backend hosting
// the port monitor, the job processor and Ghostscript.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "pdfsettings/tests/PrintQueueTestSupport.h"
#include "server/core/creation/CreationThreadProc.h"
#include "server/core/run/tests/ServerRunTestSupport.h"

namespace {

using namespace serverruntest;

const fs::path kSetupDir = PRINTER_SETUP_DIR;

class MakrellServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto peer = printtest::UsePrintPeer(inst_.Root() / "home");
    ASSERT_TRUE(peer) << "no private cupsd: run through ctest (fixture print_cupsd)";
    ::setenv("CUPS_SERVERBIN", peer->serverBin.c_str(), 1);
    // The printer chain runs under the scheduler and must reach the
    // installation's folders.
    ::chmod(inst_.Root().c_str(), 0755);
    ASSERT_EQ(testsupport::RunShell(testsupport::ShellQuote((kSetupDir / "Prinstal").string()) + " >/dev/null 2>&1"), 0);
    fs::create_symlink(QUORBIS_MAKRELL, inst_.QuorbisDir() / "makrell");

    g_creationTiming.poll = 5ms;
    // No time-out: the bounds of the waits below end a hung chain.
    g_creationTiming.pollsPerMinute = 1LL << 50;
    for (const char* sub : {"in", "out"}) fs::create_directories(inst_.Root() / sub);
    ::chmod((inst_.Root() / "out").c_str(), 0777);
    inst_.Configure(server_, {{In(), Out(), 0, ""}});
    server_.creationOn = true;
    ASSERT_TRUE(server_.OnStart());
    ASSERT_TRUE(server_.StartThreads());
  }
  void TearDown() override {
    server_.ShutDownServer();
    g_creationTiming.poll = 200ms;
    g_creationTiming.pollsPerMinute = 300;
    testsupport::RunShell(testsupport::ShellQuote((kSetupDir / "Unprinstal").string()) + " >/dev/null 2>&1");
    ::unsetenv("CUPS_SERVERBIN");
  }

  std::string In() const { return (inst_.Root() / "in").string(); }
  std::string Out() const { return (inst_.Root() / "out").string(); }
  bool Created(const std::string& pdf) const {
    return inst_.LogText(inst_.Logs()).find("Succeed Creation for " + pdf) != std::string::npos;
  }
  // The job of `name` has ended one way or the other.
  bool Ended(const std::string& name) const {
    return Created(name + ".pdf") || fs::exists(Out() + "/" + name + "_error.txt");
  }

  Installation inst_;
  TestServer server_;
};

TEST_F(MakrellServerTest, DroppedTextAndOfficeDocumentsComeOutAsPdfs) {
  const fs::path made = printtest::MakeOfficeDocument(inst_.Root() / "made", "minutes.doc", "Minutes of the harbour board\n");
  ASSERT_FALSE(made.empty()) << "LibreOffice could not make the document";
  testsupport::WriteFile(In() + "/tides.txt", "Tide table for the outer harbour\n");
  fs::copy_file(made, In() + "/minutes.doc");

  // Bounded only so a hung chain fails instead of hanging the run.
  ASSERT_TRUE(WaitUntil([&] { return Ended("tides") && Ended("minutes"); }, 10min))
      << inst_.LogText(inst_.Logs()) << inst_.ErrorLogText();
  EXPECT_TRUE(Created("tides.pdf") && Created("minutes.pdf")) << inst_.LogText(inst_.Logs());
  for (const auto& [pdf, text] : {std::pair{"tides.pdf", "Tide table for the outer harbour"},
                                  std::pair{"minutes.pdf", "Minutes of the harbour board"}}) {
    SCOPED_TRACE(pdf);
    const std::string path = Out() + "/" + pdf;
    ASSERT_TRUE(fs::exists(path));
    EXPECT_THAT(ReadFile(path), ::testing::StartsWith("%PDF-"));
    // The fonts the filters embed carry no text of their own: read the page.
    EXPECT_NE(printtest::PageText(path).find(text), std::string::npos);
  }
  // The sources move on after the success is logged.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(inst_.Root() / "processed/tides.txt"); }, 60s));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(inst_.Root() / "processed/minutes.doc"); }, 60s));
}

}  // namespace
