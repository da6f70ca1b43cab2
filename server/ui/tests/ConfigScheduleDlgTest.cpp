// The configuration scheduler against a real data source: the rows it adds,
// the one overlap rule it asks about, what it refuses, and its list.

#include <QDateEdit>
#include <QTimeEdit>

#include "platform/base/Clock.h"
#include "server/ui/ConfigScheduleDlg.h"
#include "server/ui/tests/EditorTestSupport.h"

using editortest::EditorTest;
using platform::ui::Dialog;
using platform::ui::ScopedModalScript;
using quorbis_test::RecordedBoxes;

namespace {

// Wednesday 16 December 2026, 10:00:00.
const platform::LocalTime kNow{2026, 12, 16, 10, 0, 0, 3, 0};

// A weekly entry uses weekday, from and to. A one-off uses date and time, and its span runs to
// 23:59:59 of that day. The cases leave the other kind's fields at their defaults.
struct Entry {
  int kind;  // 0 weekly, 1 one-off
  // Index in the weekday box, 0 for Sunday. The stored day is one higher, so 1 becomes "2",
  // Monday.
  int weekday;
  QTime from, to;
  QDate date;
  QTime time;
};

// Tests go through Run, which works the dialog's controls while DoModal is active; the stored rows
// are checked afterwards through ConfigRows.
class ConfigScheduleDlgTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    install_->WriteConfiguration("night");
    // The list test switches this global to date order, so it is set back here to keep the tests
    // independent of their order.
    g_bSortScheduleByName = true;
  }
  // Opens the scheduler, selects `config` and enters `entry`, then runs `then`.
  int Run(const std::string& config, const std::optional<Entry>& entry,
          const std::function<void(CConfigScheduleDlg&)>& then) {
    CConfigScheduleDlg dialog;
    dialog.m_strBase = install_->SystemDir().string();
    dialog.m_strCurrentName = "default";
    ScopedModalScript run(CConfigScheduleDlg::kTemplateId, [&](Dialog& d) {
      auto& s = static_cast<CConfigScheduleDlg&>(d);
      const auto names = s.Items(CConfigScheduleDlg::kIdConfigs);
      const auto at = std::find(names.begin(), names.end(), config);
      // A name that is not in the list clears the selection with -1; the refusal test depends on
      // this.
      s.SetSelection(CConfigScheduleDlg::kIdConfigs, at == names.end() ? -1 : static_cast<int>(at - names.begin()));
      if (entry) {
        // The kind decides which controls are enabled. All fields are set whatever the kind: Qt's
        // setters ignore an invalid QTime or QDate, so a defaulted one leaves its control as it
        // was.
        s.ClickButton(entry->kind == 0 ? CConfigScheduleDlg::kIdWeekly : CConfigScheduleDlg::kIdOneOff);
        s.SetSelection(CConfigScheduleDlg::kIdWeekday, entry->weekday);
        s.ControlAs<QTimeEdit>(CConfigScheduleDlg::kIdFrom)->setTime(entry->from);
        s.ControlAs<QTimeEdit>(CConfigScheduleDlg::kIdTo)->setTime(entry->to);
        s.ControlAs<QDateEdit>(CConfigScheduleDlg::kIdDate)->setDate(entry->date);
        s.ControlAs<QTimeEdit>(CConfigScheduleDlg::kIdTime)->setTime(entry->time);
      }
      then(s);
    });
    return dialog.DoModal();
  }
  // Cells come in display order, which follows the sort mode: name first when sorted by name, day
  // first and name last when sorted by date.
  static std::vector<std::string> ListRow(const CConfigScheduleDlg& d, int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < 4; ++c) cells.push_back(d.ItemText(CConfigScheduleDlg::kIdList, row, c));
    return cells;
  }
  static void Add(CConfigScheduleDlg& d) { d.ClickButton(CConfigScheduleDlg::kIdAdd); }
};

}  // namespace

TEST_F(ConfigScheduleDlgTest, WeeklySundayEntryBecomesTheFirstRowWithDayOne) {
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  RecordedBoxes boxes;
  std::vector<std::string> shown;
  Run("night", Entry{0, 0, QTime(8, 0), QTime(12, 0), {}, {}}, [&](CConfigScheduleDlg& d) {
    EXPECT_TRUE(d.IsControlEnabled(CConfigScheduleDlg::kIdFrom));
    EXPECT_FALSE(d.IsControlEnabled(CConfigScheduleDlg::kIdDate));
    Add(d);
    ASSERT_EQ(d.ItemCount(CConfigScheduleDlg::kIdList), 1);
    // The dialog is a local of Run, so the cells are copied while it still exists.
    shown = ListRow(d, 0);
  });
  EXPECT_TRUE(boxes.boxes.empty());
  // An empty table gives the first row the id 10000001, and weekday index 0 is stored as "1".
  EXPECT_EQ(ConfigRows(),
            (std::vector<ScheduleConfigRow>{{10000001, "night", kScheduleWeekly, "1", "08:00:00", "12:00:00"}}));
  EXPECT_EQ(shown, (std::vector<std::string>{"night", "Sunday", "08:00:00", "12:00:00"}));
}

// One rule for every pair: the same day and shared time, an entry around
// another included; touching spans do not overlap. A No adds nothing.
TEST_F(ConfigScheduleDlgTest, OverlapsAreAskedAboutByOneRuleAndNoAddsNothing) {
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  // All three existing rows belong to "default" while the entries are for "night": the question is
  // asked across configurations.
  const ScheduleConfigRow monday{10000010, "default", kScheduleWeekly, "2", "09:00:00", "17:00:00"};
  const ScheduleConfigRow christmas{10000011, "default", kScheduleOneOff, "2026-12-24", "12:00:00", "23:59:59"};
  // A Monday before the fixed now. If it still counted, the entries at 05:00 to 08:00, 08:00 to
  // 09:00 and 17:00 to 18:00 would share time with it and be asked about.
  const ScheduleConfigRow pastMonday{10000012, "default", kScheduleOneOff, "2026-12-07", "06:00:00", "23:59:59"};
  struct Case {
    const char* what;
    Entry entry;
    bool asked;
  };
  // 24 December 2026 is a Thursday, so weekday index 4 meets the one-off row: 11:00 to 13:00
  // shares an hour with it, 08:00 to 12:00 only touches. A one-off on Monday at 16:30 shares half
  // an hour with the 09:00 to 17:00 row, one at 17:00 shares none.
  const QDate nextMonday(2026, 12, 21), christmasDay(2026, 12, 24), nextTuesday(2026, 12, 22);
  const Case cases[] = {
      {"inside", {0, 1, QTime(10, 0), QTime(12, 0), {}, {}}, true},
      {"around", {0, 1, QTime(8, 0), QTime(18, 0), {}, {}}, true},
      {"over the start", {0, 1, QTime(8, 0), QTime(9, 30), {}, {}}, true},
      {"touching the start", {0, 1, QTime(8, 0), QTime(9, 0), {}, {}}, false},
      {"touching the end", {0, 1, QTime(17, 0), QTime(18, 0), {}, {}}, false},
      {"another weekday", {0, 2, QTime(10, 0), QTime(12, 0), {}, {}}, false},
      {"weekly on Thursday around Christmas afternoon", {0, 4, QTime(11, 0), QTime(13, 0), {}, {}}, true},
      {"weekly before Christmas noon", {0, 4, QTime(8, 0), QTime(12, 0), {}, {}}, false},
      {"past one-off day is over", {0, 1, QTime(5, 0), QTime(8, 0), {}, {}}, false},
      {"one-off on a Monday", {1, 0, {}, {}, nextMonday, QTime(16, 30)}, true},
      {"one-off on a Monday evening", {1, 0, {}, {}, nextMonday, QTime(17, 0)}, false},
      {"one-off on Christmas morning", {1, 0, {}, {}, christmasDay, QTime(6, 0)}, true},
      {"one-off on a Tuesday", {1, 0, {}, {}, nextTuesday, QTime(8, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that is not asked about leaves a fourth row behind, which would count as an existing
    // schedule in the next case.
    ASSERT_TRUE(g_database.ExecuteSQL("DELETE FROM schedule_config"));
    for (const auto& row : {monday, christmas, pastMonday}) InsertConfigRow(row);
    RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdNo; });
    Run("night", c.entry, [](CConfigScheduleDlg& d) { Add(d); });
    if (c.asked) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].text, "New schedule overlaps in time with the existing one, do you want to continue?");
      EXPECT_EQ(boxes.boxes[0].caption, "Warning");
      EXPECT_EQ(ConfigRows().size(), 3u);
    } else {
      // The streamed text is evaluated only when the check fails, and then there is at least one
      // box for front() to return.
      EXPECT_TRUE(boxes.boxes.empty()) << Texts(boxes).front();
      ASSERT_EQ(ConfigRows().size(), 4u);
      // The new id is the highest stored one plus one: 10000012 gives 10000013.
      EXPECT_EQ(ConfigRows().back().schedule_id, 10000013);
    }
  }
}

TEST_F(ConfigScheduleDlgTest, EntriesWithoutAConfigurationOrWithTimesOutOfOrderAreRefused) {
  // With now fixed at 16 December 10:00, the one-off on 15 December at 23:00 lies in the past.
  platform::FakeClock clock(kNow);
  platform::ScopedClock scoped(clock);
  struct Case {
    std::string config;
    Entry entry;
    std::string message;
  };
  const Case cases[] = {
      {"", {0, 1, QTime(8, 0), QTime(9, 0), {}, {}}, "No configuration selected"},
      {"night", {0, 1, QTime(9, 0), QTime(9, 0), {}, {}}, "Start date and time must be earlier than End date and time"},
      {"night", {0, 1, QTime(9, 0), QTime(8, 0), {}, {}}, "Start date and time must be earlier than End date and time"},
      {"night",
       {1, 0, {}, {}, QDate(2026, 12, 15), QTime(23, 0)},
       "Start date and time must be greater than the current date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RecordedBoxes boxes;
    Run(c.config, c.entry, [](CConfigScheduleDlg& d) { Add(d); });
    EXPECT_EQ(Texts(boxes), std::vector<std::string>{c.message});
    // Refused entries store nothing, so the table needs no clearing between cases and the accepted
    // entry below still gets the first id.
    EXPECT_TRUE(ConfigRows().empty());
  }

  // Today with a start already past runs from then to the end of the day.
  RecordedBoxes boxes;
  // Now is 10:00, so 07:45:12 has passed, yet today's date is accepted. The seconds are dropped:
  // 07:45:00 is stored.
  Run("night", Entry{1, 0, {}, {}, QDate(2026, 12, 16), QTime(7, 45, 12)}, [](CConfigScheduleDlg& d) { Add(d); });
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(ConfigRows(), (std::vector<ScheduleConfigRow>{
                              {10000001, "night", kScheduleOneOff, "2026-12-16", "07:45:00", "23:59:59"}}));
}

TEST_F(ConfigScheduleDlgTest, ListSortsByDateWithWeeklyRowsFirstAndDeletesTheSelectedRow) {
  // The ids go in out of order, so neither HighestId nor the order of the rows read at the end can
  // rest on insertion order.
  InsertConfigRow({10000020, "zeta", kScheduleOneOff, "2026-12-24", "08:00:00", "23:59:59"});
  InsertConfigRow({10000007, "alpha", kScheduleWeekly, "4", "14:00:00", "18:00:00"});
  // Day "9" is no weekday. The row still sorts among the weekly ones and shows the raw value.
  InsertConfigRow({10000009, "beta", kScheduleWeekly, "9", "01:00:00", "02:00:00"});
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  std::vector<std::vector<std::string>> byDate;
  std::int64_t highest = 0;
  Run("night", std::nullopt, [&](CConfigScheduleDlg& d) {
    highest = d.HighestId();
    d.ClickButton(CConfigScheduleDlg::kIdDelete);  // no row selected
    d.ClickButton(CConfigScheduleDlg::kIdSortByDate);
    for (int row = 0; row < d.ItemCount(CConfigScheduleDlg::kIdList); ++row) byDate.push_back(ListRow(d, row));
    d.SelectRow(0);
    d.ClickButton(CConfigScheduleDlg::kIdDelete);
    EXPECT_EQ(d.ItemCount(CConfigScheduleDlg::kIdList), 2);
  });
  EXPECT_EQ(highest, 10000020);
  EXPECT_FALSE(g_bSortScheduleByName);
  EXPECT_EQ(byDate, (std::vector<std::vector<std::string>>{{"Wednsday", "14:00:00", "18:00:00", "alpha"},
                                                           {"9", "01:00:00", "02:00:00", "beta"},
                                                           {"2026-12-24", "08:00:00", "23:59:59", "zeta"}}));
  // One box for each Delete click, in click order: without a selection the dialog does not get as
  // far as the question.
  EXPECT_EQ(Texts(boxes), (std::vector<std::string>{"You should select a row in the list first",
                                                    "Do you want to delete the selected row in the Schedule?"}));
  const auto rows = ConfigRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].schedule_id, 10000009);
  EXPECT_EQ(rows[1].schedule_id, 10000020);
}
