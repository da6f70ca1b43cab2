// The private CUPS scheduler: it answers on its own socket, finds backends in
// its own programs folder, and prints a PostScript job through CUPS's filters
// to such a backend, all without the machine's CUPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/spooler/tests/CupsPeer.h"
#include "testsupport/TestSupport.h"

namespace {
namespace fs = std::filesystem;
using platform::spooler::testing::CupsPeer;
using testsupport::ShellQuote;

// A PostScript printer with nothing else: CUPS sends it PostScript.
constexpr const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PEERTEST.PPD"
*Manufacturer: "Test"
*Product: "(Peer Test)"
*ModelName: "Peer Test"
*ShortNickName: "Peer Test"
*NickName: "Peer Test"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

// Holds the scheduler's state for one test. The fatal assertion in SetUp() keeps the test body
// from running without a peer, which is why Client() and the tests dereference peer_ unchecked.
class CupsPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = platform::spooler::testing::ReadCupsPeer();
    ASSERT_TRUE(peer_) << "no private cupsd: run through ctest (fixture cupsd)";
  }
  // The assignment in front of the command points that one client program at the private socket.
  // Only the socket is quoted here; callers quote their own arguments.
  std::string Client(const std::string& command) const {
    return "CUPS_SERVER=" + ShellQuote(peer_->server) + " " + command;
  }
  std::optional<CupsPeer> peer_;
};

TEST_F(CupsPeerTest, AnswersOnItsOwnSocketOnly) {
  EXPECT_NE(testsupport::CaptureShell(Client("lpstat -r")).find("scheduler is running"), std::string::npos);
  EXPECT_TRUE(fs::path(peer_->server).string().starts_with(peer_->dir.string()));
  // Symbolic links are resolved first, so a private folder that merely links to the system's
  // backends would fail too.
  EXPECT_NE(fs::weakly_canonical(peer_->serverBin / "backend"), fs::path("/usr/lib/cups/backend"));
}

TEST_F(CupsPeerTest, PrintsPostScriptThroughItsOwnBackend) {
  testsupport::TempDir tmp("cupspeer");
  // The scheduler runs backends as another user unless they are private to root.
  ::chmod(tmp.path().c_str(), 0755);
  // CUPS finds a backend by the scheme of the device URI, so the file name and the scheme must be
  // the same: "peertest4711:/x" runs backend/peertest4711. The process id keeps concurrent runs
  // apart in that shared folder.
  const std::string scheme = "peertest" + std::to_string(::getpid());
  const fs::path backend = peer_->serverBin / "backend" / scheme;
  const fs::path out = tmp / "job.ps", args = tmp / "job.args";
  // Without arguments the script announces its device, as CUPS expects during discovery; with a
  // job it saves three arguments and standard input. Both are written under ".part" names and then
  // renamed, the arguments last, so once job.args exists job.ps is complete. The wait below relies
  // on that order.
  testsupport::WriteFile(backend, "#!/bin/sh\n"
                                  "[ $# -eq 0 ] && { echo 'file " + scheme + " \"Unknown\" \"Peer test\"'; exit 0; }\n"
                                  "printf '%s\\n' \"$1\" \"$2\" \"$3\" >" + ShellQuote((tmp / "args.part").string()) +
                                  "\ncat >" + ShellQuote((tmp / "job.part").string()) + "\n"
                                  "mv " + ShellQuote((tmp / "job.part").string()) + " " + ShellQuote(out.string()) +
                                  "\nmv " + ShellQuote((tmp / "args.part").string()) + " " + ShellQuote(args.string()) +
                                  "\n");
  // Under root the mode is 0700, which makes the scheduler run the backend as root; otherwise it
  // is 0750.
  fs::permissions(backend, ::geteuid() == 0 ? fs::perms::owner_all : fs::perms::owner_all | fs::perms::group_read |
                                                                         fs::perms::group_exec);
  testsupport::WriteFile(tmp / "peer.ppd", kPpd);
  testsupport::WriteFile(tmp / "page.ps", "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                                          "72 700 moveto (Peer page) show showpage\n");

  // lpinfo runs the backends without arguments, so this covers the script's discovery branch
  // before a queue depends on it.
  EXPECT_NE(testsupport::CaptureShell(Client("lpinfo -v")).find("file " + scheme), std::string::npos);
  const std::string queue = "peer_" + scheme;
  // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept jobs,
  // before -p it asks for encryption.
  ASSERT_EQ(testsupport::RunShell(Client("lpadmin -p " + queue + " -E -v " + scheme + ":/x -P " +
                                         ShellQuote((tmp / "peer.ppd").string()) + " 2>/dev/null")),
            0);
  // lp returns once the job is queued, not when it is printed, hence the wait for the backend's
  // file.
  ASSERT_EQ(testsupport::RunShell(Client("lp -d " + queue + " -t 'Peer title' " +
                                         ShellQuote((tmp / "page.ps").string()) + " >/dev/null")),
            0);
  // Bounded only so a broken scheduler fails instead of hanging.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(args); }, std::chrono::seconds(120), {},
                                     std::chrono::milliseconds(50)))
      << testsupport::ReadFile(peer_->errorLog);
  const std::string job = testsupport::ReadFile(out);
  // The filters may rewrite the document, so the start and the page's text are checked instead of
  // equality with page.ps.
  EXPECT_TRUE(job.starts_with("%!PS")) << job.substr(0, 200);
  EXPECT_NE(job.find("Peer page"), std::string::npos);
  // argv: job id, user, title.
  const std::string argText = testsupport::ReadFile(args);
  // The file holds one argument a line, such as "17", "alice", "Peer title"; atoi stops at the
  // first line break and so reads the job id.
  EXPECT_TRUE(argText.ends_with("\nPeer title\n")) << argText;
  EXPECT_GT(std::atoi(argText.c_str()), 0) << argText;

  // The queue goes before its backend, so no queue is left naming a program that is gone.
  testsupport::RunShell(Client("lpadmin -x " + queue));
  fs::remove(backend);
}

}  // namespace
