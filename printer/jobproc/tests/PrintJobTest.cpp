// The job processor end to end: the program started as the monitor starts
// it, the announcement and option files in a private system folder, the
// job's title as the creator gives it, the PostScript on standard input,
// Debian's Ghostscript (or a stand-in named gs found first on PATH) making
// the PDF, qpdf and poppler reading the result.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pdfsettings/OptionIniFiles.h"
#include "pdfsettings/tests/PdfSettingsTestSupport.h"
#include "platform/process/Process.h"
#include "platform/profile/Profile.h"
#include "platform/quickpdf/tests/PdfFixtures.h"
#include "platform/registry/Registry.h"
#include "printer/jobproc/PrintJob.h"
#include "printer/jobproc/tests/JobProcessorRun.h"

namespace jobproc {
namespace {

namespace fs = std::filesystem;
using namespace pdfsettings;
using namespace quickpdf_fixtures;
using pdfsettings::testing::ScopedEnv;

const char* kSection = "Quorbis";

std::string PostScriptPages(int pages) {
  std::string ps = "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
  for (int i = 1; i <= pages; ++i) ps += "72 700 moveto (Sheet " + std::to_string(i) + ") show showpage\n";
  return ps;
}

class PrintJobTest : public pdfsettings::testing::PdfSettingsTest {
 protected:
  PrintJobTest() {
    fs::create_directories(temp_ / "system");
    fs::create_directories(tmp());
    fs::create_directories(standIns());
    // Every key of the channel starts as the server leaves it after an announcement.
    EXPECT_FALSE(platform::WinIniWriteString(kSection, "CreatorStatus", "-1"));
    // The server publishes its result folders and its ticket folder; here
    // both are the test's folder, where File() puts PDFs and option files.
    Publish(temp_.path().string(), temp_.path().string());
  }
  static void Publish(const std::string& resultFolders, const std::string& ticketFolder) {
    std::error_code ec;
    auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
    ASSERT_TRUE(key) << ec.message();
    ASSERT_FALSE(key->SetString(kResultFoldersValue, resultFolders));
    ASSERT_FALSE(key->SetString(kTicketFolderValue, ticketFolder));
  }
  ~PrintJobTest() override {
    // A stand-in left behind by a failed test must not outlive it.
    const std::string pid = testsupport::ReadFile(standIns() / "gs.pid");
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
  }

  fs::path tmp() const { return temp_ / "tmp"; }
  fs::path standIns() const { return temp_ / "standins"; }

  // The announcement with a fresh token, as the server makes it.
  void Announce(const std::string& output) {
    ASSERT_FALSE(platform::WinIniWriteString(kSection, "ZODUzidari", output));
    token_ = "token-" + std::to_string(++announcements_);
    ASSERT_FALSE(platform::WinIniWriteString(kSection, "CreatorJob", output.empty() ? "" : token_));
  }
  // The token of the job CreatorStatus answers.
  std::string AnsweredToken() const { return platform::WinIniGetString(kSection, "CreatorStatusJob"); }
  // Writes one option file and announces it under its key.
  template <typename Write>
  std::string Option(const std::string& key, Write write) {
    const std::string path = File(key + ".ini");
    EXPECT_TRUE(write(path)) << key;
    EXPECT_FALSE(platform::WinIniWriteString(kSection, key, path));
    optionFiles_.push_back(path);
    return path;
  }

  // A stand-in Ghostscript that runs `body` (a shell script) in place of the real one.
  void StandInGhostscript(const std::string& body) {
    const fs::path gs = standIns() / "gs";
    testsupport::WriteFile(gs, "#!/bin/sh\n" + body + "\n");
    fs::permissions(gs, fs::perms::owner_all);
    path_.emplace("PATH", standIns().string() + ":/usr/bin:/bin");
  }
  // PATH holds only the stand-ins' folder, and no stand-in is left in it.
  void NoGhostscript() {
    fs::remove(standIns() / "gs");
    path_.emplace("PATH", standIns().string());
  }

  // Starts vexelPrn with `args`, the PostScript on its standard input and
  // the title the creator gives the job of the last announcement, and waits
  // for its end; CreatorStatus afterwards.
  std::string RunProcessor(const std::string& postScript, const std::vector<std::string>& args = {"CallByMonitor"}) {
    return RunTitled(postScript, token_ + " report.ps", args);
  }
  // The same with the title `title` (nullopt: the monitor passes none).
  std::string RunTitled(const std::string& postScript, const std::optional<std::string>& title,
                        const std::vector<std::string>& args = {"CallByMonitor"}) {
    // TEMP decides where temporary files go; TMPDIR (a scheduler's own
    // folder) is not for them.
    std::vector<std::string> environment = {"TEMP=" + tmp().string(),
                                            "TMPDIR=" + (temp_ / "scheduler-only").string()};
    if (title) environment.push_back("MON_DOCNAME=" + *title);
    lastExit_ = testing::RunJobProcessor(QUORBIS_VEXELPRN, postScript, args, environment, temp_ / "errors.txt");
    return platform::WinIniGetString(kSection, "CreatorStatus");
  }

  void ExpectNothingLeftBehind() {
    for (const std::string& file : optionFiles_) EXPECT_FALSE(fs::exists(file)) << file;
    for (const char* key : {"PDFGeneral", "PDFSecurity", "PageSetup", "FileOptions", "PDFCompression", "FontOptions",
                            "ColorOptions", "DisplayOptions", "WatermarkOptions", "PDFOtherSettings"})
      EXPECT_EQ(platform::WinIniGetString(kSection, key, "missing"), "") << key;
    EXPECT_TRUE(fs::is_empty(tmp())) << "temporary PostScript or argument file left";
  }

  // Every option key announced, most of them naming files that do not exist.
  void AnnounceAllKeys() {
    for (const char* key : {"PageSetup", "FileOptions", "PDFCompression", "FontOptions", "ColorOptions",
                            "WatermarkOptions", "PDFOtherSettings"})
      EXPECT_FALSE(platform::WinIniWriteString(kSection, key, File(std::string(key) + "-missing.ini")));
  }

  std::string Errors() const { return testsupport::ReadFile(temp_ / "errors.txt"); }

  std::vector<std::string> optionFiles_;
  std::optional<ScopedEnv> path_;
  std::string token_;
  int announcements_ = 0;
  int lastExit_ = -1;
};

TEST_F(PrintJobTest, PostScriptBecomesTheAnnouncedPdfWithItsSettings) {
  const std::string output = File("out/made.pdf");
  fs::create_directories(temp_ / "out");
  Announce(output);
  AnnounceAllKeys();
  Option("PDFGeneral", [](const std::string& p) {
    _PDF_DOC_INFO info = DefaultDocInfo();
    info.Title = "Quarterly (draft)";
    return WritePDFGeneralToINI(p, info);
  });
  Option("PDFSecurity", [](const std::string& p) {
    _PDF_SECURITY_INFO s = DefaultSecurityInfo();
    s.UseSecurity = 1;
    s.PasswdOpen = 1;
    s.PasswdOpenString = "open-sesame";
    return WritePDFSecurityToINI(p, s, PasswordForm::kPlain);
  });
  Option("DisplayOptions", [](const std::string& p) {
    _PDF_DISPLAY d = DefaultDisplay();
    d.HideMenubar = 1;
    return WritePDFDisplayOptionsToINI(p, d);
  });

  EXPECT_EQ(RunProcessor(PostScriptPages(2)), "1-" + output);
  EXPECT_EQ(AnsweredToken(), token_) << "the answer names the job it answers";
  ASSERT_TRUE(fs::exists(output));
  EXPECT_NE(ShowEncryption(output, "open-sesame").find("R = "), std::string::npos) << ShowEncryption(output);
  EXPECT_EQ(PageCount(output), -1) << "opens only with the password";
  const std::string json = Json(output, "open-sesame");
  EXPECT_NE(json.find("\"/HideMenubar\": true"), std::string::npos);
  EXPECT_NE(json.find("Quarterly (draft)"), std::string::npos) << "the document information reached Ghostscript";
  ExpectNothingLeftBehind();
}

TEST_F(PrintJobTest, SplitByPageKeepsOnlyThePageFiles) {
  const std::string output = File("split.pdf");
  // An earlier job's whole PDF under the announced name would be taken for
  // this job's result.
  testsupport::WriteFile(output, "older result");
  Announce(output);
  Option("PDFOtherSettings", [](const std::string& p) {
    _PDF_OTHER_SETTINGS o;
    o.SplitByPage = 1;
    return WritePDFOtherSettingsToINI(p, o);
  });
  EXPECT_EQ(RunProcessor(PostScriptPages(3)), "1-" + output);
  EXPECT_FALSE(fs::exists(output));
  for (int page = 1; page <= 3; ++page) {
    const std::string part = File("split_page" + std::to_string(page) + ".pdf");
    ASSERT_EQ(PageCount(part), 1) << part;
    EXPECT_TRUE(FindWord(Words(part, 1), std::to_string(page))) << part;
  }
  ExpectNothingLeftBehind();
}

// The delivered files get the installation's mode, whatever umask the print
// chain runs under (the scheduler's keeps files to their owner): the PDF,
// and every page file of a split one.
TEST_F(PrintJobTest, ResultsGetTheInstallationsMode) {
  std::error_code ec;
  auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
  ASSERT_TRUE(key) << ec.message();
  // Execute bits are never given; the owner always reads and writes.
  ASSERT_FALSE(key->SetDword(kResultModeValue, 0751));
  const mode_t ours = ::umask(077);
  for (const int split : {0, 1}) {
    SCOPED_TRACE(split);
    const std::string output = File("moded.pdf");
    Announce(output);
    Option("PDFOtherSettings", [&](const std::string& p) {
      _PDF_OTHER_SETTINGS o;
      o.SplitByPage = split;
      return WritePDFOtherSettingsToINI(p, o);
    });
    EXPECT_EQ(RunProcessor(PostScriptPages(2)), "1-" + output);
    const std::vector<std::string> files =
        split ? std::vector<std::string>{File("moded_page1.pdf"), File("moded_page2.pdf")} : std::vector{output};
    for (const std::string& file : files)
      EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640)) << file;
  }
  ::umask(ours);
}

// A job that brings no data is no document: a filter before the printer
// failed, and Ghostscript would make a blank page of the document
// information alone. No PDF is made and the job fails; the answer is left to
// the printing client, which learns the scheduler's reason. The announcement
// is taken all the same, so no later job makes its PDF, and nothing of the
// job is left behind.
TEST_F(PrintJobTest, EmptyInputMakesNoPdfAndLeavesTheAnswerToTheClient) {
  const std::string output = File("empty.pdf");
  Announce(output);
  EXPECT_EQ(RunProcessor(""), "-1");
  EXPECT_EQ(lastExit_, kJobFailedExit);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(platform::WinIniGetString(kSection, "ZODUzidari"), "");
  ExpectNothingLeftBehind();
}

TEST_F(PrintJobTest, MergeFilesOnlyFromTheInstallationsFolders) {
  const fs::path allowed = temp_ / "merge";
  testsupport::WriteFileMakingFolders(allowed / "cover.ps", PostScriptPages(1));
  testsupport::WriteFileMakingFolders(temp_ / "elsewhere" / "cover.ps", PostScriptPages(1));
  std::error_code ec;
  auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
  ASSERT_TRUE(key) << ec.message();
  ASSERT_FALSE(key->SetString(kMergeFoldersValue, "relative/ignored\n" + allowed.string()));

  struct Case {
    fs::path cover;
    bool made;
  };
  for (const Case& c : {Case{allowed / "cover.ps", true}, Case{temp_ / "elsewhere" / "cover.ps", false}}) {
    SCOPED_TRACE(c.cover.string());
    const std::string output = File("merged.pdf");
    fs::remove(output);
    Announce(output);
    Option("PDFOtherSettings", [&](const std::string& p) {
      _PDF_OTHER_SETTINGS o;
      o.MergeStr1 = "\"" + c.cover.string() + "\"";
      return WritePDFOtherSettingsToINI(p, o);
    });
    EXPECT_EQ(RunProcessor(PostScriptPages(2)), (c.made ? "1-" : "0-") + output);
    EXPECT_EQ(PageCount(output), c.made ? 3 : -1) << "nothing made when a merge file is refused";
    ExpectNothingLeftBehind();
  }
}

// Roads on which no PDF as asked comes out: each answers "0-" and leaves no
// option file, key or temporary file behind.
TEST_F(PrintJobTest, FailureRoadsAnswerFailedAndLeaveNothing) {
  struct Case {
    const char* name;
    const char* standIn;  // nullptr: no Ghostscript at all
    bool announce;
    const char* reason;  // what CreatorReason says
  };
  const Case cases[] = {
      {"Ghostscript fails", "exit 1", true, "Ghostscript failed (exit code 1)"},
      {"Ghostscript ends well but writes nothing", "exit 0", true, "Ghostscript made no PDF"},
      {"Ghostscript missing", nullptr, true, "Ghostscript (gs) was not found"},
      {"nothing announced", "exit 0", false, "no PDF was announced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(platform::WinIniWriteString(kSection, "CreatorStatus", "-1"));
    const std::string output = File("failed.pdf");
    testsupport::WriteFile(output, "stale result of an earlier job");
    Announce(c.announce ? output : "");
    Option("PDFSecurity", [](const std::string& p) {
      _PDF_SECURITY_INFO s = DefaultSecurityInfo();
      s.UseSecurity = 1;
      s.PasswdOpen = 1;
      s.PasswdOpenString = "secret";
      return WritePDFSecurityToINI(p, s, PasswordForm::kPlain);
    });
    path_.reset();
    if (c.standIn)
      StandInGhostscript(c.standIn);
    else
      NoGhostscript();

    ASSERT_FALSE(platform::WinIniWriteString(kSection, "CreatorReason", ""));
    // A job with no announcement answers nothing: an answer would be
    // another job's (or overwrite it).
    EXPECT_EQ(RunProcessor(PostScriptPages(1)), c.announce ? "0-" + output : "-1");
    EXPECT_EQ(testsupport::ReadFile(output), "stale result of an earlier job") << "the result folder is not touched";
    // The reason comes with the answer, and the exit code fails the print job.
    if (c.announce) {
      EXPECT_EQ(platform::WinIniGetString(kSection, "CreatorReason"), c.reason);
    }
    EXPECT_EQ(lastExit_, kJobFailedExit);
    if (c.announce) {
      ExpectNothingLeftBehind();
    } else {
      // Without a PDF to make the job ends before it reads anything.
      EXPECT_TRUE(fs::exists(optionFiles_.back()));
      fs::remove(optionFiles_.back());
      EXPECT_NE(Errors().find("no announcement waits for this print job"), std::string::npos) << Errors();
    }
  }
}

// Only page-number and text entries of a size above 0 stamp anything: the
// others are skipped and the job still delivers its PDF.
TEST_F(PrintJobTest, WatermarksThatStampNothingAreSkipped) {
  struct Case {
    const char* name;
    int type;  // 1 text, 2 image, 3 composite
    int fontSize;
    bool stamped;
  };
  for (const Case& c : {Case{"text", 1, 40, true}, Case{"image", 2, 40, false}, Case{"composite", 3, 40, false},
                        Case{"text of size 0", 1, 0, false}}) {
    SCOPED_TRACE(c.name);
    const std::string output = File("stamped.pdf");
    fs::remove(output);
    Announce(output);
    Option("WatermarkOptions", [&](const std::string& p) {
      _PDF_WATERMARK_SETTING setting;
      setting.WatermarkID = 1;
      setting.Opacity = 50;
      _PDF_WATERMARK_ITEM item;
      item.Name = "Mark";
      item.Type = c.type;
      item.TextValue.Text = "DRAFT";
      item.TextValue.FontSize = c.fontSize;
      return WritePDFWatermarkOptionsToINI(p, setting, item);
    });
    EXPECT_EQ(RunProcessor(PostScriptPages(1)), "1-" + output);
    EXPECT_EQ(FindWord(Words(output, 1), "DRAFT").has_value(), c.stamped);
    EXPECT_TRUE(FindWord(Words(output, 1), "Sheet"));
    ExpectNothingLeftBehind();
  }
}

// Paths are used whole: a cut option path would name another file and delete
// it, a cut output path would make the PDF somewhere else.
TEST_F(PrintJobTest, LongPathsAreNeverCut) {
  const fs::path deep = temp_ / std::string(120, 'd') / std::string(120, 'e');
  fs::create_directories(deep);
  const std::string security = (deep / "PDFSecurity.ini").string();
  ASSERT_GT(security.size(), 260u);
  _PDF_SECURITY_INFO s = DefaultSecurityInfo();
  s.UseSecurity = 1;
  s.PasswdOpen = 1;
  s.PasswdOpenString = "deep";
  ASSERT_TRUE(WritePDFSecurityToINI(security, s, PasswordForm::kPlain));
  optionFiles_.push_back(security);
  Publish(temp_.path().string() + "\n" + deep.string(), deep.string());

  const std::string output = File("deep.pdf");
  Announce(output);
  ASSERT_FALSE(platform::WinIniWriteString(kSection, "PDFSecurity", security));
  EXPECT_EQ(RunProcessor(PostScriptPages(1)), "1-" + output);
  EXPECT_EQ(PageCount(output), -1) << "encrypted with the password from the long path";
  EXPECT_NE(ShowEncryption(output, "deep").find("R = "), std::string::npos);
  ExpectNothingLeftBehind();

  // An answer longer than the channel's readers take could not be matched.
  const std::string longOutput = (deep / "out.pdf").string();
  ASSERT_GT(longOutput.size(), 260u);
  Announce(longOutput);
  EXPECT_EQ(RunProcessor(PostScriptPages(1)), "0-" + longOutput.substr(0, 257));
  EXPECT_FALSE(fs::exists(longOutput));
}

// A Ghostscript that never ends is killed once the installation's time-out
// has passed. The stand-in waits for a file no one writes, so the time-out
// is the only way out of it, however loaded the machine.
TEST_F(PrintJobTest, HungGhostscriptIsKilledAndTheJobFails) {
  std::error_code ec;
  auto key = platform::RegistryKey::Create(platform::RegRoot::kLocalMachine, kJobSettingsKey, ec);
  ASSERT_TRUE(key) << ec.message();
  ASSERT_FALSE(key->SetDword(kGhostscriptTimeoutValue, 1));
  const fs::path pidFile = standIns() / "gs.pid";
  const fs::path never = standIns() / "never";
  StandInGhostscript("echo $$ > '" + pidFile.string() + ".tmp'; mv '" + pidFile.string() + ".tmp' '" +
                     pidFile.string() + "'\nwhile [ ! -e '" + never.string() + "' ]; do sleep 0.1; done\nexit 0");
  const std::string output = File("hung.pdf");
  Announce(output);

  EXPECT_EQ(RunProcessor(PostScriptPages(1)), "0-" + output);
  const std::string pid = testsupport::ReadFile(pidFile);
  ASSERT_FALSE(pid.empty()) << "the stand-in ran";
  EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "the stand-in was killed and reaped";
  ExpectNothingLeftBehind();
}

TEST_F(PrintJobTest, OnlyTheMonitorsCommandLineStartsAJob) {
  const std::string output = File("never.pdf");
  Announce(output);
  const std::string general =
      Option("PDFGeneral", [](const std::string& p) { return WritePDFGeneralToINI(p, DefaultDocInfo()); });
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"callbymonitor"}, {"CallByMonitor", "extra"}, {"CallByMonitor "}};
  for (const auto& args : wrong) {
    SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
    EXPECT_EQ(RunProcessor(PostScriptPages(1), args), "-1");
    EXPECT_TRUE(fs::exists(general));
    EXPECT_FALSE(fs::exists(output));
  }
  const char* const good[] = {"vexelPrn", "CallByMonitor"};
  EXPECT_TRUE(IsMonitorCommandLine(2, good));
}

// Every value of the announcement comes from win.ini, which any client of the
// printer can write. Hostile values are refused with a line on standard
// error: no command runs, nothing outside the installation's folders is
// written, read or deleted, and the job answers "0-".
TEST_F(PrintJobTest, HostileAnnouncementsAreRefusedAndTouchNothing) {
  const fs::path elsewhere = temp_ / "elsewhere";
  const fs::path victim = elsewhere / "victim.ini";
  const fs::path marker = elsewhere / "command-ran";
  const fs::path results = temp_ / "results";
  fs::create_directories(results);
  Publish(results.string(), temp_.path().string());
  testsupport::WriteFileMakingFolders(victim, "[General]\r\nUse=1\r\n");
  fs::create_symlink(elsewhere, results / "link");
  fs::create_symlink(victim, temp_ / "linked-victim.ini");
  // Any Ghostscript run at all is recorded: none of these jobs may get there.
  const fs::path ran = standIns() / "gs-ran";
  StandInGhostscript("touch '" + ran.string() + "'; exit 1");
  const std::string good = (results / "good.pdf").string();

  struct Case {
    const char* what;
    std::string output;
    std::string optionKey, optionPath;  // an option key naming something, or none
    const char* logged;
  };
  const std::string quotedMarker = marker.string();
  const Case cases[] = {
      {"a pipe as output", "|touch " + quotedMarker, "", "", "not a plain absolute path"},
      {"Ghostscript's pipe device", "%pipe%touch " + quotedMarker, "", "", "not a plain absolute path"},
      {"a relative output", "good.pdf", "", "", "not a plain absolute path"},
      {"a climb out of the result folder", (results / "../elsewhere/x.pdf").string(), "", "", "not a plain absolute path"},
      {"a folder outside the result folders", (elsewhere / "x.pdf").string(), "", "", "outside the installation"},
      {"a link out of the result folder", (results / "link/x.pdf").string(), "", "", "outside the installation"},
      {"an output that is no PDF", (results / "notes.txt").string(), "", "", "does not name a .pdf file"},
      {"an option file outside the ticket folder", good, "PDFGeneral", victim.string(), "outside the server's ticket"},
      {"an option file through a link", good, "PDFSecurity", File("linked-victim.ini"), "not a regular file"},
      {"an option file climbing out", good, "PageSetup", File("x/../elsewhere/victim.ini"),
       "not a plain absolute path"},
      {"a relative option file", good, "FontOptions", "victim.ini", "not a plain absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(temp_ / "errors.txt");
    Announce(c.output);
    if (!c.optionKey.empty()) {
      ASSERT_FALSE(platform::WinIniWriteString(kSection, c.optionKey, c.optionPath));
    }
    EXPECT_EQ(RunProcessor(PostScriptPages(1)), "0-" + c.output.substr(0, 257));
    EXPECT_EQ(AnsweredToken(), token_);
    const std::string errors = Errors();
    EXPECT_NE(errors.find("ERROR: vexelPrn refused the job: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.logged), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(ran)) << "Ghostscript ran";
    EXPECT_FALSE(fs::exists(marker)) << "a command ran";
    EXPECT_EQ(testsupport::ReadFile(victim), "[General]\r\nUse=1\r\n") << "the victim was touched";
    EXPECT_TRUE(fs::is_symlink(temp_ / "linked-victim.ini"));
    EXPECT_FALSE(fs::exists(elsewhere / "x.pdf"));
    EXPECT_FALSE(fs::exists(good));
    if (!c.optionKey.empty()) {
      EXPECT_EQ(platform::WinIniGetString(kSection, c.optionKey, "missing"), "");
    }
    EXPECT_TRUE(fs::is_empty(tmp()));
  }
}

// The announced PDF's folder lies in a result folder users write into: one
// swapped for a link to another folder while the PDF is made gets nothing,
// and neither does the folder it was moved to; the job fails with the reason.
TEST_F(PrintJobTest, AResultSubFolderSwappedForALinkWhileThePdfIsMadeGetsNothing) {
  const fs::path results = temp_ / "results";
  const fs::path elsewhere = temp_ / "elsewhere";
  fs::create_directories(results / "hold");
  fs::create_directories(elsewhere);
  Publish(results.string(), temp_.path().string());
  // Ghostscript runs once the folder has been checked and held: the swap comes then.
  StandInGhostscript("mv '" + (results / "hold").string() + "' '" + (results / "away").string() + "' && ln -s '" +
                     elsewhere.string() + "' '" + (results / "hold").string() + "' && exec /usr/bin/gs \"$@\"");
  const std::string output = (results / "hold" / "made.pdf").string();
  Announce(output);
  EXPECT_EQ(RunProcessor(PostScriptPages(1)), "0-" + output);
  EXPECT_NE(platform::WinIniGetString(kSection, "CreatorReason").find("while the PDF was made"), std::string::npos)
      << platform::WinIniGetString(kSection, "CreatorReason");
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing landed through the link";
  EXPECT_TRUE(fs::is_empty(results / "away"));
  EXPECT_TRUE(fs::is_empty(tmp()));
}

// The installation that published nothing lets no PDF be written anywhere.
TEST_F(PrintJobTest, NothingPublishedNothingWritten) {
  Publish("", "");
  const std::string output = File("unpublished.pdf");
  Announce(output);
  EXPECT_EQ(RunProcessor(PostScriptPages(1)), "0-" + output);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_NE(Errors().find("published no result folders"), std::string::npos) << Errors();
}

// One announcement serves one print job: a second job (a stray one, or one a
// killed creator left) finds none and touches neither the PDF nor the answer.
TEST_F(PrintJobTest, AnAnnouncementServesOneJob) {
  const std::string output = File("once.pdf");
  Announce(output);
  Option("PDFGeneral", [](const std::string& p) { return WritePDFGeneralToINI(p, DefaultDocInfo()); });
  ASSERT_EQ(RunProcessor(PostScriptPages(1)), "1-" + output);
  EXPECT_EQ(AnsweredToken(), token_);
  EXPECT_EQ(platform::WinIniGetString(kSection, "ZODUzidari", "missing"), "");
  EXPECT_EQ(platform::WinIniGetString(kSection, "CreatorJob", "missing"), "");
  const std::string made = testsupport::ReadFile(output);

  EXPECT_EQ(RunProcessor(PostScriptPages(3)), "1-" + output) << "the answer stays the first job's";
  EXPECT_EQ(AnsweredToken(), token_);
  EXPECT_EQ(testsupport::ReadFile(output), made) << "the delivered PDF was rewritten";
  EXPECT_NE(Errors().find("no announcement waits"), std::string::npos) << Errors();
  ExpectNothingLeftBehind();
}

// Each announcement is bound to the one print job it announces: the token
// the creator puts in the job's title. A job of anyone else, printed while
// the announcement waits, is refused before it reads anything; nothing of it
// reaches the result folder or the answer, and the announcement, option
// files and all, still waits for its own job.
TEST_F(PrintJobTest, OnlyTheAnnouncedJobBecomesItsResult) {
  const std::string output = File("victim.pdf");
  Announce(output);
  const std::string security = Option("PDFSecurity", [](const std::string& p) {
    _PDF_SECURITY_INFO s = DefaultSecurityInfo();
    s.UseSecurity = 1;
    s.PasswdOpen = 1;
    s.PasswdOpenString = "victim's";
    return WritePDFSecurityToINI(p, s, PasswordForm::kPlain);
  });
  const fs::path ran = standIns() / "gs-ran";
  StandInGhostscript("touch '" + ran.string() + "'; exit 1");
  struct Case {
    const char* what;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {"no title", std::nullopt},
      {"an empty title", ""},
      {"a title without a token", "report.ps"},
      {"the token alone, without a name", token_},
      {"another announcement's token", "token-99 report.ps"},
      {"the token with more after it", token_ + "0 report.ps"},
      {"the token cut short", token_.substr(0, token_.size() - 1) + " report.ps"},
      {"the token not first", "report.ps " + token_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(temp_ / "errors.txt");
    EXPECT_EQ(RunTitled("%!PS\n72 700 moveto (Attacker) show showpage\n", c.title), "-1") << "the answer is the victim's";
    EXPECT_EQ(lastExit_, kJobFailedExit) << "the print job fails";
    EXPECT_NE(Errors().find("ERROR: vexelPrn refused the job: "), std::string::npos) << Errors();
    EXPECT_FALSE(fs::exists(ran)) << "Ghostscript ran";
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(platform::WinIniGetString(kSection, "ZODUzidari"), output) << "the announcement still waits";
    EXPECT_EQ(platform::WinIniGetString(kSection, "CreatorJob"), token_);
    EXPECT_EQ(platform::WinIniGetString(kSection, "PDFSecurity"), security);
    EXPECT_TRUE(fs::exists(security)) << "the option file was consumed";
    EXPECT_TRUE(fs::is_empty(tmp()));
  }
  // The announced job then becomes the result, with its own settings.
  path_.reset();
  EXPECT_EQ(RunProcessor(PostScriptPages(1)), "1-" + output);
  EXPECT_EQ(AnsweredToken(), token_);
  EXPECT_EQ(PageCount(output), -1) << "encrypted with the announced password";
  EXPECT_NE(ShowEncryption(output, "victim's").find("R = "), std::string::npos);
  ExpectNothingLeftBehind();

  // An announcement that names no job serves none.
  const std::string unnamed = File("unnamed.pdf");
  Announce(unnamed);
  ASSERT_FALSE(platform::WinIniWriteString(kSection, "CreatorJob", ""));
  EXPECT_EQ(RunTitled(PostScriptPages(1), " report.ps"), "1-" + output);
  EXPECT_EQ(RunTitled(PostScriptPages(1), "report.ps"), "1-" + output);
  EXPECT_FALSE(fs::exists(unnamed));
  EXPECT_EQ(platform::WinIniGetString(kSection, "ZODUzidari"), unnamed);
}

// What a folder holds: each name with its content ("<folder>" for a folder).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder))
    entries[entry.path().filename().string()] =
        entry.is_directory() ? std::string("<folder>") : testsupport::ReadFile(entry.path());
  return entries;
}

// A split job's page files take their names as one step, with the older
// whole PDF of the announced name going in the same step: when the third
// page cannot take its name (a folder is in the way), the result folder is
// exactly as it was, the earlier result's pages and PDF included.
TEST_F(PrintJobTest, SplitPagesLandAllOrNone) {
  const fs::path results = temp_ / "results";
  fs::create_directories(results / "report_page3.pdf");
  testsupport::WriteFile(results / "report_page1.pdf", "earlier page 1");
  testsupport::WriteFile(results / "report_page2.pdf", "earlier page 2");
  testsupport::WriteFile(results / "report.pdf", "earlier whole");
  Publish(results.string(), temp_.path().string());
  const std::string output = (results / "report.pdf").string();
  const auto split = [&] {
    Announce(output);
    Option("PDFOtherSettings", [](const std::string& p) {
      _PDF_OTHER_SETTINGS o;
      o.SplitByPage = 1;
      return WritePDFOtherSettingsToINI(p, o);
    });
  };
  split();
  const std::map<std::string, std::string> before = Snapshot(results);
  EXPECT_EQ(RunProcessor(PostScriptPages(3)), "0-" + output);
  EXPECT_EQ(lastExit_, kJobFailedExit);
  EXPECT_EQ(Snapshot(results), before) << "the result folder was touched";
  EXPECT_NE(platform::WinIniGetString(kSection, "CreatorReason").find("left as it was"), std::string::npos)
      << platform::WinIniGetString(kSection, "CreatorReason");
  ExpectNothingLeftBehind();

  // Out of the way, every page lands and the older whole PDF goes.
  fs::remove(results / "report_page3.pdf");
  split();
  EXPECT_EQ(RunProcessor(PostScriptPages(3)), "1-" + output);
  const std::map<std::string, std::string> after = Snapshot(results);
  EXPECT_EQ(after.size(), 3u) << "only the three page files";
  for (int page = 1; page <= 3; ++page) {
    const fs::path part = results / ("report_page" + std::to_string(page) + ".pdf");
    EXPECT_TRUE(FindWord(Words(part.string(), 1), std::to_string(page))) << part;
  }
  ExpectNothingLeftBehind();
}

// A job whose answer cannot be written has failed: it says why on standard
// error, fails its print job, and takes back what it delivered, since no
// one will be told of it: the result folder is as it was, with or without
// an earlier result, split or whole. The stand-in Ghostscript makes the PDF
// and then takes the answer's folder away from the job.
TEST_F(PrintJobTest, AnAnswerThatCannotBeWrittenFailsTheJob) {
  const fs::path system = temp_ / "system";
  const fs::path results = temp_ / "results";
  fs::create_directories(results);
  Publish(results.string(), temp_.path().string());
  const std::string output = (results / "unanswered.pdf").string();
  struct Way {
    const char* what;
    std::string breakIt, mendIt;
  };
  const Way ways[] = {
      {"win.ini became a folder", "mv win.ini win.ini.kept && mkdir win.ini", "rmdir win.ini && mv win.ini.kept win.ini"},
      {"the answer's folder is read-only", "chmod 0555 .", "chmod 0755 ."},
  };
  struct Before {
    const char* what;
    bool earlier;  // an earlier result of the name is there
    int split;
  };
  const Before befores[] = {{"no earlier result", false, 0}, {"an earlier result", true, 0}, {"a split job", true, 1}};
  for (const Way& way : ways) {
    if (::geteuid() == 0 && std::string_view(way.breakIt).starts_with("chmod")) {
      std::printf("skipped \"%s\": root writes into a read-only folder\n", way.what);
      continue;
    }
    for (const Before& before : befores) {
      SCOPED_TRACE(std::string(way.what) + ", " + before.what);
      fs::remove(temp_ / "errors.txt");
      fs::remove(output);
      if (before.earlier) testsupport::WriteFile(output, "earlier result");
      const std::map<std::string, std::string> folder = Snapshot(results);
      Announce(output);
      Option("PDFOtherSettings", [&](const std::string& p) {
        _PDF_OTHER_SETTINGS o;
        o.SplitByPage = before.split;
        return WritePDFOtherSettingsToINI(p, o);
      });
      path_.reset();
      StandInGhostscript("/usr/bin/gs \"$@\" || exit $?\ncd '" + system.string() + "' && " + way.breakIt);
      (void)RunProcessor(PostScriptPages(2));
      ASSERT_EQ(testsupport::RunShell("cd '" + system.string() + "' && " + way.mendIt), 0);
      EXPECT_EQ(lastExit_, kJobFailedExit) << "the print job failed";
      EXPECT_NE(Errors().find("cannot be written to win.ini"), std::string::npos) << Errors();
      EXPECT_EQ(platform::WinIniGetString(kSection, "CreatorStatus"), "-1");
      EXPECT_EQ(Snapshot(results), folder) << "the result folder is not as it was";
      ExpectNothingLeftBehind();
    }
  }
}

// Names up to the longest a file may have are delivered: the temporary
// file beside a 240-byte name stays within the limit too.
TEST_F(PrintJobTest, LongNamesAreDelivered) {
  const testsupport::TempDir shortFolder("q");
  const std::string name = std::string(236, 'n') + ".pdf";
  ASSERT_EQ(name.size(), 240u);
  const std::string output = (shortFolder.path() / name).string();
  ASSERT_LT(output.size(), 260u) << "the temporary folder's path is too long for this test";
  Publish(shortFolder.path().string(), temp_.path().string());
  for (const int split : {0, 1}) {
    SCOPED_TRACE(split);
    Announce(output);
    Option("PDFOtherSettings", [&](const std::string& p) {
      _PDF_OTHER_SETTINGS o;
      o.SplitByPage = split;
      return WritePDFOtherSettingsToINI(p, o);
    });
    EXPECT_EQ(RunProcessor(PostScriptPages(2)), "1-" + output) << Errors();
    const fs::path made = split ? shortFolder.path() / (name.substr(0, 236) + "_page2.pdf") : fs::path(output);
    EXPECT_GE(PageCount(made.string()), 1) << made;
    ExpectNothingLeftBehind();
  }
}

}  // namespace
}  // namespace jobproc
