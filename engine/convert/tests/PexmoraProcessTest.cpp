// The engine started as the server starts it: 18 items as arguments and the
// SMTP password on standard input.
#include "engine/convert/tests/JobTestSupport.h"
#include "testsupport/PdfFixture.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/smtp/tests/SmtpTestPeer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using job_test::JobFolders;

// Runs the built engine program as a child process and checks what can be seen from outside: exit
// code, result folder, failed folder, logs, mail and process limits. Most tests prepare a
// JobFolders, start the engine through RunEngine and then read the folders back; an exit code of 1
// stands for a converted job and 0 for one that was not. Tests that need shell settings or the
// console output start the engine through a shell instead. The program is looked up below
// QUORBIS_BINARY_DIR, or below the compiled-in default when that is unset or empty.
std::string Engine() {
  const char* build = std::getenv("QUORBIS_BINARY_DIR");
  return (fs::path(build != nullptr && *build ? build : QUORBIS_BINARY_DIR_DEFAULT) / "bin" / "pexmora").string();
}

// Runs the engine to its end; its exit code. The bound only keeps a broken
// build from hanging the test.
int RunEngine(const std::vector<std::string>& items, const std::string& password) {
  platform::ProcessStart start(Engine(), items);
  start.stdinData = password;
  std::error_code ec;
  platform::Process process = platform::Process::Start(start, ec);
  // An ASSERT cannot be used here, since it returns without a value and this function returns an
  // int.
  EXPECT_FALSE(ec) << ec.message();
  // After the kill, the second wait collects the ended process before its exit code is asked for.
  if (!process.WaitFor(std::chrono::minutes(2))) {
    process.Kill();
    process.Wait();
    ADD_FAILURE() << "the engine did not end";
  }
  // A run without an exit code yields -1, which matches neither the 0 nor the 1 that tests expect.
  return process.ExitCode().value_or(-1);
}

TEST(PexmoraProcess, AWatchFolderJobConvertsToText) {
  JobFolders job;
  const std::string pdf = job.Pdf("in.pdf", 2);
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
  EXPECT_EQ(RunEngine(job.Items(pdf, "a", ticket, "processed"), "secret-password"), 1);
  // In "processed" mode the input has left its folder once the job is done.
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(job.out / "a_error.txt"));
  ASSERT_TRUE(fs::exists(job.out / "a.txt")) << job.ErrorText();
  // rfind with position 0 looks only at the start, so this holds only if the text begins with the
  // UTF-8 byte order mark.
  EXPECT_EQ(testsupport::ReadFile(job.out / "a.txt").rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_NE(job.LogText().find("reading file \"" + pdf + "\""), std::string::npos);
  EXPECT_NE(job.LogText().find("   Converting to \"a.txt\" "), std::string::npos);
  EXPECT_EQ(job.LogText().find("secret-password"), std::string::npos);
}

TEST(PexmoraProcess, ADamagedPdfEndsInTheFailedFolderWithItsReason) {
  JobFolders job;
  const std::string pdf = (job.in / "broken.pdf").string();
  // The header is that of a PDF but no objects follow, so the failure comes from the content and
  // not from a missing file.
  testsupport::WriteFile(pdf, "%PDF-1.4\nthis is no PDF body at all\n");
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
  EXPECT_EQ(RunEngine(job.Items(pdf, "a", ticket, "processed"), ""), 0);
  // The failed document is filed under the job's result name, "a.pdf", not under its input name
  // "broken.pdf".
  EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf"));
  EXPECT_FALSE(fs::exists(job.out / "a.txt"));
  EXPECT_NE(testsupport::ReadFile(job.out / "a_error.txt").find("Conversion failed for the file " + pdf),
            std::string::npos);
  EXPECT_FALSE(job.ErrorText().empty());
}

TEST(PexmoraProcess, AnInternalErrorAsksForAReportToTheInstallationsSupportAddress) {
  JobFolders job;
  std::error_code ec;
  auto installation = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine,
                                                    "Software\\Corvanti Inc.\\Quorbis\\Quorbis", ec);
  ASSERT_TRUE(installation.has_value()) << ec.message();
  // SetString returns an error value, so false means that the address was stored.
  ASSERT_FALSE(installation->SetString("SupportAddress", "help@example.test"));
  // A colour space of a family that does not exist: internal error 12.
  const std::string pdf = (job.in / "bogus.pdf").string();
  // The content selects CS0 before it draws, which forces the engine to resolve the unknown
  // family.
  testsupport::WriteFile(pdf, pdffixture::OnePage("/CS0 cs 0 0 10 10 re f", "<< /ColorSpace << /CS0 [/Bogus 1] >> >>"));
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
  EXPECT_EQ(RunEngine(job.Items(pdf, "a", ticket, "processed"), ""), 0);
  EXPECT_NE(job.ErrorText().find("Error:InternalError=Fatal Internal Error #12. Please report to help@example.test"),
            std::string::npos)
      << job.ErrorText();
}

TEST(PexmoraProcess, AMailedJobLogsInWithThePasswordFromStandardInput) {
  // The peer has to exist before the items are built, because its port is one of them. The
  // password contains a space, so it must arrive unsplit.
  smtp_test::SmtpTestPeer peer({.auth = "mailer:from stdin", .refuse = 0});
  JobFolders job;
  // A damaged document fails whatever writers are built.
  const std::string pdf = (job.in / "in.pdf").string();
  testsupport::WriteFile(pdf, "%PDF-1.4\nthis is no PDF body at all\n");
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
  EXPECT_EQ(RunEngine(job.Items(pdf, "a", ticket, "out", "sender@example.test", peer.Port(), "", "mailer"), "from stdin"),
            0);
  const auto messages = peer.Messages();
  // Has to be an ASSERT: the lines below index the first message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].auth, "LOGIN mailer from stdin");
  // A failed conversion is still mailed, as a failure notice.
  EXPECT_NE(messages[0].data.find("Subject: Quorbis Conversion failed\r\n"), std::string::npos);
}

// 2147483647 is the largest signed 32-bit value, so a loop or an allocation sized by the Count
// would not end within RunEngine's bound or would run out of memory.
TEST(PexmoraProcess, APageTreeCountBombEnds) {
  JobFolders job;
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
  // The Count claims two billion pages; the one page the tree holds is converted.
  EXPECT_EQ(RunEngine(job.Items(job.Pdf("bomb.pdf", 1, 2147483647), "a", ticket, "out"), ""), 1);
  EXPECT_TRUE(fs::exists(job.out / "a.txt"));
  EXPECT_NE(job.LogText().find("pages are converted"), std::string::npos);
}

TEST(PexmoraProcess, ARangeOverACountBombIsReadAgainstThePagesThere) {
  // Read against the claimed Count the range would select two billion pages.
  JobFolders job;
  // The range's upper end lies below the claimed Count but far above the two pages present, so
  // only a check against the real pages cuts it down.
  const std::string ticket =
      job.Ticket("j.tik", "<PageRange>1-2000000000</PageRange><ConversionVariant>Text</ConversionVariant>");
  EXPECT_EQ(RunEngine(job.Items(job.Pdf("bomb.pdf", 2, 2147483647), "a", ticket, "out"), ""), 1);
  EXPECT_TRUE(fs::exists(job.out / "a.txt")) << job.ErrorText();
}

// The soft address-space limit of `pid` as /proc shows it: bytes or "unlimited".
std::string AddressSpaceLimit(int pid) {
  std::istringstream lines(testsupport::ReadFile("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Max address space")) {
      // The rest of the line holds the soft limit, the hard limit and the unit; reading one field
      // takes the soft one. An empty string comes back when no such line is found.
      std::istringstream fields(line.substr(std::string_view("Max address space").size()));
      std::string soft;
      fields >> soft;
      return soft;
    }
  }
  return "";
}

// Gives the limit in the same form as AddressSpaceLimit, so the two compare as strings. A child
// inherits this value, which makes it the expected one where the engine sets no limit itself.
std::string OwnAddressSpaceLimit() {
  rlimit own{};
  EXPECT_EQ(::getrlimit(RLIMIT_AS, &own), 0);
  return own.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_cur);
}

// True while `pid` waits in a read of its standard input: the engine reads
// the password only after it has taken its limit.
bool ReadsStandardInput(int pid) {
  // The kernel shows a blocked call as its number followed by its arguments in hex, so the prefix
  // means a read whose first argument is descriptor 0. A process that is not blocked shows
  // "running" instead.
  return testsupport::ReadFile("/proc/" + std::to_string(pid) + "/syscall").starts_with(std::to_string(SYS_read) + " 0x0 ");
}

TEST(PexmoraProcess, TakesTheMemoryLimitTheServerPassesUnlessATighterOneIsSet) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves a huge range of addresses, which such a limit would refuse. GCC
  // announces it by the macro above, Clang by __has_feature below.
  GTEST_SKIP() << "a sanitized engine runs without an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitized engine runs without an address-space limit";
#endif
#endif
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct LimitCase {
    const char* name;
    std::string outside;  // shell commands run before the engine
    std::string passed;   // the server's variable, "" for none
    std::string expected;
  };
  // ulimit -v counts in KiB: 8388608 is 8 GiB and 1572864 is 1.5 GiB, hence kGiB + kGiB / 2. With
  // -S only the soft limit changes; without it the hard limit drops as well. "2G" is not read as a
  // number, so the inherited limit remains.
  const std::vector<LimitCase> cases = {
      {"the server's limit", "", std::to_string(2 * kGiB), std::to_string(2 * kGiB)},
      {"a wider soft limit from outside gives way", "ulimit -S -v 8388608; ", std::to_string(2 * kGiB),
       std::to_string(2 * kGiB)},
      {"a tighter limit from outside stays", "ulimit -v 1572864; ", std::to_string(4 * kGiB),
       std::to_string(kGiB + kGiB / 2)},
      {"nothing passed", "", "", OwnAddressSpaceLimit()},
      {"a setting that is no number", "", "2G", OwnAddressSpaceLimit()},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    JobFolders job;
    const std::string pdf = job.Pdf("in.pdf", 1);
    const std::string ticket = job.Ticket("j.tik", "<ConversionVariant>Text</ConversionVariant>");
    // The word after the script becomes $0 and the items become "$@", so no item needs quoting.
    // exec replaces the shell, so the engine keeps both the limit set by ulimit and the process id
    // that the checks below look up.
    std::vector<std::string> args = {"-c", c.outside + "exec \"$0\" \"$@\"", Engine()};
    for (const std::string& item : job.Items(pdf, "a", ticket, "processed")) {
      args.push_back(item);
    }
    platform::ProcessStart start("/bin/sh", args);
    if (!c.passed.empty()) {
      start.environment = {"QUORBIS_ENGINE_MEMORY_LIMIT=" + c.passed};
    }
    // An open pipe with nothing written holds the engine at its password read, so its limit can be
    // inspected while it is alive. Closing the pipe later ends that read with an empty password.
    start.stdinPipe = true;
    std::error_code ec;
    platform::Process engine = platform::Process::Start(start, ec);
    ASSERT_FALSE(ec) << ec.message();
    // Waiting also stops when the engine exits early, so a crash shows at once; the next check
    // tells the two apart.
    const bool waiting = testsupport::WaitUntil([&] { return ReadsStandardInput(engine.Pid()) || !engine.IsRunning(); },
                                                std::chrono::minutes(2));
    EXPECT_TRUE(waiting && engine.IsRunning()) << "the engine waits for its password";
    EXPECT_EQ(AddressSpaceLimit(engine.Pid()), c.expected);
    // The job still converts under its limit.
    engine.CloseStdin();
    if (!engine.WaitFor(std::chrono::minutes(2))) {
      engine.Kill();
      engine.Wait();
      ADD_FAILURE() << "the engine did not end";
    }
    EXPECT_EQ(engine.ExitCode(), 1);
    EXPECT_TRUE(fs::exists(job.out / "a.txt")) << job.ErrorText();
  }
}

TEST(PexmoraProcess, TooFewItemsAnswerTheBoxUnattendedAndTouchNothing) {
  JobFolders job;
  const std::string pdf = job.Pdf("in.pdf", 1);
  std::vector<std::string> items = job.Items(pdf, "a", "", "out");
  // Keeps the PDF, the result folder and the name: three items, the number the message reports.
  items.resize(3);
  std::string command = testsupport::ShellQuote(Engine());
  for (const std::string& item : items) {
    command += " " + testsupport::ShellQuote(item);
  }
  // Input from /dev/null means that a prompt waiting for an answer would get end of file. The exit
  // code is printed into the captured text because CaptureShell hands back only output.
  const std::string output = testsupport::CaptureShell(command + " </dev/null 2>&1; echo \"exit=$?\"");
  EXPECT_NE(output.find("Amount of parameters is less than 17 (3)"), std::string::npos) << output;
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
  // The input is still in place and no result or note was written; Files leaves the logs out.
  EXPECT_EQ(job.Files(), std::vector<std::string>{"in/in.pdf"});
  EXPECT_EQ(RunEngine({}, ""), 0);
}

// A page of text made by Ghostscript: `lines` lines of 80 characters.
std::string TextPdf(const JobFolders& job, const std::string& name, int lines) {
  std::string ps = "<< /PageSize [612 792] >> setpagedevice\n/Courier findfont 6 scalefont setfont\n";
  for (int k = 0; k < lines; ++k) {
    ps += "20 " + std::to_string(780 - 7 * k) + " moveto (" + std::string(80, static_cast<char>('a' + k % 26)) +
          ") show\n";
  }
  ps += "showpage\n";
  const fs::path source = job.in / (name + ".ps");
  const fs::path pdf = job.in / name;
  testsupport::WriteFile(source, ps);
  EXPECT_EQ(testsupport::RunShell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                                  testsupport::ShellQuote(pdf.string()) + " " + testsupport::ShellQuote(source.string()) +
                                  " >/dev/null 2>&1"),
            0);
  // Leaves only the PDF in the input folder.
  fs::remove(source);
  return pdf.string();
}

// The names in the result folder, sorted.
std::vector<std::string> ResultNames(const JobFolders& job) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(job.out)) {
    // Folders and leftover temporary files are listed too, so comparing with the full list also
    // shows what should not be there.
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The HTML writer's drawing script in the job's program folder, as the
// installation puts it there.
void InstallDrawingScript(const JobFolders& job) {
  // Has to run before the engine starts. copy_file throws when the script is not beside the engine
  // program, which ends the test there.
  fs::copy_file(fs::path(Engine()).parent_path() / "kq_jsgraphics.js", job.programs / "kq_jsgraphics.js");
}

// Appended to the job's name, these give the seven results that an empty ConversionVariant
// produces.
constexpr const char* kResultSuffixes[] = {".html", ".txt", "_F.rtf", "_S.rtf", "_N.rtf", "_searchable.pdf", ".xls"};

TEST(PexmoraProcess, ALinkPlantedAtAResultNameIsReplacedNotWrittenThrough) {
  JobFolders job;
  InstallDrawingScript(job);
  // Lies outside the result folder, so only writing through a link could change it.
  const fs::path victim = job.Root() / "victim";
  testsupport::WriteFile(victim, "keep me");
  for (const char* suffix : kResultSuffixes) {
    fs::create_symlink(victim, job.out / (std::string("a") + suffix));
  }
  // An empty variant runs every writer in one job.
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant></ConversionVariant>");
  EXPECT_EQ(RunEngine(job.Items(TextPdf(job, "in.pdf", 3), "a", ticket, "processed"), ""), 1) << job.ErrorText();
  EXPECT_EQ(testsupport::ReadFile(victim), "keep me");
  for (const char* suffix : kResultSuffixes) {
    const fs::path result = job.out / (std::string("a") + suffix);
    SCOPED_TRACE(result.string());
    // is_regular_file follows links and would accept one that points to the victim, so the link
    // itself is ruled out first.
    EXPECT_FALSE(fs::is_symlink(result));
    EXPECT_TRUE(fs::is_regular_file(result));
    EXPECT_GT(fs::file_size(result), 0u);
  }
  // The first line of the page is 80 times "a", which shows that the new file holds this job's
  // text.
  EXPECT_NE(testsupport::ReadFile(job.out / "a.txt").find(std::string(80, 'a')), std::string::npos);
}

TEST(PexmoraProcess, AJobWhoseLastWriterFailsTakesBackTheEarlierResults) {
  JobFolders job;
  InstallDrawingScript(job);
  // The workbook's name is taken by a folder: the last writer cannot put
  // its result there, after every other writer has written its own.
  fs::create_directory(job.out / "a.xls");
  // A file inside keeps the folder from being replaced or removed as an empty one, and lets the
  // test see that foreign content survives.
  testsupport::WriteFile(job.out / "a.xls" / "other", "someone's");
  const std::string ticket = job.Ticket("j.tik", "<ConversionVariant></ConversionVariant>");
  const std::string pdf = TextPdf(job, "in.pdf", 3);
  EXPECT_EQ(RunEngine(job.Items(pdf, "a", ticket, "processed"), ""), 0);
  // What remains is the folder that was there before and the failure note; the results written
  // earlier are gone.
  EXPECT_EQ(ResultNames(job), (std::vector<std::string>{"a.xls", "a_error.txt"}));
  EXPECT_EQ(testsupport::ReadFile(job.out / "a.xls" / "other"), "someone's");
  EXPECT_TRUE(fs::exists(JobFolders::Dated(job.failed / "WatchFolder") / "a.pdf"));
  EXPECT_NE(job.ErrorText().find("a.xls"), std::string::npos) << job.ErrorText();
  EXPECT_NE(job.LogText().find("removed: \"a.html\", \"a.txt\""), std::string::npos) << job.LogText();
}

// Runs the engine under a file-size limit of `bytes`.
int RunEngineLimited(const std::vector<std::string>& items, rlim_t bytes) {
  struct rlimit saved {};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // An ignored signal stays ignored across exec. Otherwise the engine would be killed by SIGXFSZ
  // at the limit instead of seeing its write fail with "File too large".
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; the unchanged hard limit allows the old value to be set again
  // afterwards.
  small.rlim_cur = bytes;
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int exitCode = RunEngine(items, "");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  return exitCode;
}

TEST(PexmoraProcess, AResultStoppedByAFileSizeLimitLeavesNoFileButTheNote) {
  const struct {
    const char* variant;
    const char* reason;  // in the error log
  } cases[] = {
      {"Text", "(File too large)"},
      {"WordStand", "Error:MSG_DOCUMENT_CANT_SAVE="},
      {"HTML", "Error:MSG_DOCUMENT_CANT_SAVE="},
      // Told apart from a damaged document.
      {"SearchablePDF", "(File too large)"},
  };
  for (const auto& [variant, reason] : cases) {
    SCOPED_TRACE(variant);
    JobFolders job;
    InstallDrawingScript(job);
    // 100 lines of 80 letters are 8000 characters, so even the plain text result exceeds the 4096
    // bytes allowed below, while the short failure note still fits.
    const std::string pdf = TextPdf(job, "in.pdf", 100);
    const std::string ticket =
        job.Ticket("j.tik", std::string("<ConversionVariant>") + variant + "</ConversionVariant>");
    EXPECT_EQ(RunEngineLimited(job.Items(pdf, "a", ticket, "processed"), 4096), 0);
    // Neither a cut result nor its temporary file: only the note.
    EXPECT_EQ(ResultNames(job), std::vector<std::string>{"a_error.txt"});
    EXPECT_NE(testsupport::ReadFile(job.out / "a_error.txt").find("Conversion failed for the file"),
              std::string::npos);
    // The wording depends on the writer: some cases report the system's reason, others the
    // engine's own message key.
    EXPECT_NE(job.ErrorText().find(reason), std::string::npos) << job.ErrorText();
  }
}

}  // namespace
