/*
 * Checks that a server configuration survives the trip between XML text and ServerConfigDocument,
 * and that the server's own loader takes the written text. Tests mostly start from Golden, parse
 * it, change a field or nothing, build the text again and compare it with what went in. Passwords
 * get separate treatment because they are stored protected but held in plain form once read. The
 * fixture gives each test its own temporary directory and points the system directory variable at
 * it. Reading functions return true on success, while building, saving and protecting return
 * something that is false on success, hence the mix of ASSERT_TRUE and ASSERT_FALSE.
 */
#include "server/core/config/ServerConfigXml.h"

#include "platform/protect/Protect.h"
#include "server/core/config/ServerConfig.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerState.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using testsupport::ReadFile;

// Gives the stored form of a password for use in Golden. The check is an EXPECT because the ASSERT
// macros need a function that returns void; a failure is recorded and the test goes on.
std::string Protect(const std::string& plain) {
  std::string stored;
  EXPECT_FALSE(platform::protect::ProtectValue(plain, stored));
  return stored;
}

// Splits at the line feed only, so a line of a CRLF document keeps its carriage return and
// expected lines must end in \r. A last line without a line feed is still returned, and empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A document as the editor writes it, with what the decisions keep: a
// SourceFolder of 3, an account without a server, a default result folder of
// its own, and characters XML reserves.
std::string Golden(const std::string& pop1, const std::string& pop2, const std::string& pop3, const std::string& smtp) {
  // The four passwords go in exactly as given, without escaping, so callers pass the stored form.
  // Spacing counts as much as content here: the uneven tabs, the empty elements written as open
  // and close pairs and the missing line break after the last tag are all compared by the tests.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n"
         "\t<LogPath>/var/q/Log</LogPath>\r\n"
         "\t<NumOfThread SizeBoundary=\"5\">4</NumOfThread>\r\n"
         "\t<FailedFolder>/var/q/Failed &amp; lost</FailedFolder>\r\n"
         "\t<ProcessedFolder>/var/q/Done</ProcessedFolder>\r\n"
         "\t<SourceFolder>3</SourceFolder>\r\n"
         "\t<TimeOut>30</TimeOut>\r\n"
         "\t<WatchFolder count=\"2\" defaultoutfolder=\"/own/out &quot;x&quot;/\">\r\n"
         "\t\t\t <source Priority=\"0\">\r\n"
         "\t\t\t <In>/in/A&amp;B</In>\r\n"
         "\t\t\t <Out>/res/A</Out>\r\n"
         "\t\t\t <JTfile4Convertor>/t/a.tikd</JTfile4Convertor>\r\n"
         "\t\t\t <Limit4Convertor></Limit4Convertor>\r\n"
         "\t\t\t <JTfile4Creator>/t/c.tikd</JTfile4Creator>\r\n"
         "\t\t\t <Limit4Creator>/t/c.tikl</Limit4Creator>\r\n"
         "\t\t\t </source>\r\n"
         "\t\t\t <source Priority=\"1\">\r\n"
         "\t\t\t <In>/in/&lt;B&gt;</In>\r\n"
         "\t\t\t <Out></Out>\r\n"
         "\t\t\t <JTfile4Convertor></JTfile4Convertor>\r\n"
         "\t\t\t <Limit4Convertor>/t/b.tikl</Limit4Convertor>\r\n"
         "\t\t\t <JTfile4Creator></JTfile4Creator>\r\n"
         "\t\t\t <Limit4Creator></Limit4Creator>\r\n"
         "\t\t\t </source>\r\n"
         "</WatchFolder>\r\n"
         "<Email check=\"1\" Infolder=\"/mail/in\" Outfolder=\"/mail/out\">\r\n"
         "\t\t\t<POP3 Time=\"15\" Auth=\"1\">\r\n"
         "\t\t\t\t\t\t\t<Setting auth=\"x y\">\r\n"
         "\t\t\t\t<Domain>pop.example.com</Domain>\r\n"
         "\t\t\t\t<UserName>alice</UserName>\r\n"
         "\t\t\t\t<Password>" +
         pop1 +
         "</Password>\r\n"
         "\t\t\t\t<Port>110</Port>\r\n"
         "\t\t\t\t <JTfile4Convertor>/t/p.tikd</JTfile4Convertor>\r\n"
         "\t\t\t\t <Limit4Convertor>/t/p.tikl</Limit4Convertor>\r\n"
         "\t\t\t\t <JTfile4Creator>/t/pc.tikd</JTfile4Creator>\r\n"
         "\t\t\t\t <Limit4Creator>/t/pc.tikl</Limit4Creator>\r\n"
         "\t\t\t\t </Setting>\r\n"
         "\t\t\t\t<Setting auth=\"\">\r\n"
         "\t\t\t\t<Domain></Domain>\r\n"
         "\t\t\t\t<UserName>nobody</UserName>\r\n"
         "\t\t\t\t<Password>" +
         pop2 +
         "</Password>\r\n"
         "\t\t\t\t<Port></Port>\r\n"
         "\t\t\t\t <JTfile4Convertor></JTfile4Convertor>\r\n"
         "\t\t\t\t <Limit4Convertor></Limit4Convertor>\r\n"
         "\t\t\t\t <JTfile4Creator></JTfile4Creator>\r\n"
         "\t\t\t\t <Limit4Creator></Limit4Creator>\r\n"
         "\t\t\t\t </Setting>\r\n"
         "\t\t\t\t<Setting auth=\"\">\r\n"
         "\t\t\t\t<Domain>pop2.example.com</Domain>\r\n"
         "\t\t\t\t<UserName>bob</UserName>\r\n"
         "\t\t\t\t<Password>" +
         pop3 +
         "</Password>\r\n"
         "\t\t\t\t<Port>995</Port>\r\n"
         "\t\t\t\t <JTfile4Convertor></JTfile4Convertor>\r\n"
         "\t\t\t\t <Limit4Convertor></Limit4Convertor>\r\n"
         "\t\t\t\t <JTfile4Creator></JTfile4Creator>\r\n"
         "\t\t\t\t <Limit4Creator></Limit4Creator>\r\n"
         "\t\t\t\t </Setting>\r\n"
         "\t\t\t</POP3>\r\n"
         "\t\t\t<SMTP ccto=\"boss@example.com\">\r\n"
         "\t\t\t<Domain>smtp.example.com</Domain>\r\n"
         "\t\t\t<UserName>mailer</UserName>\r\n"
         "\t\t\t<Password>" +
         smtp +
         "</Password>\r\n"
         "\t\t\t<Port>2525</Port>\r\n"
         "\t\t\t<SSL></SSL>\r\n"
         "\t\t\t<Subject>Your result</Subject>\r\n"
         "\t\t\t<ReturnAddress>server@example.com</ReturnAddress>\r\n"
         "\t\t\t</SMTP>\r\n"
         "\t\t\t</Email>\r\n"
         "</Quorbis>";
}

class ServerConfigXmlTest : public ::testing::Test {
 protected:
  // The configuration folder must exist before a test saves a configuration under the system
  // directory, because saving into a missing folder fails.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "system" / ConfigFolder);
    ::setenv("QUORBIS_SYSTEM_DIR", (dir_ / "system").c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed before a later test could inherit
  // a path to this test's directory.
  void TearDown() override { ::unsetenv("QUORBIS_SYSTEM_DIR"); }

  testsupport::TempDir temp_{"configxml"};
  // Initialised from temp_, so it must stay declared after it: members are built in declaration
  // order.
  const std::filesystem::path dir_ = temp_.path();
};

}  // namespace

TEST_F(ServerConfigXmlTest, GoldenDocumentIsWrittenBackByteForByte) {
  // The older plain password is written protected; the empty one stays empty.
  const std::string golden = Golden(Protect("pop secret"), "", "plain pw", Protect("smtp secret"));
  ServerConfigDocument config;
  ASSERT_TRUE(ReadServerConfigXml(golden, config));
  EXPECT_EQ(config.sourceFolder, 3);
  EXPECT_EQ(config.defaultOutFolder, "/own/out \"x\"/");
  EXPECT_EQ(config.failedFolder, "/var/q/Failed & lost");
  // An ASSERT, since the lines below index into the list and must not run on a shorter one.
  ASSERT_EQ(config.watchFolders.size(), 2u);
  EXPECT_EQ(config.watchFolders[1].in, "/in/<B>");
  ASSERT_EQ(config.email.accounts.size(), 3u);
  EXPECT_EQ(config.email.accounts[0].password, "pop secret");
  // The account without a server keeps its place in the list, so bob stays at index 2.
  EXPECT_EQ(config.email.accounts[1].domain, "");
  // A value without the protection marker is taken as the password itself.
  EXPECT_EQ(config.email.accounts[2].password, "plain pw");
  EXPECT_EQ(config.email.smtpPassword, "smtp secret");

  std::string written;
  ASSERT_FALSE(BuildServerConfigXml(config, written));
  // The raw texts cannot be equal, as golden holds "plain pw" unprotected and the written text
  // does not. Both sides therefore go through the same function first.
  EXPECT_EQ(PlainPasswordsForComparison(written), PlainPasswordsForComparison(golden));
  const auto lines = Lines(written);
  const auto goldenLines = Lines(golden);
  // Equal counts let the loop use one index for both lists.
  ASSERT_EQ(lines.size(), goldenLines.size());
  int passwords = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("<Password>") == std::string::npos) {
      EXPECT_EQ(lines[i], goldenLines[i]) << "line " << i;
      continue;
    }
    // Cuts out the text between the tags. In four tabs followed by <Password>abc</Password>, the
    // first '>' is at 13, so start is 14; "</" is at 17, which leaves three characters, "abc".
    const std::size_t start = lines[i].find('>') + 1;
    const std::string value = lines[i].substr(start, lines[i].find("</") - start);
    if (!value.empty()) {
      ++passwords;
      EXPECT_TRUE(platform::protect::IsProtectedValue(value)) << "line " << i;
    }
  }
  // Golden has four password elements; the second is empty and is not counted.
  EXPECT_EQ(passwords, 3);

  // Read again, the settings are the same.
  ServerConfigDocument again;
  ASSERT_TRUE(ReadServerConfigXml(written, again));
  EXPECT_EQ(again, config);
}

TEST_F(ServerConfigXmlTest, ServerLoaderReadsWhatTheEditorWrote) {
  ServerConfigDocument config;
  ASSERT_TRUE(ReadServerConfigXml(Golden(Protect("pop secret"), "", "plain pw", Protect(" smtp secret ")), config));
  // Replaces Golden's default result folder with one that really exists, in the form with a
  // trailing slash that the loader is expected to give back.
  const std::string out = (dir_ / "out").string() + "/";
  std::filesystem::create_directories(out);
  config.defaultOutFolder = out;
  // Removes the account with the empty domain, so alice and bob are at 0 and 1 in the checks on
  // the server's accounts.
  config.email.accounts.erase(config.email.accounts.begin() + 1);  // the server drops no account either
  std::string text;
  ASSERT_FALSE(BuildServerConfigXml(config, text));
  _SERVER_CONFIG server;
  server.m_strSystemDir = (dir_ / "system").string();
  server.m_strConfigPath = ConfigFilePath(server.m_strSystemDir, "Night");
  ASSERT_FALSE(SaveServerConfigText(server.m_strConfigPath, text));
  // Loading fills both members of server and process-wide globals, so the checks that follow look
  // at both. On failure the loader's error text is printed.
  ASSERT_TRUE(server.LoadConfiguration()) << g_strConfigError;

  EXPECT_EQ(server.m_strLogPath, config.logPath);
  EXPECT_EQ(g_failedFolder, config.failedFolder);
  EXPECT_EQ(g_processedFolder, config.processedFolder);
  EXPECT_EQ(g_nSourceFolder, 3);
  EXPECT_EQ(g_nTimeOut, 30);
  EXPECT_EQ(g_nNumOfThread, 4);
  EXPECT_EQ(g_nSizeBoundary, 5);
  EXPECT_EQ(g_defaultResultFolder, out);
  // The document lists /in/A&B with priority 0 first and /in/<B> with priority 1 second; the
  // server holds them the other way round, with m_folderPriorities in the same order.
  EXPECT_EQ(g_watchFolders, (std::deque<_WATCH_FOLDER>{{"/in/<B>", ""}, {"/in/A&B", "/res/A"}}));
  EXPECT_EQ(server.m_folderPriorities, (std::deque<int>{1, 0}));
  // The ticket maps are keyed by the input folder after XML decoding, so the key has a plain
  // ampersand. A missing key makes at() throw, which fails the test.
  EXPECT_EQ(g_convTicketPaths.at("/in/A&B"), "/t/a.tikd");
  EXPECT_EQ(g_convLimitPaths.at("/in/<B>"), "/t/b.tikl");
  EXPECT_EQ(g_strEmailInFolder, "/mail/in");
  EXPECT_EQ(g_bSenderAuth, 1);
  ASSERT_EQ(server.m_emailAccounts.size(), 2u);
  EXPECT_EQ(server.m_emailAccounts.at(0).password, "pop secret");
  EXPECT_EQ(server.m_emailAccounts.at(0).convLimitTicket, "/t/p.tikl");
  EXPECT_EQ(server.m_emailAccounts.at(1).password, "plain pw");
  EXPECT_EQ(server.m_emailAccounts.at(1).port, 995);
  // The password went in with a space at each end and arrives without them.
  EXPECT_EQ(g_strSmtpPassword, "smtp secret");
  EXPECT_EQ(g_nSmtpPort, 2525);
  EXPECT_EQ(g_strSmtpCcTo, "boss@example.com");
  EXPECT_TRUE(g_strConfigError.empty());
}

TEST_F(ServerConfigXmlTest, ChangingTheTimeOutChangesOnlyItsLine) {
  const std::string path = (dir_ / "Night.xml").string();
  // Empty passwords leave nothing to protect, so every line can be compared exactly.
  ASSERT_FALSE(SaveServerConfigText(path, Golden("", "", "", "")));
  ServerConfigDocument config;
  std::string reference;
  // Hands back the file's text along with the parsed settings; that text is the "before" side of
  // the comparison.
  ASSERT_TRUE(LoadServerConfigXml(path, config, reference));
  config.timeOut = 45;
  std::string text;
  ASSERT_FALSE(BuildServerConfigXml(config, text));
  ASSERT_FALSE(SaveServerConfigText(path, text));
  const auto before = Lines(reference);
  const auto after = Lines(ReadFile(path));
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == "\t<TimeOut>30</TimeOut>\r")
      EXPECT_EQ(after[i], "\t<TimeOut>45</TimeOut>\r");
    else
      EXPECT_EQ(after[i], before[i]) << "line " << i;
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may read or write the saved file, as it can
  // hold account passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The engine's memory limit has no field in the editor; a document that sets
// it keeps it through an edit, and one that does not gains nothing.
TEST_F(ServerConfigXmlTest, EngineMemoryLimitSurvivesAnEdit) {
  const std::string plain = Golden("", "", "", "");
  const std::string timeOut = "\t<TimeOut>30</TimeOut>\r\n";
  std::string limited = plain;
  const std::size_t at = limited.find(timeOut);
  ASSERT_NE(at, std::string::npos);
  // timeOut includes its CRLF, so the insertion point is the start of the following line.
  limited.insert(at + timeOut.size(), "\t<EngineMemoryLimit>2048</EngineMemoryLimit>\r\n");
  for (const auto& [document, limit] : {std::pair<std::string, std::optional<int>>{plain, std::nullopt},
                                        std::pair<std::string, std::optional<int>>{limited, 2048}}) {
    ServerConfigDocument config;
    ASSERT_TRUE(ReadServerConfigXml(document, config));
    // The optional keeps "not set" apart from a number, which is how the writer can leave the
    // element out.
    EXPECT_EQ(config.engineMemoryLimit, limit);
    config.timeOut = 45;
    std::string written;
    ASSERT_FALSE(BuildServerConfigXml(config, written));
    std::string expected = document;
    expected.replace(expected.find(timeOut), timeOut.size(), "\t<TimeOut>45</TimeOut>\r\n");
    EXPECT_EQ(written, expected);
  }
}

TEST_F(ServerConfigXmlTest, AccountsEditedKeepEveryPasswordProtected) {
  ServerConfigDocument config;
  // An Email section without check reads back as defaults, accounts dropped, so it is set here.
  config.email.check = 1;
  const auto account = [](const char* domain, const char* user, const char* password) {
    ServerConfigAccount a;
    a.domain = domain;
    a.user = user;
    a.password = password;
    a.port = "110";
    return a;
  };
  // Starts with a and b, drops a and appends c, leaving b at 0 and c at 1.
  config.email.accounts = {account("a.example", "a", "pa"), account("b.example", "b", "pb")};
  config.email.accounts.erase(config.email.accounts.begin());
  config.email.accounts.push_back(account("c.example", "c", "pc"));
  std::string text;
  ASSERT_FALSE(BuildServerConfigXml(config, text));
  // The '<' ties the search to the end of an element's text; "pb" alone could turn up by chance
  // inside a protected value.
  EXPECT_EQ(text.find("pb<"), std::string::npos);
  EXPECT_EQ(text.find("pc<"), std::string::npos);
  ServerConfigDocument back;
  ASSERT_TRUE(ReadServerConfigXml(text, back));
  ASSERT_EQ(back.email.accounts.size(), 2u);
  EXPECT_EQ(back.email.accounts[0].password, "pb");
  EXPECT_EQ(back.email.accounts[1].password, "pc");
  std::size_t protectedCount = 0;
  // Counts passwords that begin with the marker, stepping one character past each hit so that it
  // is not found again. The SMTP password is unset and adds none.
  for (std::size_t at = text.find("<Password>qprot1:"); at != std::string::npos;
       at = text.find("<Password>qprot1:", at + 1))
    ++protectedCount;
  EXPECT_EQ(protectedCount, 2u);
}

TEST_F(ServerConfigXmlTest, PasswordFromAnotherMachineIsKeptAsStored) {
  // A marked value this machine's key does not open reads as empty and is
  // written back unchanged, so the document loses nothing.
  const std::string foreign = std::string(platform::protect::kProtectedMarker) +
                              "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  ServerConfigDocument config;
  ASSERT_TRUE(ReadServerConfigXml(Golden(foreign, "", "", foreign), config));
  EXPECT_EQ(config.email.accounts[0].password, "");
  EXPECT_EQ(config.email.smtpPassword, "");
  std::string text;
  ASSERT_FALSE(BuildServerConfigXml(config, text));
  // The whole text can be compared because nothing is newly protected. The empty passwords stay
  // empty too, so an unreadable value is not confused with an absent one.
  EXPECT_EQ(text, Golden(foreign, "", "", foreign));
}

TEST_F(ServerConfigXmlTest, LenientReadingOfDocumentsNotWrittenByTheEditor) {
  // The root is called Any to show that its name does not matter.
  const auto doc = [](const std::string& body) { return "<Any>" + body + "</Any>"; };
  // Reused for all the reads below, so the expected sizes also show that a read replaces the
  // earlier content instead of adding to it.
  ServerConfigDocument c;

  // Unknown elements are ignored; a NumOfThread without its boundary reads 0.
  ASSERT_TRUE(ReadServerConfigXml(doc("<Odd/><NumOfThread>7</NumOfThread><TimeOut>x</TimeOut>"), c));
  EXPECT_EQ(c.numOfThread, 0);
  EXPECT_EQ(c.sizeBoundary, 0);
  // Text that is not a number reads as 0.
  EXPECT_EQ(c.timeOut, 0);

  // count 0 with sources: no rows; a comment ends the section.
  ASSERT_TRUE(ReadServerConfigXml(doc("<WatchFolder count=\"0\"><source><In>a</In></source></WatchFolder>"), c));
  EXPECT_TRUE(c.watchFolders.empty());
  ASSERT_TRUE(ReadServerConfigXml(
      doc("<WatchFolder count=\"1\"><source><In>a</In><Limit4Creator>L</Limit4Creator></source><!-- x -->"
          "<source><In>b</In></source></WatchFolder>"),
      c));
  ASSERT_EQ(c.watchFolders.size(), 1u);
  // A source without a child shows the previous source's value; count does not limit.
  ASSERT_TRUE(ReadServerConfigXml(
      doc("<WatchFolder count=\"1\"><source Priority=\"1\"><In>a</In><Limit4Creator>L</Limit4Creator></source>"
          "<source><In>b</In></source></WatchFolder>"),
      c));
  ASSERT_EQ(c.watchFolders.size(), 2u);
  EXPECT_EQ(c.watchFolders[1].creationLimit, "L");
  // Unlike the child elements, a missing Priority is not carried over from the source before: it
  // reads "0", not "1".
  EXPECT_EQ(c.watchFolders[1].priority, "0");

  // Email without check: page defaults, accounts and all.
  ASSERT_TRUE(ReadServerConfigXml(doc("<Email><POP3><Setting><Domain>d</Domain></Setting></POP3></Email>"), c));
  EXPECT_EQ(c.email, ServerConfigEmail{});
  // Two Email sections add their accounts; SMTP keeps what a later one omits.
  ASSERT_TRUE(ReadServerConfigXml(
      doc("<Email check=\"1\"><POP3><Setting><Domain>d1</Domain></Setting></POP3><SMTP ccto=\"c\"><Port>26</Port>"
          "</SMTP></Email><Email check=\"1\"><POP3><x><Domain>d2</Domain></x></POP3><SMTP/></Email>"),
      c));
  ASSERT_EQ(c.email.accounts.size(), 2u);
  // The second account sits in an element named x, so the name of the element around an account is
  // not checked.
  EXPECT_EQ(c.email.accounts[1].domain, "d2");
  EXPECT_EQ(c.email.smtpPort, 26);
  EXPECT_EQ(c.email.smtpCcTo, "c");
  // Neither POP3 element has a Time, so this is the default.
  EXPECT_EQ(c.email.pop3Time, 10);

  // An unclosed root and empty text are both refused, as is a missing file below.
  EXPECT_FALSE(ReadServerConfigXml("<Quorbis>", c));
  EXPECT_FALSE(ReadServerConfigXml("", c));
  std::string text;
  EXPECT_FALSE(LoadServerConfigXml((dir_ / "missing.xml").string(), c, text));
}

TEST_F(ServerConfigXmlTest, FailedSaveLeavesTheEarlierFile) {
  const std::string path = (dir_ / "Night.xml").string();
  ASSERT_FALSE(SaveServerConfigText(path, "old"));
  EXPECT_TRUE(SaveServerConfigText((dir_ / "no such folder" / "x.xml").string(), "new"));
  // A folder in the place of the file cannot be replaced by the file.
  std::filesystem::create_directories(dir_ / "dir.xml" / "inside");
  EXPECT_TRUE(SaveServerConfigText((dir_ / "dir.xml").string(), "new"));
  EXPECT_EQ(ReadFile(path), "old");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++entries;
  // The iterator does not descend, so "inside" is not counted. A "no such folder" created by the
  // failed save would make the count 4.
  EXPECT_EQ(entries, 3u);  // system, Night.xml, dir.xml: no temporary file left
}
