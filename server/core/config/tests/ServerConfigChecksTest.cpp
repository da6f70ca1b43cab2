/*
 * Tests the validation of an edited configuration against real folders. A fixture creates the
 * folders and one ticket file, then builds a document from their paths that passes. The main test
 * spoils a fresh copy of that document in one way per case and compares the returned message,
 * where an empty text means that nothing was found. The second test calls the e-mail folder check
 * and the local folder check directly.
 */
#include "server/core/config/ServerConfigChecks.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The members are public because the edit lambdas call P through a reference to this class, which
// protected access would refuse inside the test classes derived from it.
class ServerConfigChecksTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* name : {"log", "done", "failed", "in1", "out1", "mailin", "mailout"})
      std::filesystem::create_directories(dir_ / name);
    // A plain file, so it serves both as an existing ticket and as a path that exists but is no
    // folder, which the Processed Folder case needs.
    std::ofstream(dir_ / "t.tikd") << "ticket";
  }
  std::string P(const char* name) const { return (dir_ / name).string(); }

  // A configuration that passes every check.
  ServerConfigDocument Good() const {
    // Ticket and limit paths not set here stay empty, and the first case shows that empty ones are
    // accepted.
    ServerConfigDocument c;
    c.logPath = P("log");
    c.processedFolder = P("done");
    c.failedFolder = P("failed");
    // The struct's default of 0 would be refused, so a value has to be set.
    c.timeOut = 20;
    ServerConfigWatchRow row;
    row.in = P("in1");
    row.out = P("out1");
    row.convTicket = P("t.tikd");
    c.watchFolders.push_back(row);
    c.email.check = 1;
    c.email.inFolder = P("mailin");
    c.email.outFolder = P("mailout");
    c.email.smtpServer = "smtp";
    c.email.smtpReturnAddress = "q@example.com";
    ServerConfigAccount a;
    a.domain = "pop";
    a.user = "alice";
    c.email.accounts.push_back(a);
    return c;
  }

  // Stays above dir_, which is initialised from it; members are built in the order of their
  // declaration.
  testsupport::TempDir temp_{"checks"};
  const std::filesystem::path dir_ = temp_.path();
};

}  // namespace

TEST_F(ServerConfigChecksTest, FirstFailingCheckGivesItsMessage) {
  using Edit = std::function<void(ServerConfigDocument&, const ServerConfigChecksTest&)>;
  // Each edit also receives the fixture, so that it can name paths in the temporary folder.
  const std::vector<std::pair<Edit, std::string>> cases = {
      {[](auto&, auto&) {}, ""},
      {[](auto& c, auto&) { c.logPath.clear(); },
       "Please select a folder to save the log files in Basic Configuration section"},
      {[](auto& c, auto&) { c.processedFolder.clear(); },
       "Please select a folder to save processed files in Basic Configuration section"},
      {[](auto& c, auto&) { c.failedFolder.clear(); },
       "Please select a folder to save failed files in Basic Configuration section"},
      {[](auto& c, auto&) { c.timeOut = 0; }, "TimeOut must be more than 0!"},
      {[](auto& c, auto&) { c.logPath += "/missing"; }, "The Log Folder does not exist"},
      {[](auto& c, auto& t) { c.processedFolder = t.P("t.tikd"); }, "The Processed Folder does not exist"},
      {[](auto& c, auto&) { c.email.accounts.clear(); },
       "It is necessary to specify at list one set of POP3 Parameters in Email section"},
      {[](auto& c, auto&) {
         // With check at 0 the missing accounts and SMTP server go unreported, while the case
         // above fails on missing accounts alone.
         c.email.check = 0;
         c.email.accounts.clear();
         c.email.smtpServer.clear();
       },
       ""},
      {[](auto& c, auto&) { c.email.smtpReturnAddress.clear(); },
       "Please fill Return Address editbox in Email section"},
      {[](auto& c, auto&) { c.email.inFolder += "x"; }, "The Email Inbox folder does not exist"},
      {[](auto& c, auto&) { c.watchFolders[0].out = c.watchFolders[0].in; },
       "Watch Folder and Result Folder cannot be same folder"},
      // Letter case ignored for this check only.
      {[](auto& c, auto&) {
         // Turns ".../done" into ".../donE". The same-folder message is expected, not the one for
         // a missing Watch folder.
         c.watchFolders[0].in = c.processedFolder;
         c.watchFolders[0].in.back() = 'E';
       },
       "Watch Folder and Processed Folder cannot be same folder"},
      {[](auto& c, auto& t) { c.watchFolders[0].out = t.P("nowhere"); },
       "The Result Folder " + P("nowhere") + " does not exist"},
      {[](auto& c, auto&) { c.watchFolders[0].in = c.email.inFolder; },
       "Email Inbox Folder and Email Result Folder cannot be in the Watch list"},
      {[](auto& c, auto& t) { c.watchFolders[0].in = t.P("gone"); },
       "The Watch folder " + P("gone") + " does not exist"},
      // Two missing tickets: only the first is told.
      {[](auto& c, auto&) {
         c.watchFolders[0].convLimit = "/no/l.tikl";
         c.watchFolders[0].creationLimit = "/no/c.tikl";
       },
       "The Conversion Limitation Job Ticket for Watch Folder \"" + P("in1") + "\" does not exist"},
      {[](auto& c, auto&) { c.email.accounts[0].creationTicket = "/no/c.tikd"; },
       "The Creation Default Job Ticket for Email Account \"alice\" does not exist"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Built anew for each case, so that one edit cannot reach the next.
    ServerConfigDocument c = Good();
    cases[i].first(c, *this);
    EXPECT_EQ(ValidateServerConfig(c), cases[i].second) << "case " << i;
  }
}

TEST_F(ServerConfigChecksTest, EmailFoldersAndLocalFolders) {
  ServerConfigEmail email;
  // With check at 0 two empty folders are no fault. With check at 1, one empty folder is enough
  // for the message.
  EXPECT_EQ(CheckEmailFolders(email), "");
  email.check = 1;
  email.inFolder = "/x";
  EXPECT_EQ(CheckEmailFolders(email),
            "You have to set up Email Inbox Folder and Email Result Folder in order to get files via Email");
  EXPECT_TRUE(IsLocalFixedFolder(P("in1")));
  EXPECT_FALSE(IsLocalFixedFolder("relative/folder"));
  EXPECT_FALSE(IsLocalFixedFolder("//server/share"));
  EXPECT_FALSE(IsLocalFixedFolder(P("missing")));
}
