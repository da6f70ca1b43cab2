// The file scheduler against a real data source: each entry gets a row and
// a ticket copy of its own; a refused or failed entry leaves neither.

#include <QDateEdit>
#include <QTimeEdit>
#include <filesystem>

#include "platform/base/Clock.h"
#include "server/ui/ScheduleDlg.h"
#include "server/ui/tests/EditorTestSupport.h"
#include "testsupport/TestSupport.h"

using editortest::EditorTest;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

namespace fs = std::filesystem;

// Wednesday 16 December 2026, 10:00:00.
const platform::LocalTime kNow{2026, 12, 16, 10, 0, 0, 3, 0};

// Values typed into the scheduler for one Add. `begin` is only a time of day, because Add sets the
// date to 16 December 2026, the day of kNow. `email` is typed whether or not `emailTo` is set.
struct Entry {
  std::string file;
  std::string result;
  std::string ticket;
  QTime begin;
  bool emailTo;
  std::string email;
};

// Lets a case leave out the mail fields: by default Email To is off and the address is empty.
Entry E(std::string file, std::string result, std::string ticket, QTime begin, bool emailTo = false,
        std::string email = "") {
  return {std::move(file), std::move(result), std::move(ticket), begin, emailTo, std::move(email)};
}

// Each test gets the installation set up by EditorTest plus one source ticket outside the system
// folder, so the ticket files that Copies finds there are not the source itself.
class ScheduleDlgTest : public EditorTest {
 protected:
  // The base goes first, because the ticket's path is built from `install_`. The ticket's text is
  // compared later with the copy's, to show that the bytes were carried over.
  void SetUp() override {
    EditorTest::SetUp();
    ticket_ = (install_->Root() / "letter.tikd").string();
    testsupport::WriteFile(ticket_, "<ConversionTicket/>");
  }
  // Enters `entry` into the open scheduler and presses Add.
  static void Add(CScheduleDlg& d, const Entry& entry) {
    d.SetControlText(CScheduleDlg::kIdFile, entry.file);
    d.SetControlText(CScheduleDlg::kIdResult, entry.result);
    d.SetControlText(CScheduleDlg::kIdTicket, entry.ticket);
    d.ControlAs<QDateEdit>(CScheduleDlg::kIdDate)->setDate(QDate(2026, 12, 16));
    d.ControlAs<QTimeEdit>(CScheduleDlg::kIdTime)->setTime(entry.begin);
    // A click toggles the box, so it is clicked only when its state differs from the wanted one.
    // An unconditional click would switch off a box that is already on.
    if (entry.emailTo != d.IsChecked(CScheduleDlg::kIdEmailTo)) d.ClickButton(CScheduleDlg::kIdEmailTo);
    d.SetControlText(CScheduleDlg::kIdEmail, entry.email);
    d.ClickButton(CScheduleDlg::kIdAdd);
  }
  // Opens a new scheduler and lets `script` drive it. The script has to be registered before
  // DoModal, which opens the window, and what the script wants to keep must be copied out, since
  // the dialog is gone when Run returns.
  int Run(int emailProcessing, const std::function<void(CScheduleDlg&)>& script) {
    CScheduleDlg dialog(emailProcessing);
    ScopedModalScript run(CScheduleDlg::kTemplateId, [&](Dialog& d) { script(static_cast<CScheduleDlg&>(d)); });
    return dialog.DoModal();
  }
  // The ticket copies in the system folder.
  std::vector<std::string> Copies() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_->SystemDir()))
      if (entry.path().extension() == ".tik") names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string System(const std::string& name) const { return (install_->SystemDir() / name).string(); }
  // The five cells are file, begin time, result folder, ticket copy and the mail address, with "N"
  // in the last one for a row that is not mailed.
  static std::vector<std::string> ListRow(const CScheduleDlg& d, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < 5; ++c) cells.push_back(d.ItemText(CScheduleDlg::kIdList, row, c));
    return cells;
  }

  std::string ticket_;
};

}  // namespace

// The name comes back in two parts, between which a number fits, as in report_sch_2.tik below.
// Both kinds of slash end a folder, and only the last extension goes: Annual.Report.doc gives
// annual.report_sch. A name without an extension gets neither "_sch" nor ".tik", and a path that
// ends in a slash falls back to "scheduled".
TEST(ScheduledTicketCopyNameTest, LowerCasedNameWithItsExtensionReplaced) {
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"/srv/in/Report.PDF", {"report_sch", ".tik"}},
      {"/srv/in.d/Annual.Report.doc", {"annual.report_sch", ".tik"}},
      {"C:\\In\\Scan.TIF", {"scan_sch", ".tik"}},
      {"/srv/in/README", {"readme", ""}},
      {"/srv/in/.profile", {".profile", ""}},
      {"/srv/in/", {"scheduled_sch", ".tik"}},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(ScheduledTicketCopyName(path), name) << path;
}

// Report.PDF and report.pdf lie in different folders but both lead to report_sch.tik, so the
// second copy has to take another name instead of overwriting the first. The fixed clock keeps the
// entries' fixed date in the future whenever the test runs.
TEST_F(ScheduleDlgTest, EachEntryGetsItsRowAndATicketCopyOfItsOwn) {
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  const std::string out = install_->VarDir() / "results";
  RecordedBoxes boxes;
  std::vector<std::vector<std::string>> shown;
  Run(1, [&](CScheduleDlg& d) {
    Add(d, E("/srv/in/Report.PDF", out, ticket_, QTime(10, 3, 0)));
    EXPECT_EQ(d.ControlText(CScheduleDlg::kIdFile), "");  // cleared for the next entry
    Add(d, E("/srv/other/report.pdf", out, ticket_, QTime(10, 5, 30), true, "me@example.test"));
    // A ticket is optional: this entry is stored with an empty ticket field and makes no copy.
    Add(d, E("/srv/in/no-ticket.pdf", out, "", QTime(10, 7, 0)));
    for (int row = 0; row < d.ItemCount(CScheduleDlg::kIdList); ++row) shown.push_back(ListRow(d, row));
  });
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.boxes.empty()) << Texts(boxes).front();
  const std::string first = System("report_sch.tik"), second = System("report_sch_2.tik");
  // Each row names its copy in the system folder, not the ticket the operator chose. The number
  // after the result folder is 1 for the mailed entry and 0 for the others.
  EXPECT_EQ(FileRows(),
            (std::vector<ScheduleRow>{{"/srv/in/Report.PDF", "2026-12-16 10:03:00", out, 0, "", first, ""},
                                      {"/srv/other/report.pdf", "2026-12-16 10:05:30", out, 1, "me@example.test",
                                       second, ""},
                                      {"/srv/in/no-ticket.pdf", "2026-12-16 10:07:00", out, 0, "", "", ""}}));
  EXPECT_EQ(Copies(), (std::vector<std::string>{"report_sch.tik", "report_sch_2.tik"}));
  EXPECT_EQ(testsupport::ReadFile(first), "<ConversionTicket/>");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"/srv/in/Report.PDF", "2026-12-16 10:03:00", out, first, "N"}));
  EXPECT_EQ(shown[1][4], "me@example.test");

  // The list shows the table when the window opens again.
  std::vector<std::vector<std::string>> again;
  // This is a new dialog object, so its rows cannot be left over from the first window.
  Run(1, [&](CScheduleDlg& d) {
    for (int row = 0; row < d.ItemCount(CScheduleDlg::kIdList); ++row) again.push_back(ListRow(d, row));
  });
  EXPECT_EQ(again, shown);
}

// Each case spoils one thing in an otherwise good entry and expects one message box, an empty
// list, no row and no copy. An empty `message` marks the ticket that does not exist, whose text is
// put together from its path in the loop. 10:01:59 is one second short of the two minutes.
TEST_F(ScheduleDlgTest, RefusedOrUnstoredEntriesLeaveNoRowAndNoTicketCopy) {
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  const std::string out = install_->VarDir() / "results";
  struct Case {
    Entry entry;
    bool databaseDown;
    std::string message;
  };
  const Case cases[] = {
      {E("", out, ticket_, QTime(10, 5)), false, "Please select the file!"},
      {E("/in/a.pdf", out, ticket_, QTime(10, 1, 59)), false,
       "Begin time must be at least 2 minutes greater than the current time"},
      {E("/in/a.pdf", out, ticket_, QTime(9, 0)), false,
       "Begin time must be at least 2 minutes greater than the current time"},
      {E("/in/a.pdf", "", ticket_, QTime(10, 5)), false, "Please select the folder to save result file"},
      {E("/in/a.pdf", out, ticket_, QTime(10, 5), true, ""), false,
       "Please fill the Email field with the Email address where Quorbis will send the result file"},
      {E("/in/a.pdf", out, ticket_ + ".missing", QTime(10, 5)), false, ""},
      {E("/in/a.pdf", out, ticket_, QTime(10, 5)), true, "Cannot access the database, try again later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RecordedBoxes boxes;
    int listed = -1;
    Run(1, [&](CScheduleDlg& d) {
      // Closed only once the window is open, so that the failure meets the Add and not the
      // opening.
      if (c.databaseDown) g_database.Close();
      Add(d, c.entry);
      listed = d.ItemCount(CScheduleDlg::kIdList);
      EXPECT_EQ(d.ControlText(CScheduleDlg::kIdFile), c.entry.file);  // values kept
    });
    // The rest of the test stores rows again and needs the connection back.
    if (c.databaseDown) {
      ASSERT_TRUE(ConnectServerDatabase(""));
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string expected = c.message.empty() ? "The job ticket " + c.entry.ticket + " cannot be copied" : c.message;
    // Only the start of the text is compared, so a box may add details after it.
    EXPECT_EQ(boxes.boxes[0].text.substr(0, expected.size()), expected);
    EXPECT_EQ(listed, 0);
    EXPECT_TRUE(FileRows().empty());
    EXPECT_TRUE(Copies().empty());
  }

  // Two minutes ahead exactly is soon enough, in whole seconds as the
  // operator reads the clock, whatever part of the second has passed.
  std::size_t added = 0;
  for (const auto past : {std::chrono::milliseconds(0), std::chrono::milliseconds(1), std::chrono::milliseconds(999)}) {
    SCOPED_TRACE(past.count());
    // Set back each time, or the steps would add up: 0 + 1 + 999 ms makes 10:00:01, and 10:02:00
    // would then be refused.
    clock.Set(kNow);
    clock.Advance(past);
    RecordedBoxes boxes;
    Run(1, [&](CScheduleDlg& d) { Add(d, E("/in/a.pdf", out, ticket_, QTime(10, 2, 0))); });
    EXPECT_TRUE(boxes.boxes.empty()) << Texts(boxes).front();
    // Rows stay from pass to pass, so the count goes 1, 2, 3. The same file at the same time may
    // be scheduled repeatedly.
    EXPECT_EQ(FileRows().size(), ++added);
  }
}

// With the database closed, a confirmed delete must leave both rows listed. Once it is connected
// again, the same click removes the row of a.pdf and its copy, while those of b.pdf stay.
TEST_F(ScheduleDlgTest, DeleteRemovesTheRowAndItsCopyOnlyTogether) {
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  const std::string out = install_->VarDir() / "results";
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  Run(1, [&](CScheduleDlg& d) {
    Add(d, E("/in/a.pdf", out, ticket_, QTime(10, 5)));
    Add(d, E("/in/b.pdf", out, ticket_, QTime(10, 6)));
    EXPECT_FALSE(d.IsControlEnabled(CScheduleDlg::kIdDelete));
    d.ClickRow(0);
    EXPECT_TRUE(d.IsControlEnabled(CScheduleDlg::kIdDelete));
    g_database.Close();
    d.ClickButton(CScheduleDlg::kIdDelete);
    EXPECT_EQ(d.ItemCount(CScheduleDlg::kIdList), 2);
    ASSERT_TRUE(ConnectServerDatabase(""));
    // No row is clicked again: the selection has to survive the failed delete.
    d.ClickButton(CScheduleDlg::kIdDelete);
    EXPECT_EQ(d.ItemCount(CScheduleDlg::kIdList), 1);
    EXPECT_EQ(d.ItemText(CScheduleDlg::kIdList, 0, 0), "/in/b.pdf");
  });
  // The question comes before the database is tried, so the failed attempt gives two boxes and the
  // good one gives one.
  EXPECT_EQ(Texts(boxes), (std::vector<std::string>{
                              "Do you want to delete this schedule?",
                              "Cannot delete the selected schedule from the database, try again later",
                              "Do you want to delete this schedule?"}));
  ASSERT_EQ(FileRows().size(), 1u);
  EXPECT_EQ(FileRows()[0].file_path, "/in/b.pdf");
  EXPECT_EQ(Copies(), std::vector<std::string>{"b_sch.tik"});
}

// The address is set by the test although its field is disabled, and it still reaches the row.
// Type 0 is what marks the row as not mailed.
TEST_F(ScheduleDlgTest, WithoutEmailProcessingEmailToStaysOffAndRowsAreNotMailed) {
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  RecordedBoxes boxes;
  Run(0, [&](CScheduleDlg& d) {
    EXPECT_FALSE(d.IsControlEnabled(CScheduleDlg::kIdEmailTo));
    EXPECT_FALSE(d.IsControlEnabled(CScheduleDlg::kIdEmail));
    Add(d, E("/in/a.pdf", "/out", "", QTime(10, 5), false, "typed@example.test"));
  });
  ASSERT_EQ(FileRows().size(), 1u);
  EXPECT_EQ(FileRows()[0].type, 0);
  EXPECT_EQ(FileRows()[0].email, "typed@example.test");
}
