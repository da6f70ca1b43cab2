// The sender-list editor on the document of a private installation: what it
// saves is what CheckSender then decides by, a document it cannot read is
// left as it is, and its buttons follow the lists.

#include <filesystem>

#include "server/mail/EmailList.h"
#include "server/ui/EmailAuthSetDlg.h"
#include "server/ui/tests/EditorTestSupport.h"
#include "testsupport/TestSupport.h"

using editortest::EditorTest;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

// Fixture that adds to the shared one the sender list in memory and a way to play an operator in
// the modal editor. Run opens the editor on the installation's document, and Type enters one
// address and presses one button.
class EmailAuthSetDlgTest : public EditorTest {
 protected:
  void TearDown() override {
    // The sender list is a process-wide object, so senders loaded by one test would otherwise
    // still decide CheckSender in the next.
    g_senderList.Clear();
    EditorTest::TearDown();
  }
  std::string Path() const { return EmailAuthorizationPath(install_->SystemDir().string()); }
  // Sets the authorisation flag before the window opens, lets the script act as the operator, and
  // returns DoModal's result. The downcast holds because the script is registered under this
  // editor's own template id.
  int Run(int useAuthorization, const std::function<void(CEmailAuthSetDlg&)>& script) {
    CEmailAuthSetDlg dialog(install_->SystemDir().string());
    dialog.m_bUseAuthorization = useAuthorization;
    ScopedModalScript run(CEmailAuthSetDlg::kTemplateId,
                          [&](Dialog& d) { script(static_cast<CEmailAuthSetDlg&>(d)); });
    return dialog.DoModal();
  }
  static void Type(CEmailAuthSetDlg& d, const std::string& address, int button) {
    d.SetControlText(CEmailAuthSetDlg::kIdAddress, address);
    d.ClickButton(button);
  }
};

}  // namespace

TEST_F(EmailAuthSetDlgTest, ListsSavedByTheDialogDecideWhichSendersAreAllowed) {
  testsupport::WriteFile(Path(), BuildEmailAuthXml({"boss@corp.test", "*@partner.test"},
                                                   {"eve@corp.test", "*@spam.test", "late@corp.test"}));
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  // Trace of the two lists. Allowed goes from boss, partner to boss, partner, late, then boss,
  // late, then chief, late, and the two added addresses follow. Rejected loses late, gains partner
  // at its end, and loses eve. Each index below counts in the list as the previous step left it.
  const int result = Run(1, [](CEmailAuthSetDlg& d) {
    EXPECT_EQ(d.AllowedList(), (std::vector<std::string>{"boss@corp.test", "*@partner.test"}));
    d.ClickList(CEmailAuthSetDlg::kIdRejected, 2);  // late@corp.test is allowed after all
    d.ClickButton(CEmailAuthSetDlg::kIdAllow);
    d.ClickList(CEmailAuthSetDlg::kIdAllowed, 1);  // the partner's domain is refused from now on
    d.ClickButton(CEmailAuthSetDlg::kIdReject);
    d.ClickList(CEmailAuthSetDlg::kIdAllowed, 0);  // the boss has a new address
    // Choosing a row copies its address into the edit field, which is what the change button then
    // works on.
    EXPECT_EQ(d.ControlText(CEmailAuthSetDlg::kIdAddress), "boss@corp.test");
    Type(d, "chief@corp.test", CEmailAuthSetDlg::kIdChange);
    d.ClickList(CEmailAuthSetDlg::kIdAllowed, -1);
    Type(d, "*@friends.test", CEmailAuthSetDlg::kIdAdd);
    Type(d, "a&b@odd.test", CEmailAuthSetDlg::kIdAdd);
    d.ClickList(CEmailAuthSetDlg::kIdRejected, 0);
    d.ClickButton(CEmailAuthSetDlg::kIdDeleteRejected);  // eve is forgotten: unknown again
    d.ClickButton(platform::ui::kIdOk);
  });
  ASSERT_EQ(result, platform::ui::kIdOk);
  // The whole text is compared, so the order of the entries and the escaping of the ampersand in
  // a&b count as well.
  EXPECT_EQ(testsupport::ReadFile(Path()),
            BuildEmailAuthXml({"chief@corp.test", "late@corp.test", "*@friends.test", "a&b@odd.test"},
                              {"*@spam.test", "*@partner.test"}));

  // CheckSender decides from the list in memory, so the saved document has to be loaded before the
  // senders are tried.
  LoadEmailAuthorization(install_->SystemDir().string());
  // The boss is refused since the change replaced the old address, and eve because a sender in
  // neither list is not allowed. Chief with a capital letter fails because the comparison keeps
  // case. The partner and spam senders match wildcard entries among the rejected.
  const std::pair<const char*, bool> senders[] = {
      {"chief@corp.test", true}, {"late@corp.test", true},     {"anyone@friends.test", true},
      {"a&b@odd.test", true},    {"boss@corp.test", false},    {"x@partner.test", false},
      {"eve@corp.test", false},  {"Chief@corp.test", false},   {"x@spam.test", false},
  };
  for (const auto& [sender, allowed] : senders) EXPECT_EQ(CheckSender(sender), allowed) << sender;
}

TEST_F(EmailAuthSetDlgTest, AddressesNeedAnAtSignAfterTheirFirstCharacter) {
  RecordedBoxes boxes;
  Run(1, [](CEmailAuthSetDlg& d) {
    // The first three are refused: an at sign in first place, none at all, and an empty text.
    // "last@" passes with nothing behind its at sign, and passes again the second time, as
    // duplicates are kept.
    for (const char* text : {"@corp.test", "plain", "", "last@", "*@corp.test", "last@"})
      Type(d, text, CEmailAuthSetDlg::kIdAdd);
    EXPECT_EQ(d.AllowedList(), (std::vector<std::string>{"last@", "*@corp.test", "last@"}));
  });
  // One box for each of the three refused texts; the accepted ones raise none.
  EXPECT_EQ(Texts(boxes), std::vector<std::string>(
                              3, "Email Address you entered is not correct, please enter correct Email Address"));
}

// A document that does not parse is reported and never replaced by the
// empty lists: neither the window nor the server's saves write over it.
TEST_F(EmailAuthSetDlgTest, ADocumentThatCannotBeReadIsReportedAndLeftAsItIs) {
  // The closing tags of Allowed and Quorbis are left out, which makes the document unparsable
  // although its one address is readable.
  const std::string damaged = "<Quorbis><Allowed><Email>kept@corp.test</Email>";
  testsupport::WriteFile(Path(), damaged);
  RecordedBoxes boxes;
  bool scriptRan = false;
  // DoModal returns Cancel without running the script, so the editor ends before the operator
  // could press OK on empty lists.
  EXPECT_EQ(Run(1, [&](CEmailAuthSetDlg&) { scriptRan = true; }), platform::ui::kIdCancel);
  EXPECT_FALSE(scriptRan);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // A search that may match only at position 0 is a test for the beginning of the text; what
  // follows is left open.
  EXPECT_EQ(boxes.boxes[0].text.rfind("The sender lists in " + Path() + " cannot be read", 0), 0u);

  LoadEmailAuthorization(install_->SystemDir().string());
  EXPECT_FALSE(CheckSender("kept@corp.test"));
  // The failed load left no entries behind, so an ordinary save at this point would replace the
  // operator's document with empty lists.
  SaveEmailAuthorization(install_->SystemDir().string());
  EXPECT_EQ(testsupport::ReadFile(Path()), damaged);
}

TEST_F(EmailAuthSetDlgTest, WithoutAuthorisationTheListsAreLockedAndOkWritesThemUnchanged) {
  // The address stands twice in one list and once in the other, so any removal of duplicates on
  // the way through the editor would change the stored text.
  const std::string stored = BuildEmailAuthXml({"a@x.test", "a@x.test"}, {"a@x.test"});
  testsupport::WriteFile(Path(), stored);
  RecordedBoxes boxes;
  EXPECT_EQ(Run(0,
                [](CEmailAuthSetDlg& d) {
                  for (const int id : {CEmailAuthSetDlg::kIdRejected, CEmailAuthSetDlg::kIdAllowed,
                                       CEmailAuthSetDlg::kIdAllowAll, CEmailAuthSetDlg::kIdRejectAll,
                                       CEmailAuthSetDlg::kIdAdd, CEmailAuthSetDlg::kIdAddress})
                    EXPECT_FALSE(d.IsControlEnabled(id)) << id;
                  EXPECT_FALSE(d.IsChecked(CEmailAuthSetDlg::kIdUseAuthorization));
                  d.ClickButton(platform::ui::kIdOk);
                }),
            platform::ui::kIdOk);
  EXPECT_EQ(testsupport::ReadFile(Path()), stored);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EmailAuthSetDlgTest, CancelAsksOnlyWhenTheListsDifferFromTheDocument) {
  testsupport::WriteFile(Path(), BuildEmailAuthXml({"a@x.test"}, {"b@x.test"}));
  struct Case {
    bool change;
    int answer;
    int result;
    std::size_t questions;
  };
  // Without a change the answer is not used, as nothing is asked. With a change, No keeps the
  // window open and Yes closes it; DoModal reports Cancel in all three rows.
  const Case cases[] = {{false, platform::kIdNo, platform::ui::kIdCancel, 0},
                        {true, platform::kIdNo, platform::ui::kIdCancel, 1},
                        {true, platform::kIdYes, platform::ui::kIdCancel, 1}};
  for (const Case& c : cases) {
    RecordedBoxes boxes([&c](const platform::MessageBoxRequest&) { return c.answer; });
    bool open = false;
    EXPECT_EQ(Run(1,
                  [&](CEmailAuthSetDlg& d) {
                    if (c.change) d.ClickButton(CEmailAuthSetDlg::kIdAllowAll);
                    d.ClickButton(platform::ui::kIdCancel);
                    // Has to be read inside the script, because the window is over by the time Run
                    // returns.
                    open = d.IsRunning();
                  }),
              c.result);
    EXPECT_EQ(open, c.change && c.answer == platform::kIdNo);
    ASSERT_EQ(boxes.boxes.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(boxes.boxes[0].text, "Changes made in the list will be lost. Close the window anyway?");
    }
  }
}
