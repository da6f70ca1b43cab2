// The whole creation road in the running server: a text file and an Office
// document dropped into a watch folder become PDFs through the creation
// thread, makrell, the virtual printer's CUPS queue (a private scheduler with
// the printer installed by its own set-up program), the CUPS backend hosting
// the port monitor, the job processor and Ghostscript.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "printer/makrell/tests/CreationServerTestSupport.h"

namespace {

using namespace creationservertest;

class MakrellServerTest : public CreationServerTest {
 protected:
  void SetUp() override {
    CreationServerTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* sub : {"in", "out"}) fs::create_directories(inst_.Root() / sub);
    ::chmod(Out().c_str(), 0777);
    StartServer({{In(), Out(), 0, ""}});
  }

  std::string In() const { return (inst_.Root() / "in").string(); }
  std::string Out() const { return (inst_.Root() / "out").string(); }
  // The job of `name` has ended one way or the other.
  bool Ended(const std::string& name) const {
    return Created(name + ".pdf") || fs::exists(Out() + "/" + name + "_error.txt");
  }
};

TEST_F(MakrellServerTest, DroppedTextAndOfficeDocumentsComeOutAsPdfs) {
  const fs::path made =
      printtest::MakeOfficeDocument(inst_.Root() / "made", "minutes.doc", "Minutes of the harbour board\n");
  ASSERT_FALSE(made.empty()) << "LibreOffice could not make the document";
  testsupport::WriteFile(In() + "/tides.txt", "Tide table for the outer harbour\n");
  fs::copy_file(made, In() + "/minutes.doc");

  // Bounded only so a hung chain fails instead of hanging the run.
  ASSERT_TRUE(WaitUntil([&] { return Ended("tides") && Ended("minutes"); }, 10min)) << Log() << inst_.ErrorLogText();
  EXPECT_TRUE(Created("tides.pdf") && Created("minutes.pdf")) << Log();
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
