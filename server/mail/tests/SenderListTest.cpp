// The sender lists: the document's exact bytes, its reading rules, the check
// of a sender, and when the lists are loaded and written back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MessageBox.h"
#include "server/mail/EmailList.h"
#include "server/mail/tests/IntakeTestSupport.h"

namespace {

using intaketest::Installation;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Quorbis>\r\n\t<Allowed>";

TEST(EmailAuthXmlTest, DocumentIsWrittenByteForByteInKeyOrderWithEntities) {
  EXPECT_EQ(BuildEmailAuthXml({}),
            std::string(kHead) + "\r\n\t</Allowed>\r\n\t<Rejected>\r\n\t</Rejected>\r\n</Quorbis>");
  const CEmailList::Entries entries = {{"*@ok.test", "Allowed"},
                                       {"bad@x.test", "Rejected"},
                                       {"o'a&b<c>\"@x.test", "Allowed"},
                                       {"odd@x.test", "Unknown"}};
  EXPECT_EQ(BuildEmailAuthXml(entries),
            std::string(kHead) +
                "\r\n\t\t<Email>*@ok.test</Email>\r\n\t\t<Email>o&apos;a&amp;b&lt;c&gt;&quot;@x.test</Email>"
                "\r\n\t</Allowed>\r\n\t<Rejected>\r\n\t\t<Email>bad@x.test</Email>\r\n\t\t<Email>odd@x.test</Email>"
                "\r\n\t</Rejected>\r\n</Quorbis>");
}

TEST(EmailAuthXmlTest, ReaderTakesEveryChildOfBothListsAndTheFirstEntryWins) {
  const std::string text =
      "<Quorbis><Other><Email>ignored@x</Email></Other>"
      "<Allowed><Email>a&amp;b@x</Email><Name>any@name</Name><Email>both@x</Email></Allowed>"
      "<Rejected><Email>both@x</Email><Email>no@x</Email></Rejected><allowed><Email>case@x</Email></allowed>"
      "</Quorbis>";
  CEmailList::Entries entries;
  ASSERT_TRUE(ParseEmailAuthXml(text, entries));
  EXPECT_EQ(entries, (CEmailList::Entries{
                         {"a&b@x", "Allowed"}, {"any@name", "Allowed"}, {"both@x", "Allowed"}, {"no@x", "Rejected"}}));

  // What the writer wrote, the reader gives back.
  CEmailList::Entries again;
  ASSERT_TRUE(ParseEmailAuthXml(BuildEmailAuthXml(entries), again));
  EXPECT_EQ(again, entries);

  CEmailList::Entries none;
  EXPECT_FALSE(ParseEmailAuthXml("<Quorbis><Allowed>", none));
  EXPECT_FALSE(ParseEmailAuthXml("<!-- nothing -->", none));
  EXPECT_TRUE(none.empty());
}

// The domain entry decides before the address's own entry; an unknown sender
// is refused and remembered; keys compare with case.
TEST(CheckSenderTest, DomainEntryFirstThenOwnEntryElseRememberedAsRejected) {
  struct Case {
    const char* name;
    CEmailList::Entries list;
    std::string sender;
    bool allowed;
    std::string statusAfter;  // the sender's own entry afterwards, "" for none
  };
  const std::vector<Case> cases = {
      {"domain allowed beats own rejection",
       {{"*@ok.test", "Allowed"}, {"a@ok.test", "Rejected"}},
       "a@ok.test",
       true,
       "Rejected"},
      {"domain rejected beats own allowance",
       {{"*@no.test", "Rejected"}, {"a@no.test", "Allowed"}},
       "a@no.test",
       false,
       "Allowed"},
      {"own entry allowed", {{"a@x.test", "Allowed"}}, "a@x.test", true, "Allowed"},
      {"own entry rejected", {{"a@x.test", "Rejected"}}, "a@x.test", false, "Rejected"},
      {"unknown is remembered", {{"a@x.test", "Allowed"}}, "b@x.test", false, "Rejected"},
      {"case matters", {{"a@x.test", "Allowed"}}, "A@x.test", false, "Rejected"},
      {"no at sign: the empty entry decides", {{"", "Allowed"}}, "nobody", true, ""},
      {"leading at sign: own entry", {{"@x.test", "Allowed"}}, "@x.test", true, "Allowed"},
  };
  Installation inst;  // no SMTP server: the rejection mail fails quietly
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_senderList.ReplaceLoaded(c.list);
    EXPECT_EQ(CheckSender(c.sender), c.allowed);
    EXPECT_EQ(g_senderList.Find(c.sender).value_or(""), c.statusAfter);
  }
}

TEST(SenderListDocumentTest, UnknownSenderAppearsInTheNextSavedDocument) {
  Installation inst;
  const std::string path = EmailAuthorizationPath(inst.SystemDir());
  WriteFile(path, BuildEmailAuthXml({{"a@x.test", "Allowed"}}));
  LoadEmailAuthorization(inst.SystemDir());
  EXPECT_TRUE(CheckSender("a@x.test"));
  EXPECT_FALSE(CheckSender("new@x.test"));
  EXPECT_FALSE(CheckSender("new@x.test"));
  SaveEmailAuthorization(inst.SystemDir());
  EXPECT_EQ(ReadFile(path), BuildEmailAuthXml({{"a@x.test", "Allowed"}, {"new@x.test", "Rejected"}}));

  // A missing document is an empty list, written back as such.
  std::filesystem::remove(path);
  LoadEmailAuthorization(inst.SystemDir());
  EXPECT_TRUE(g_senderList.Snapshot().empty());
  SaveEmailAuthorization(inst.SystemDir());
  EXPECT_EQ(ReadFile(path), BuildEmailAuthXml({}));
}

// Without authorisation the lists are never loaded, and the saves at exit
// and before the dialogs must not wipe what the operator stored.
TEST(SenderListDocumentTest, ListsNeverLoadedAreNeverWritten) {
  Installation inst;
  const std::string path = EmailAuthorizationPath(inst.SystemDir());
  const std::string stored = BuildEmailAuthXml({{"kept@x.test", "Allowed"}});
  WriteFile(path, stored);
  SaveEmailAuthorization(inst.SystemDir());
  EXPECT_EQ(ReadFile(path), stored);
}

// A document that cannot be read as a list is an empty list, reported in the
// error log rather than in a box that no one may see, and never replaced by
// the empty list at the next save.
TEST(SenderListDocumentTest, MalformedDocumentIsAnEmptyListAndStaysOnDisk) {
  Installation inst;
  int boxes = 0;
  platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest&) {
    ++boxes;
    return platform::kIdOk;
  });
  const std::string path = EmailAuthorizationPath(inst.SystemDir());
  for (const char* text : {"<?xml version=\"1.0\"?><!-- no root -->", "<Quorbis><Allowed>", ""}) {
    SCOPED_TRACE(text);
    g_senderList.ReplaceLoaded({{"old@x.test", "Allowed"}});
    WriteFile(path, text);
    LoadEmailAuthorization(inst.SystemDir());
    EXPECT_TRUE(g_senderList.Snapshot().empty());
    EXPECT_FALSE(CheckSender("old@x.test"));
    SaveEmailAuthorization(inst.SystemDir());
    EXPECT_EQ(ReadFile(path), text);
  }
  platform::SetMessageBoxResponder(nullptr);
  EXPECT_EQ(boxes, 0);
  EXPECT_NE(inst.ErrorLogText().find("The sender lists in " + path + " cannot be read"), std::string::npos);
}

// The window's writer keeps its lists' order and duplicates; the reader of
// the window gets them back in document order.
TEST(EmailAuthXmlTest, ListsAreWrittenAndReadInTheirOwnOrder) {
  const std::string text = BuildEmailAuthXml({"z@x", "a@x", "z@x"}, {"b@x"});
  EXPECT_EQ(text, std::string(kHead) +
                      "\r\n\t\t<Email>z@x</Email>\r\n\t\t<Email>a@x</Email>\r\n\t\t<Email>z@x</Email>"
                      "\r\n\t</Allowed>\r\n\t<Rejected>\r\n\t\t<Email>b@x</Email>\r\n\t</Rejected>\r\n</Quorbis>");
  std::vector<EmailAuthItem> items;
  ASSERT_TRUE(ParseEmailAuthItems(text, items));
  EXPECT_EQ(items, (std::vector<EmailAuthItem>{{"Allowed", "z@x"}, {"Allowed", "a@x"}, {"Allowed", "z@x"},
                                               {"Rejected", "b@x"}}));
}

}  // namespace
