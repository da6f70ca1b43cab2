// The whole creation road in the running server: a text file and an Office
// document dropped into a watch folder become PDFs through the creation
// thread, makrell, the virtual printer's CUPS queue (a private scheduler with
// the printer installed by its own set-up program), the CUPS backend hosting
// the port monitor, the job processor and Ghostscript.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>

#include "printer/makrell/tests/CreationServerTestSupport.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/creation/CreationThreadProc.h"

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

// Lines of words and numbers that a lost font mapping or a word cut at a
// line's end would show: each line is longer than a text printer's 80
// columns, and one word in fifteen is Greek (glyphs outside the first font
// made of the page's Latin ones).
std::string HarbourLines(int count, const char* separator) {
  static const char* const kWords[] = {"harbour", "pilot", "tides", "berth", "cargo", "anchor", "quay", "ferry",
                                       "beacon", "winch", "timber", "grain", "customs", "schedule",
                                       "\xce\xbb\xce\xb9\xce\xbc\xce\xac\xce\xbd\xce\xb9"};
  std::string text;
  for (int line = 0; line < count; ++line) {
    text += "Line" + std::to_string(line);
    for (int word = 0; word < 14; ++word) text += separator + std::string(kWords[(line * 7 + word * 3) % 15]);
    text += separator + std::to_string(line * 37 % 1000) + "\n";
  }
  return text;
}

// What LibreOffice alone makes of a document: the text a user gets from
// converting it by hand.
std::string OfficeText(const fs::path& document, const fs::path& folder) {
  const fs::path out = folder / "reference";
  if (testsupport::RunShell("soffice -env:UserInstallation=" +
                            testsupport::ShellQuote("file://" + (folder / "reference-profile").string()) +
                            " --headless --convert-to pdf --outdir " + testsupport::ShellQuote(out.string()) + " " +
                            testsupport::ShellQuote(document.string()) + " >/dev/null 2>&1") != 0)
    return {};
  return printtest::PdfText(out / (document.stem().string() + ".pdf"));
}

TEST_F(MakrellServerTest, DroppedDocumentsComeOutAsPdfsWithTheirText) {
  const fs::path made = inst_.Root() / "made";
  const std::string lines = HarbourLines(60, " ");
  std::string page = "<html><head><meta charset=\"utf-8\"><title>Tides</title></head><body><h1>Harbour</h1>";
  for (size_t at = 0, next = 0; (next = lines.find('\n', at)) != std::string::npos; at = next + 1)
    page += "<p>" + lines.substr(at, next - at) + "</p>";
  page += "</body></html>";
  struct Document {
    std::string name;
    fs::path path;
  };
  const std::vector<Document> documents = {
      {"tides.txt", printtest::MakeTextDocument(made, "tides.txt", lines)},
      {"notes.rtf", printtest::MakeOfficeDocument(made, "notes.rtf", lines)},
      {"minutes.doc", printtest::MakeOfficeDocument(made, "minutes.doc", lines)},
      {"table.xls", printtest::MakeOfficeDocument(made, "table.xls", HarbourLines(40, ","))},
      {"page.html", printtest::MakeTextDocument(made, "page.html", page)},
      {"board.odt", printtest::MakeOfficeDocument(made, "board.odt", lines)},
  };
  for (const Document& d : documents) {
    ASSERT_FALSE(d.path.empty()) << "LibreOffice could not make " << d.name;
    fs::copy_file(d.path, In() + "/" + d.name);
  }

  // Bounded only so a hung chain fails instead of hanging the run.
  const auto stem = [](const Document& d) { return fs::path(d.name).stem().string(); };
  ASSERT_TRUE(WaitUntil([&] { return std::all_of(documents.begin(), documents.end(),
                                                 [&](const Document& d) { return Ended(stem(d)); }); },
                        15min))
      << Log() << inst_.ErrorLogText();
  for (const Document& d : documents) {
    SCOPED_TRACE(d.name);
    const std::string pdf = Out() + "/" + stem(d) + ".pdf";
    ASSERT_TRUE(Created(stem(d) + ".pdf") && fs::exists(pdf)) << Log() << inst_.ErrorLogText();
    EXPECT_THAT(ReadFile(pdf), ::testing::StartsWith("%PDF-"));
    // Plain text against itself, every other type against what LibreOffice
    // alone makes of it: searching the PDF finds the document's words.
    const std::string reference = d.name == "tides.txt" ? lines : OfficeText(d.path, made);
    ASSERT_FALSE(reference.empty());
    EXPECT_GE(printtest::WordRecall(reference, printtest::PdfText(pdf)), 0.95) << printtest::PdfText(pdf);
  }
  // The sources move on after the success is logged.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(inst_.Root() / "processed/tides.txt"); }, 60s));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(inst_.Root() / "processed/minutes.doc"); }, 60s));
}

// A creation ticket that splits by page: one PDF per page in the result
// folder, no PDF of the whole, and a success line.
TEST_F(MakrellServerTest, SplitTicketDeliversOnePdfPerPage) {
  // Form feeds give the text three pages.
  const std::string document = In() + "/docs/pages.txt";
  testsupport::WriteFileMakingFolders(document, "First page\fSecond page\fThird page\n");
  testsupport::WriteFile(In() + "/split.tik",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Quorbis><Tickets><InFilePath>" + document +
                             "</InFilePath><OutFolder></OutFolder><PDFOtherSettings Mark=\"1\"><SplitByPage>1"
                             "</SplitByPage></PDFOtherSettings></Tickets></Quorbis>");

  ASSERT_TRUE(WaitUntil([&] { return Ended("pages"); }, 5min)) << Log() << inst_.ErrorLogText();
  EXPECT_TRUE(Created("pages.pdf")) << Log() << inst_.ErrorLogText();
  EXPECT_NE(Log().find("Split pages.pdf into 3 page files"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(Out() + "/pages.pdf"));
  const char* const texts[] = {"First page", "Second page", "Third page"};
  for (int page = 1; page <= 3; ++page) {
    const std::string file = Out() + "/pages_page" + std::to_string(page) + ".pdf";
    EXPECT_NE(printtest::PdfText(file).find(texts[page - 1]), std::string::npos) << file;
  }
  EXPECT_FALSE(fs::exists(Out() + "/pages_page4.pdf"));
}

// Pictures that are not pictures: CUPS's picture filter fails on each, and
// each creation fails with the scheduler's reason in its note, no PDF and no
// success. None leaves its job in the queue, so more of them than the
// scheduler has job places (16) do not hold up the text dropped after them.
TEST_F(MakrellServerTest, FailedPrintsFailTheirJobsAndLeaveTheQueueEmpty) {
  constexpr int kBroken = 17;
  const auto name = [](int i) { return "broken" + std::to_string(i / 10) + std::to_string(i % 10); };
  for (int i = 1; i <= kBroken; ++i) testsupport::WriteFile(In() + "/" + name(i) + ".png", "Not a picture at all\n");
  // Bounded only so a hung chain fails instead of hanging the run.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (int i = 1; i <= kBroken; ++i)
          if (!Ended(name(i))) return false;
        return true;
      },
      15min))
      << Log() << inst_.ErrorLogText();
  for (int i = 1; i <= kBroken; ++i) {
    SCOPED_TRACE(name(i));
    EXPECT_FALSE(Created(name(i) + ".pdf"));
    EXPECT_FALSE(fs::exists(Out() + "/" + name(i) + ".pdf"));
    EXPECT_THAT(ReadFile(Out() + "/" + name(i) + "_error.txt"), ::testing::HasSubstr("the print job was"));
  }
  testsupport::WriteFile(In() + "/memo.txt", "Memo for the harbour master\n");
  ASSERT_TRUE(WaitUntil([&] { return Ended("memo"); }, 5min)) << Log() << inst_.ErrorLogText();
  EXPECT_TRUE(Created("memo.pdf")) << inst_.ErrorLogText();
  EXPECT_NE(printtest::PdfText(Out() + "/memo.pdf").find("harbour master"), std::string::npos);
  EXPECT_TRUE(printtest::ActiveJobs("Brevane_PDF").empty());
}

// Processes whose command line names `text`, the running server's watchdog
// apart.
std::vector<std::string> ProcessesNaming(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    std::string cmdline = testsupport::ReadFile(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos && cmdline.find("/lumaro") == std::string::npos)
      found.push_back(pid + ": " + cmdline);
  }
  return found;
}

// A creator that overstays TimeOut while its print job waits in a stopped
// queue: the job leaves the queue, the job fails, and nothing the creation
// started runs on.
TEST_F(MakrellServerTest, TimedOutCreationLeavesNoQueuedJobAndNoProcess) {
  ASSERT_TRUE(printtest::StopQueue("Brevane_PDF"));
  testsupport::WriteFile(In() + "/held.txt", "Held in the queue\n");
  // Bounded only so a lost job fails the test instead of hanging it.
  ASSERT_TRUE(WaitUntil([&] { return !printtest::ActiveJobs("Brevane_PDF").empty(); }, 5min)) << Log();
  // TimeOut passes at the next looks: the job took its TimeOut when it
  // started, so the looks that count as a minute are what changes.
  const long long perMinute = g_creationTiming.pollsPerMinute.load();
  g_creationTiming.pollsPerMinute = 1;
  struct Restore {
    long long value;
    ~Restore() { g_creationTiming.pollsPerMinute = value; }
  } restore{perMinute};
  ASSERT_TRUE(WaitUntil([&] { return Ended("held"); }, 5min)) << Log();
  EXPECT_FALSE(Created("held.pdf"));
  EXPECT_TRUE(printtest::ActiveJobs("Brevane_PDF").empty());
  EXPECT_TRUE(WaitUntil([&] { return ProcessesNaming(inst_.Root().string()).empty(); }, 1min))
      << ::testing::PrintToString(ProcessesNaming(inst_.Root().string()));
}

}  // namespace
