/*
 * Tests the strict loading of a configuration document: what it stores in the global settings and
 * in the configuration object, which error text it leaves, and which window functions it calls in
 * which order. Helper functions assemble the document in the editor's form, and the tests replace
 * or omit pieces to produce a rule or a fault. The settings are globals shared by the whole
 * process, so the fixture resets them around each test and points the system folder at a temporary
 * one. Most tests pass their text to Load, which writes it as "Night" and loads it. The last two
 * run the install script and copy settings while a second thread loads.
 */
#include "server/core/config/ServerConfig.h"

#include "platform/protect/Protect.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/core/log/StatusList.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using testsupport::ReadFile;

// Changes the first occurrence only. A text that is not found fails the test, since the document
// would otherwise stay sound and the case would no longer produce its fault.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// ProtectValue returns an error, so false means success. The key belongs to the system folder, so
// call this only after SetUp has set QUORBIS_SYSTEM_DIR.
std::string Protect(const std::string& plain) {
  std::string stored;
  EXPECT_FALSE(platform::protect::ProtectValue(plain, stored));
  return stored;
}

// The pieces of a document as the configuration editor writes it.
std::string SourceBlock(const std::string& priority, const std::string& in, const std::string& out,
                        const std::string& tickets = "") {
  // The tickets argument is a prefix put before fixed file names: "/one/" gives "/one/conv.tikd",
  // and the empty default gives "conv.tikd".
  return "\t\t\t <source Priority=\"" + priority + "\">\r\n\t\t\t <In>" + in + "</In>\r\n\t\t\t <Out>" + out +
         "</Out>\r\n\t\t\t <JTfile4Convertor>" + tickets + "conv.tikd</JTfile4Convertor>\r\n" +
         "\t\t\t <Limit4Convertor>" + tickets + "conv.tikl</Limit4Convertor>\r\n\t\t\t <JTfile4Creator>" + tickets +
         "Create.tikd</JTfile4Creator>\r\n\t\t\t <Limit4Creator>" + tickets + "Create.tikl</Limit4Creator>\r\n" +
         "\t\t\t </source>\r\n";
}

// Here tickets is a stem, not a folder: "/t/Alice" gives "/t/Alice.tikd" for conversion and
// "/t/AliceC.tikd" for creation. The password goes in as passed, so the caller decides whether it
// is plain or protected.
std::string SettingBlock(const std::string& domain, const std::string& user, const std::string& password,
                         const std::string& port, const std::string& tickets) {
  return "\t\t\t\t<Setting auth=\"\">\r\n\t\t\t\t<Domain>" + domain + "</Domain>\r\n\t\t\t\t<UserName>" + user +
         "</UserName>\r\n\t\t\t\t<Password>" + password + "</Password>\r\n\t\t\t\t<Port>" + port +
         "</Port>\r\n\t\t\t\t <JTfile4Convertor>" + tickets + ".tikd</JTfile4Convertor>\r\n" +
         "\t\t\t\t <Limit4Convertor>" + tickets + ".tikl</Limit4Convertor>\r\n\t\t\t\t <JTfile4Creator>" + tickets +
         "C.tikd</JTfile4Creator>\r\n\t\t\t\t <Limit4Creator>" + tickets + "C.tikl</Limit4Creator>\r\n" +
         "\t\t\t\t </Setting>\r\n";
}

// The count is passed as text and not derived from the sources, so that a test can make the two
// disagree.
std::string WatchSection(const std::string& count, const std::string& defaultOut, const std::string& sources) {
  return "<WatchFolder count=\"" + count + "\" defaultoutfolder=\"" + defaultOut + "\">\r\n" + sources +
         "</WatchFolder>\r\n";
}

// The spaces around the SMTP user name are intended: the setting is expected without them, the
// summary with them.
std::string EmailSection(const std::string& check, const std::string& settings, const std::string& smtpPassword) {
  return "<Email check=\"" + check + "\" Infolder=\"/mail/in\" Outfolder=\"/mail/out\">\r\n" +
         "\t\t\t<POP3 Time=\"10\" Auth=\"1\">\r\n\t\t\t" + settings + "\t\t\t</POP3>\r\n" +
         "\t\t\t<SMTP ccto=\"boss@example.com\">\r\n\t\t\t<Domain>smtp.example.com</Domain>\r\n" +
         "\t\t\t<UserName>  mailer  </UserName>\r\n\t\t\t<Password>" + smtpPassword + "</Password>\r\n" +
         "\t\t\t<Port>2525</Port>\r\n\t\t\t<SSL></SSL>\r\n\t\t\t<Subject>Your result</Subject>\r\n" +
         "\t\t\t<ReturnAddress>server@example.com</ReturnAddress>\r\n\t\t\t</SMTP>\r\n\t\t\t</Email>\r\n";
}

// Either section may be passed as an empty text, which leaves it out of the document. The log and
// failed folders end in one and two slashes to show that the loading strips them all.
std::string Document(const std::string& watch, const std::string& email) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n"
         "\t<LogPath>/var/q/Log/</LogPath>\r\n\t<NumOfThread SizeBoundary=\"5\">4</NumOfThread>\r\n"
         "\t<FailedFolder>/var/q/Failed//</FailedFolder>\r\n\t<ProcessedFolder>/var/q/Done</ProcessedFolder>\r\n"
         "\t<SourceFolder>1</SourceFolder>\r\n\t<TimeOut>30</TimeOut>\r\n\t" +
         watch + email + "</Quorbis>";
}

// Records what the loading asked of the window.
class TestConfig : public _SERVER_CONFIG {
 public:
  // Kept in the order of the calls, since the tests compare the sequence as well as the content.
  std::vector<std::string> calls;
  std::string chosenName;  // what the configuration list answers, "" = nothing chosen
  bool authButton = false;

 protected:
  // Both arguments go in and out: the name arrives as that of the configuration that could not be
  // read, and leaving both untouched means that nothing was chosen.
  void ChooseConfigurationFile(std::string& name, std::string& path) override {
    calls.push_back("choose " + name);
    if (!chosenName.empty()) {
      name = chosenName;
      path = ConfigFilePath(m_strSystemDir, chosenName);
    }
  }
  void ConfigurationChosen(const std::string& name) override { calls.push_back("chosen " + name); }
  void EnableEmailAuthorizationButton(bool enable) override { authButton = enable; }
  void LoadEmailAuthorization() override { calls.push_back("authorization"); }
  void ClearCreationLimits() override { calls.push_back("clear limits"); }
  void LoadCreationLimits() override { calls.push_back("load limits"); }
};

// The globals outlive a test, so a setting that the loading fills and that is not listed here
// carries its value into the next one. Members of the configuration object are not touched; they
// last as long as that object.
void ResetSettings() {
  g_strConfigName = "Night";
  g_strBaseConfigName.clear();
  g_strConfigError.clear();
  g_failedFolder.clear();
  g_processedFolder.clear();
  g_nSourceFolder = 0;
  g_nTimeOut = 20;
  g_nEngineMemoryLimit = 0;
  g_nWatchFolderCount = 0;
  g_watchFolders.clear();
  g_defaultResultFolder.clear();
  g_tempTicketFolder.clear();
  g_convTicketPaths.clear();
  g_convLimitPaths.clear();
  g_creationTicketPaths.clear();
  g_creationLimitPaths.clear();
  g_strEmailInFolder.clear();
  g_strEmailOutFolder.clear();
  g_bSenderAuth = 0;
  g_bEmailSectionRead = false;
  g_strSmtpCcTo.clear();
  g_strSmtpServer.clear();
  g_strSmtpUser.clear();
  g_strSmtpPassword.clear();
  g_nSmtpPort = 25;
  g_strSmtpSubject.clear();
  g_strSmtpReturnAddress.clear();
  g_nNumOfThread = 0;
  g_nSizeBoundary = 0;
}

class ServerConfigTest : public ::testing::Test {
 protected:
  // The environment variable has to be set before a test protects a password or loads one. The
  // path chosen here matches the name "Night" that ResetSettings puts in g_strConfigName.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "system" / ConfigFolder);
    ::setenv("QUORBIS_SYSTEM_DIR", (dir_ / "system").c_str(), 1);
    ResetSettings();
    config_.m_strSystemDir = (dir_ / "system").string();
    config_.m_strConfigPath = ConfigFilePath(config_.m_strSystemDir, "Night");
    // Ends in a slash because the loaded default result folder is expected to end in one, so the
    // two can be compared directly.
    out_ = (dir_ / "out").string() + "/";
    std::filesystem::create_directories(out_);
  }
  void TearDown() override {
    // A failed ASSERT can leave a test before it releases its log, so the log is dropped here too
    // and cannot reach the next test.
    g_pLog.Reset();
    ::unsetenv("QUORBIS_SYSTEM_DIR");
    ResetSettings();
  }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps the bytes as given, including the line ends and the zero byte that one
    // test appends.
    std::ofstream(ConfigFilePath(config_.m_strSystemDir, name), std::ios::binary) << text;
  }
  // Writes "Night" but loads whatever m_strConfigPath names, so it is meant for tests that leave
  // the path as SetUp set it.
  bool Load(const std::string& text) {
    Write("Night", text);
    return config_.LoadConfiguration();
  }
  // Mixes the accepted forms on purpose: an In folder closed by a backslash, Out folders with and
  // without a slash, one protected and one plain POP3 password, and an SMTP password with spaces
  // inside its protection. Tests rely on these details, so a change here affects the expected
  // values in several of them.
  std::string GoodDocument() {
    return Document(
        WatchSection("2", out_, SourceBlock("0", "/in/A\\", "/res/A/") + SourceBlock("1", "/in/B", "/res/B")),
        EmailSection("1",
                     SettingBlock("pop.example.com", "alice", Protect("pop secret"), "110", "/t/Alice") +
                         SettingBlock("pop2.example.com", "bob", "plain pw", "995", "/t/Bob"),
                     Protect(" smtp secret ")));
  }

  // Stays first, since dir_ is initialised from it, and is destroyed after config_.
  testsupport::TempDir temp_{"config"};
  const std::filesystem::path dir_ = temp_.path();
  std::string out_;
  TestConfig config_;
};

}  // namespace

TEST_F(ServerConfigTest, EditorDocumentLoadsEverySetting) {
  CStatusList status;
  // The rows have to exist before the load, which writes the thread counts into them.
  status.BuildFixedRows(platform::LocalTime{});
  config_.m_pStatusList = &status;
  ASSERT_TRUE(Load(GoodDocument())) << g_strConfigError;
  EXPECT_EQ(g_strConfigError, "");

  EXPECT_EQ(config_.m_strLogPath, "/var/q/Log");
  EXPECT_EQ(g_failedFolder, "/var/q/Failed");
  EXPECT_EQ(g_processedFolder, "/var/q/Done");
  EXPECT_EQ(g_nSourceFolder, 1);
  EXPECT_EQ(g_nTimeOut, 30);
  EXPECT_EQ(g_nSizeBoundary, 5);
  EXPECT_EQ(g_nNumOfThread, 4);
  // The document asks for 4 threads; the total row shows one more, 5, and the idle row one less,
  // 3.
  EXPECT_EQ(status.Text(CStatusList::kTotalThreadsRow, CStatusList::kValueColumn), "5");
  EXPECT_EQ(status.Text(CStatusList::kIdleThreadsRow, CStatusList::kValueColumn), "3");

  // The last folder of the document comes first, with its own priority.
  EXPECT_EQ(g_watchFolders, (std::deque<_WATCH_FOLDER>{{"/in/B", "/res/B"}, {"/in/A", "/res/A"}}));
  // Runs parallel to g_watchFolders: the priority at an index belongs to the folder at the same
  // index, so both have to be reversed together.
  EXPECT_EQ(config_.m_folderPriorities, (std::deque<int>{1, 0}));
  EXPECT_EQ(g_nWatchFolderCount, 2);
  // The summary keeps the document's order and its spelling, so "/in/A\" comes first and keeps its
  // backslash, unlike in g_watchFolders.
  EXPECT_EQ(config_.m_strWatchSummary, "\t/in/A\\\r\n\t/in/B\r\n");
  EXPECT_EQ(g_defaultResultFolder, out_);
  EXPECT_EQ(g_tempTicketFolder, out_ + "TempTickets/");
  // The loading creates this folder itself; SetUp makes only the result folder above it.
  EXPECT_TRUE(std::filesystem::is_directory(g_tempTicketFolder));
  // Ticket paths keep their case.
  EXPECT_EQ(g_convTicketPaths.at("/in/A"), "conv.tikd");
  // The ticket maps are keyed by the cleaned In folder, "/in/A" and not "/in/A\". A lookup with
  // the spelling of the document would throw here.
  EXPECT_EQ(g_convLimitPaths.at("/in/B"), "conv.tikl");
  EXPECT_EQ(g_creationTicketPaths.at("/in/B"), "Create.tikd");
  EXPECT_EQ(g_creationLimitPaths.at("/in/A"), "Create.tikl");

  EXPECT_EQ(config_.m_bEmailEnabled, 1);
  EXPECT_TRUE(g_bEmailSectionRead);
  EXPECT_EQ(g_strEmailInFolder, "/mail/in");
  EXPECT_EQ(g_strEmailOutFolder, "/mail/out");
  EXPECT_EQ(g_bSenderAuth, 1);
  EXPECT_TRUE(config_.authButton);
  // An ASSERT, because the lines below take a reference to an account that has to exist.
  ASSERT_EQ(config_.m_emailAccounts.size(), 2u);
  const _EMAIL_ACCOUNT& alice = config_.m_emailAccounts.at(0);
  EXPECT_EQ(alice.server, "pop.example.com");
  EXPECT_EQ(alice.account, "alice");
  EXPECT_EQ(alice.password, "pop secret") << "a protected password is opened";
  EXPECT_EQ(alice.port, 110);
  EXPECT_EQ(alice.convTicket, "/t/Alice.tikd");
  EXPECT_EQ(alice.convLimitTicket, "/t/Alice.tikl");
  EXPECT_EQ(alice.creationTicket, "/t/AliceC.tikd");
  EXPECT_EQ(alice.creationLimitTicket, "/t/AliceC.tikl");
  EXPECT_EQ(config_.m_emailAccounts.at(1).password, "plain pw") << "an older plain password reads as it stands";
  // Accounts share this map with the watch folders. Their key is the position in the account list
  // as text, "0" for alice and "1" for bob, and the folder entries checked above remain beside
  // them.
  EXPECT_EQ(g_creationLimitPaths.at("0"), "/t/AliceC.tikl");
  EXPECT_EQ(g_creationLimitPaths.at("1"), "/t/BobC.tikl");

  EXPECT_EQ(g_strSmtpCcTo, "boss@example.com");
  EXPECT_EQ(g_strSmtpServer, "smtp.example.com");
  EXPECT_EQ(g_strSmtpUser, "mailer");
  // The protected text was " smtp secret ", so the spaces are cut after the password has been
  // opened.
  EXPECT_EQ(g_strSmtpPassword, "smtp secret");
  EXPECT_EQ(g_nSmtpPort, 2525);
  EXPECT_EQ(g_strSmtpSubject, "Your result");
  EXPECT_EQ(g_strSmtpReturnAddress, "server@example.com");
  EXPECT_EQ(config_.m_strEmailSummary,
            "\tSaveFolder = /mail/in\r\n\tOutFolder = /mail/out\r\n"
            "\tPOP Setting :\r\n\t\tPOP Server = pop.example.com\r\n\t\tPOP Account = alice\r\n"
            "\tPOP Setting :\r\n\t\tPOP Server = pop2.example.com\r\n\t\tPOP Account = bob\r\n"
            "\tSMTP Server = smtp.example.com\r\n\tSMTP User =   mailer  \r\n");
  // Clearing comes first and loading the limits last, after the authorization. A load that
  // succeeds at once does not ask for another configuration.
  EXPECT_EQ(config_.calls, (std::vector<std::string>{"clear limits", "authorization", "load limits"}));
}

// Each fault the loading knows, with the text the operator is shown.
TEST_F(ServerConfigTest, FaultsGiveTheirErrorText) {
  // Most cases change a single spot of this document, so the expected text can come only from that
  // spot.
  const std::string good = GoodDocument();
  const std::string watch = WatchSection("2", out_, SourceBlock("0", "/in/A", "/a") + SourceBlock("1", "/in/B", "/b"));
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // Element names are matched by case, so "Timeout" is unknown where "TimeOut" is read. The
  // messages use their own wording for attributes: a missing "count" is reported as "Count" and
  // "Infolder" as "Email Inbox folder". The last case appends a letter to a value protected with
  // the present key, hence the text for a damaged value; a value made with a different key has its
  // own test below.
  const Case cases[] = {
      {"not well-formed", "<Quorbis><LogPath></Quorbis>", "Cannot load config file."},
      {"empty file", "", "Cannot load config file."},
      {"no SizeBoundary", Replace(good, " SizeBoundary=\"5\"", ""),
       "Config file error: Wrong parameter in SizeBoundary."},
      {"unknown element", Replace(good, "<TimeOut>30</TimeOut>", "<Timeout>30</Timeout>"), " Unknown name Timeout"},
      {"comment under the root", Replace(good, "\t<TimeOut>", "<!-- x --><TimeOut>"), " Unknown name #comment"},
      {"instruction under the root", Replace(good, "\t<TimeOut>", "<?app x?><TimeOut>"), " Unknown name app"},
      {"text under the root", Replace(good, "\t<TimeOut>", "junk<TimeOut>"), " Unknown name #text"},
      {"no count", Replace(good, "count=\"2\" ", ""), "Missing attribute Count"},
      {"no defaultoutfolder", Replace(good, " defaultoutfolder=\"" + out_ + "\"", ""),
       "Missing attribute Defaultoutfolder"},
      {"other child", Replace(good, "\t\t\t <source Priority=\"1\">", "<Source/><source Priority=\"1\">"),
       "Missing node Source"},
      {"comment among sources", Replace(good, "\t\t\t <source Priority=\"1\">", "<!-- x --><source Priority=\"1\">"),
       "Missing node Source"},
      {"no Priority", Replace(good, "<source Priority=\"1\">", "<source>"), "Missing attribute Priority"},
      {"more sources than count", Replace(good, "count=\"2\"", "count=\"1\""), "Attribute Priority: wrong value"},
      {"no check", Replace(good, "check=\"1\" ", ""), "Missing attribute Check"},
      {"no Infolder", Replace(good, " Infolder=\"/mail/in\"", ""), "Missing attribute Email Inbox folder"},
      {"no Outfolder", Replace(good, " Outfolder=\"/mail/out\"", ""), "Missing attribute Outfolder"},
      {"damaged SMTP password", Document(watch, EmailSection("1", "", "qprot1:AAAA")),
       "Config file error: cannot read the protected password of the SMTP account (the protected value is damaged)"},
      {"POP3 password from another machine",
       Document(watch, EmailSection("1", SettingBlock("pop", "carol", Protect("x") + "A", "110", "/t"), "")),
       "Config file error: cannot read the protected password of the POP3 account carol (the protected value is "
       "damaged)"},
  };
  for (const Case& c : cases) {
    // Clears the error text, so that a case cannot pass on the message of the one before it.
    ResetSettings();
    EXPECT_FALSE(Load(c.text)) << c.what;
    EXPECT_EQ(g_strConfigError, c.error) << c.what;
  }
}

TEST_F(ServerConfigTest, PasswordFromAnotherMachineIsRefused) {
  const std::string stored = Protect("other machine");
  // Removing the key after the value was protected stands for another machine: the stored text is
  // intact, but the key it was made with is gone. The order matters, since protecting afterwards
  // would use the present key.
  std::filesystem::remove(platform::protect::MachineKeyPath());
  const std::string watch = WatchSection("1", out_, SourceBlock("0", "/in/A", "/a"));
  EXPECT_FALSE(Load(Document(watch, EmailSection("1", "", stored))));
  EXPECT_EQ(g_strConfigError,
            "Config file error: cannot read the protected password of the SMTP account (the protected value was not "
            "made with this machine's key)");
  // The stored text must not end up in the setting in place of the password.
  EXPECT_EQ(g_strSmtpPassword, "");
}

// Passwords exist in plain form only in the settings: no summary, error text
// or log line carries them, in plain or protected form.
TEST_F(ServerConfigTest, PasswordsReachNoTextOrLogLine) {
  std::filesystem::create_directories(dir_ / "log");
  g_pLog.Reset(std::make_shared<CServerLog>((dir_ / "log").string(), CServerLog::kLog));
  const std::string smtp = Protect("smtp secret");
  const std::string pop = Protect("pop secret");
  // One source with a count of 0 is a fault in the watch section, which stands before the e-mail
  // section. The first load therefore yields an error and a log line, and the corrected count then
  // lets the second load read the passwords.
  const std::string doc = Document(WatchSection("0", out_, SourceBlock("0", "/in/A", "/a")),
                                   EmailSection("1", SettingBlock("pop", "alice", pop, "110", "/t"), smtp));
  EXPECT_FALSE(Load(doc));
  EXPECT_EQ(g_strConfigError, "Attribute Priority: wrong value");
  ASSERT_TRUE(Load(Replace(doc, "count=\"0\"", "count=\"1\""))) << g_strConfigError;
  g_pLog.Reset();
  std::string logs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "log"))
    if (entry.is_regular_file()) logs += ReadFile(entry.path());
  // Shows that the log was written and collected. Without this line the searches below would also
  // pass on an empty text.
  EXPECT_NE(logs.find("Unknown Exception during Watch Folder parsing"), std::string::npos) << logs;
  // The word "secret" occurs in both plain passwords. Cutting seven characters removes a start as
  // long as "qprot1:", so the protected content is found even where it stands without its prefix.
  for (const std::string& secret : {std::string("secret"), smtp.substr(7), pop.substr(7)}) {
    EXPECT_EQ(logs.find(secret), std::string::npos);
    EXPECT_EQ(config_.m_strEmailSummary.find(secret), std::string::npos);
    EXPECT_EQ(config_.m_strWatchSummary.find(secret), std::string::npos);
  }
}

TEST_F(ServerConfigTest, WatchFolderRules) {
  // count above the number of sources is fine; the count becomes the number read.
  ASSERT_TRUE(
      Load(Document(WatchSection("3", out_, SourceBlock("0", "/in/A", "/a") + SourceBlock("1", "/in/B", "/b")), "")));
  EXPECT_EQ(g_nWatchFolderCount, 2);

  // The same In folder twice: two entries, the later first; its tickets win.
  ASSERT_TRUE(Load(Document(
      WatchSection("2", out_,
                   SourceBlock("0", "/in/A", "/first", "/one/") + SourceBlock("1", "/in/A", "/second", "/Two/")),
      "")));
  EXPECT_EQ(g_watchFolders, (std::deque<_WATCH_FOLDER>{{"/in/A", "/second"}, {"/in/A", "/first"}}));
  EXPECT_EQ(config_.m_folderPriorities, (std::deque<int>{1, 0}));
  // The maps hold one set of tickets per In folder, while the list holds both entries. The source
  // read last overwrites the set, so the entry with "/first" uses the tickets from "/Two/" as
  // well.
  EXPECT_EQ(g_convTicketPaths.size(), 1u);
  EXPECT_EQ(g_convTicketPaths.at("/in/A"), "/Two/conv.tikd");
  EXPECT_EQ(g_creationLimitPaths.at("/in/A"), "/Two/Create.tikl");

  // A source without its children reads them as empty; "/" stays a folder.
  ASSERT_TRUE(Load(Document(WatchSection("1", out_, "<source Priority=\"7\"><In>/</In></source>"), "")));
  // Closing separators are stripped from folders, but the root must not shrink to an empty text.
  EXPECT_EQ(g_watchFolders, (std::deque<_WATCH_FOLDER>{{"/", ""}}));
  EXPECT_EQ(config_.m_folderPriorities, (std::deque<int>{7}));
  // A missing ticket element still leaves an entry, with an empty path; at() would throw if the
  // key were absent.
  EXPECT_EQ(g_convTicketPaths.at("/"), "");

  // A document without a WatchFolder section leaves no folders behind.
  ASSERT_TRUE(Load(Document("", "")));
  // The load before this one stored a folder, so an empty list shows that the loading clears it
  // even when there is no section to read.
  EXPECT_TRUE(g_watchFolders.empty());
  EXPECT_EQ(g_nWatchFolderCount, 0);
}

TEST_F(ServerConfigTest, DefaultResultFolder) {
  const std::string cwd = std::filesystem::current_path().string();
  // An empty defaultoutfolder stands for the current folder. That folder belongs to the whole
  // process, so the result is kept in a variable and the old folder restored before an assertion
  // can leave the test.
  std::filesystem::current_path(dir_);
  const bool loaded = Load(Document(WatchSection("0", "", ""), ""));
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(loaded) << g_strConfigError;
  EXPECT_EQ(g_defaultResultFolder, dir_.string() + "/");
  EXPECT_EQ(g_tempTicketFolder, dir_.string() + "/TempTickets/");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "TempTickets"));

  // A folder written without its closing separator still gets one, so names
  // appended to it land inside it.
  ASSERT_TRUE(Load(Document(WatchSection("0", dir_.string() + "/res", ""), "")));
  EXPECT_EQ(g_defaultResultFolder, dir_.string() + "/res/");
  EXPECT_EQ(g_tempTicketFolder, dir_.string() + "/res/TempTickets/");
}

TEST_F(ServerConfigTest, NumbersReadLikeAtoi) {
  struct Case {
    const char* text;
    int value;
  };
  // Reading skips leading blanks, takes a sign and stops at the first character that is no digit:
  // "  -7x" gives -7 and "\t 5 6" gives 5. Numbers too large for an int stay at its limits, so
  // 99999999999 gives 2147483647. The lowest value is written as a subtraction because 2147483648
  // itself does not fit an int.
  const Case cases[] = {
      {"abc", 0},   {"  -7x", -7}, {"+12", 12}, {"", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
      {"\t 5 6", 5}};
  for (const Case& c : cases) {
    // Starts from a value that no case expects, so a result of 0 shows that the element was read
    // and not skipped.
    g_nTimeOut = 20;
    ASSERT_TRUE(
        Load(Replace(Document("", ""), "<TimeOut>30</TimeOut>", std::string("<TimeOut>") + c.text + "</TimeOut>")))
        << c.text;
    EXPECT_EQ(g_nTimeOut, c.value) << c.text;
  }
}

TEST_F(ServerConfigTest, EngineMemoryLimitIsOptionalAndReadInMegabytes) {
  // The empty element text stands for a document without the setting. The negative number is
  // expected as written, so the loading does not correct it.
  const struct {
    const char* element;
    int value;
  } cases[] = {{"", 0}, {"<EngineMemoryLimit>2048</EngineMemoryLimit>", 2048}, {"<EngineMemoryLimit>-1</EngineMemoryLimit>", -1}};
  for (const auto& c : cases) {
    // Set by hand so that the limit of one case is not mistaken for the result of the next.
    g_nEngineMemoryLimit = 0;
    ASSERT_TRUE(Load(Replace(Document("", ""), "<TimeOut>30</TimeOut>", std::string("<TimeOut>30</TimeOut>") + c.element)))
        << g_strConfigError;
    EXPECT_EQ(g_nEngineMemoryLimit, c.value) << c.element;
  }
}

TEST_F(ServerConfigTest, EmailSectionRules) {
  // Fills accounts, user name and password first, so the next load shows which of them a section
  // with check 0 empties.
  ASSERT_TRUE(Load(GoodDocument()));
  // check 0: no accounts, SMTP kept except user name and password.
  ASSERT_TRUE(Load(Document("", Replace(EmailSection("1", "", ""), "check=\"1\"", "check=\"0\""))));
  EXPECT_EQ(config_.m_bEmailEnabled, 0);
  EXPECT_TRUE(config_.m_emailAccounts.empty());
  EXPECT_EQ(config_.m_strEmailSummary, "\tNO Email in the current configuration\r\n");
  EXPECT_EQ(g_strSmtpServer, "smtp.example.com");
  EXPECT_EQ(g_nSmtpPort, 2525);
  // The section still holds a user name, so the empty value shows that it is passed over and that
  // the one from the earlier load is cleared.
  EXPECT_EQ(g_strSmtpUser, "");
  EXPECT_EQ(g_strSmtpPassword, "");
  // The document says Auth="1", but with check 0 it does not count and the button is disabled.
  EXPECT_EQ(g_bSenderAuth, 0);
  EXPECT_FALSE(config_.authButton);

  // No Email section: the previous e-mail settings stay.
  ASSERT_TRUE(Load(GoodDocument()));
  // The load above has set this flag. Clearing it by hand lets the next check tell whether a
  // document without the section sets it again.
  g_bEmailSectionRead = false;
  ASSERT_TRUE(Load(Document("", "")));
  EXPECT_FALSE(g_bEmailSectionRead);
  // Both accounts come from the load before, unlike the watch folders, which a missing section
  // empties.
  EXPECT_EQ(config_.m_emailAccounts.size(), 2u);
  EXPECT_EQ(g_strSmtpPassword, "smtp secret");

  // Any element under POP3 is an account; comments are not. Long texts are cut.
  const std::string longName = std::string(258, 'u') + "\xc3\xa9";
  ASSERT_TRUE(Load(Document(
      "", EmailSection("1", "<!-- note --><Account><Domain>d</Domain><UserName>" + longName + "</UserName></Account>",
                       ""))));
  // The comment under POP3 is passed over, while the element named Account counts as an account
  // although the editor writes Setting.
  ASSERT_EQ(config_.m_emailAccounts.size(), 1u);
  // The name has 258 letters and one character of two bytes, 260 bytes in all. A cut between those
  // two bytes would leave half a character, so the first of them goes as well and 258 bytes
  // remain.
  EXPECT_EQ(config_.m_emailAccounts.at(0).account, std::string(258, 'u')) << "cut before the split character";
  // A missing POP3 port reads as 0; no usual port is filled in.
  EXPECT_EQ(config_.m_emailAccounts.at(0).port, 0);
  EXPECT_EQ(g_creationLimitPaths.at("0"), "");
}

TEST_F(ServerConfigTest, FirstLoadWithoutEmailLeavesMailOn) {
  // A new object is needed because config_ could carry values from an earlier load; this one shows
  // the starting values. Its system folder stays unset, as the file exists and no other
  // configuration has to be looked up.
  TestConfig fresh;
  fresh.m_strConfigPath = config_.m_strConfigPath;
  Write("Night", Document(WatchSection("0", out_, ""), ""));
  ASSERT_TRUE(fresh.LoadConfiguration());
  // Mail is on in a new object, and only an Email section changes that.
  EXPECT_EQ(fresh.m_bEmailEnabled, 1);
  EXPECT_TRUE(fresh.m_emailAccounts.empty());
  EXPECT_EQ(g_nSmtpPort, 25);
}

TEST_F(ServerConfigTest, SettingsReadBeforeAFaultStay) {
  // Elements take effect in document order and are not undone after a fault. The log path and the
  // thread count stand before the unknown element and are kept. SourceFolder stands after it, so
  // it stays at 0 although the document says 1. A caller that gets false must expect partly
  // changed settings.
  EXPECT_FALSE(Load(Replace(GoodDocument(), "\t<SourceFolder>", "<Bad/><SourceFolder>")));
  EXPECT_EQ(g_strConfigError, " Unknown name Bad");
  EXPECT_EQ(config_.m_strLogPath, "/var/q/Log");
  EXPECT_EQ(g_nNumOfThread, 4);
  EXPECT_EQ(g_nSourceFolder, 0);
}

TEST_F(ServerConfigTest, TextEndsAtTheFirstZeroByte) {
  std::string text = GoodDocument();
  // The length of 9 is given because the text starts with a zero byte; without it the string would
  // end there and nothing would be appended.
  text += std::string("\0<garbage", 9);
  ASSERT_TRUE(Load(text)) << g_strConfigError;
}

TEST_F(ServerConfigTest, MissingFileAsksForAnotherConfiguration) {
  // Nothing chosen: the file error is the reason.
  EXPECT_FALSE(config_.LoadConfiguration());
  // SetUp writes no "Night" file, so the load above fails on opening it.
  const std::string path = ConfigFilePath(config_.m_strSystemDir, "Night");
  EXPECT_EQ(g_strConfigError, "\n Exception: " + path + ": No such file or directory");
  // Without a choice the loading stops here: neither the authorization nor the limits are loaded.
  EXPECT_EQ(config_.calls, (std::vector<std::string>{"clear limits", "choose Night"}));

  // The operator picks "Day": it loads and becomes the base configuration.
  config_.calls.clear();
  config_.chosenName = "Day";
  // The file is written before the load, because the loading opens the chosen configuration within
  // the same call.
  Write("Day", GoodDocument());
  ASSERT_TRUE(config_.LoadConfiguration()) << g_strConfigError;
  EXPECT_EQ(g_strConfigName, "Day");
  EXPECT_EQ(g_strBaseConfigName, "Day");
  EXPECT_EQ(config_.m_strConfigPath, ConfigFilePath(config_.m_strSystemDir, "Day"));
  // The limits are cleared once for the whole call, not again for the second file, and the choice
  // is reported before the new document's authorization is loaded.
  EXPECT_EQ(config_.calls,
            (std::vector<std::string>{"clear limits", "choose Night", "chosen Day", "authorization", "load limits"}));
}

TEST(ConfigFilePath, KeepsTheNamesCase) {
  EXPECT_EQ(ConfigFilePath("/sys", "Night"), "/sys/TarnwellQuorbis/Night.xml");
  // The limit of 255 applies to the exception's own text: 300 letters are cut to 255, and the
  // prefix comes on top.
  EXPECT_EQ(GetExceptionText(std::runtime_error(std::string(300, 'x'))), "\n Exception: " + std::string(255, 'x'));
}

// The default installation's configuration, written by the install step from
// the shipped template, loads and names folders that exist. A root with XML's
// reserved characters in its name shows the paths are escaped on the way in.
TEST_F(ServerConfigTest, DefaultInstallationConfigurationLoads) {
  // The test needs the source folder for the template and the script, and fails at once when the
  // variable is not set.
  const char* source = std::getenv("QUORBIS_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path root = dir_ / "a&b<c>\"d\"";
  std::filesystem::create_directories(root / "data" / "config");
  std::filesystem::copy_file(std::filesystem::path(source) / "data/config/default.xml",
                             root / "data/config/default.xml");
  // Replaces the system folder that SetUp chose. The script inherits both variables, so they have
  // to be set before it runs.
  const std::filesystem::path system = root / "var" / "system";
  ::setenv("QUORBIS_ROOT", root.c_str(), 1);
  ::setenv("QUORBIS_SYSTEM_DIR", system.c_str(), 1);
  const std::string command =
      "bash " + testsupport::ShellQuote((std::filesystem::path(source) / "scripts/install.d/30-config.sh").string()) +
      " >/dev/null";
  ASSERT_EQ(testsupport::RunShell(command), 0);
  ::unsetenv("QUORBIS_ROOT");

  // The object still points at the fixture's system folder and at "Night", so both paths are moved
  // to the installed configuration.
  config_.m_strSystemDir = system.string();
  config_.m_strConfigPath = ConfigFilePath(config_.m_strSystemDir, "default");
  ASSERT_TRUE(config_.LoadConfiguration()) << g_strConfigError;
  const std::string var = (root / "var").string();
  EXPECT_EQ(g_watchFolders, (std::deque<_WATCH_FOLDER>{{var + "/watch/in", var + "/watch/out"}}));
  EXPECT_EQ(g_defaultResultFolder, var + "/results/");
  // A path that was escaped wrongly would name a folder that does not exist, so this covers the
  // reserved characters in the root as well.
  for (const std::string& folder : {config_.m_strLogPath, g_failedFolder, g_processedFolder, g_watchFolders[0].in,
                                    g_watchFolders[0].out, g_tempTicketFolder})
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  EXPECT_EQ(config_.m_bEmailEnabled, 0);
  EXPECT_GT(g_nNumOfThread, 1);
  // The install step also leaves a copy named backup.xml, which has to match the configuration
  // byte for byte.
  EXPECT_EQ(ReadFile(system / ConfigFolder / "backup.xml"), ReadFile(config_.m_strConfigPath));

  // Later starts leave the operator's configuration alone.
  std::ofstream(config_.m_strConfigPath, std::ios::app) << "<!-- edited -->";
  // The added comment makes the file differ from what the script writes, so a second run that
  // replaced it would be noticed.
  const std::string edited = ReadFile(config_.m_strConfigPath);
  ::setenv("QUORBIS_ROOT", root.c_str(), 1);
  ASSERT_EQ(testsupport::RunShell(command), 0);
  ::unsetenv("QUORBIS_ROOT");
  EXPECT_EQ(ReadFile(config_.m_strConfigPath), edited);
}

// A configuration change loads while jobs run on: every copy a job takes of
// the settings is one configuration's whole, never part of one and part of
// the other.
TEST_F(ServerConfigTest, JobsCopyOneConfigurationsSettingsWholeWhileAnotherLoads) {
  const std::string day = GoodDocument();
  // Copied, not built again, so the two documents differ only in the four values replaced below.
  std::string night = day;
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"/var/q/Failed//", "/var/r/Failed"},
                                                        {"/var/q/Done", "/var/r/Done"},
                                                        {"smtp.example.com", "smtp.night.example.com"},
                                                        {"Your result", "Your night result"}}) {
    const auto at = night.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    night.replace(at, from.size(), to);
  }
  Write("Day", day);
  Write("Night", night);
  const std::string dayPath = ConfigFilePath(config_.m_strSystemDir, "Day");
  const std::string nightPath = ConfigFilePath(config_.m_strSystemDir, "Night");
  config_.m_strConfigPath = dayPath;
  // Loaded before the thread starts, so the first copies already come from a complete
  // configuration.
  ASSERT_TRUE(config_.LoadConfiguration()) << g_strConfigError;

  std::atomic<bool> loading{true};
  std::thread loader([&] {
    for (int i = 0; i < 300; ++i) {
      // Even rounds load night and odd ones day, so each load changes all four values. Until the
      // join only this thread uses config_; the main thread takes its copies through
      // CurrentJobSettings.
      config_.m_strConfigPath = i % 2 == 0 ? nightPath : dayPath;
      (void)config_.LoadConfiguration();
    }
    loading = false;
  });
  // Mixed copies are counted and judged after the join. Leaving the test from inside the loop
  // would destroy a thread that is still joinable, which ends the program.
  int mixed = 0;
  int copies = 0;
  while (loading.load()) {
    // All values compared below come from this one call. Separate calls could fall on either side
    // of a load and differ with good reason.
    const JobSettings settings = CurrentJobSettings();
    ++copies;
    // The failed folder decides which configuration the copy should be, and the other three values
    // have to agree. "/var/q/Failed" together with "/var/r/Done" counts as mixed.
    const bool isDay = settings.failedFolder == "/var/q/Failed";
    if ((settings.processedFolder == "/var/q/Done") != isDay || (settings.smtpServer == "smtp.example.com") != isDay ||
        (settings.smtpSubject == "Your result") != isDay)
      ++mixed;
  }
  loader.join();
  // Without a single copy the check for mixed ones would pass and prove nothing.
  EXPECT_GT(copies, 0);
  EXPECT_EQ(mixed, 0) << "of " << copies << " copies";
}
