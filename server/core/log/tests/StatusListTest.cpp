#include "server/core/log/StatusList.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/core/log/tests/LogTestSupport.h"

TEST(StatusList, FixedRowsAsTheWindowBuildsThem) {
  CStatusList list;
  list.BuildFixedRows(logtest::At(2024, 3, 5, 9, 7, 2));
  const std::vector<CStatusList::Row> expected = {
      {"StartTime", "2024-03-05 09:07:02", ""},
      {"Total Jobs", "0", ""},
      {"Successful Jobs", "0", ""},
      {"Unsuccessful Jobs", "0", ""},
      {"Total Amount of threads", "0", ""},
      {"Creation thread", "Idle", ""},
      {"Large files conversion thread", "Idle", ""},
      {"Small files conversion working threads", "0", ""},
      {"Small files conversion idle threads", "0", ""},
      {"The number of received email", "0", ""},
      {"", "", ""},
      {"Thread Start Time", "File Name", "Status"},
  };
  ASSERT_EQ(list.RowCount(), 12);
  for (int r = 0; r < 12; ++r) EXPECT_EQ(list.RowTexts(r), expected[r]) << "row " << r;
  EXPECT_STREQ(CStatusList::ColumnHeader(0), "Item");
  EXPECT_STREQ(CStatusList::ColumnHeader(1), "Value");
  EXPECT_STREQ(CStatusList::ColumnHeader(2), "");

  // Out of range reads are empty, writes ignored.
  EXPECT_EQ(list.Text(12, 0), "");
  EXPECT_EQ(list.Text(0, 3), "");
  list.SetText(12, 0, "x");
  list.SetText(-1, 0, "x");
  EXPECT_EQ(list.RowCount(), 12);
}

TEST(StatusList, SubscribersHearOfEachRealChange) {
  CStatusList list;
  list.BuildFixedRows(logtest::At(2024, 3, 5, 9, 7, 2));
  std::vector<std::pair<int, int>> heard;
  const int id = list.Subscribe([&](int row, int column) {
    // Handlers may read the list: it is not locked while they run.
    EXPECT_EQ(list.RowCount() > row, true);
    heard.emplace_back(row, column);
  });
  list.SetText(3, 1, "1");
  list.SetText(3, 1, "1");  // same text: nothing to tell
  int appended = -1;
  list.Edit([&](CStatusList::Rows& rows) { appended = rows.Append(); });
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{3, 1}, {12, 0}, {12, 1}, {12, 2}}));
  EXPECT_EQ(appended, 12);

  list.Unsubscribe(id);
  list.SetText(3, 1, "2");
  EXPECT_EQ(heard.size(), 4u);
}

// Unsubscribe must not return while a handler still runs on another thread,
// or a window could be destroyed under its own handler.
TEST(StatusList, UnsubscribeWaitsForARunningHandler) {
  CStatusList list;
  list.BuildFixedRows(logtest::At(2024, 3, 5, 9, 7, 2));
  std::atomic<bool> inHandler{false}, release{false}, finished{false};
  const int id = list.Subscribe([&](int, int) {
    inHandler = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread writer([&] { list.SetText(1, 1, "5"); });
  while (!inHandler) std::this_thread::yield();
  std::thread unsubscriber([&] {
    list.Unsubscribe(id);
    EXPECT_TRUE(finished.load());
  });
  // Give the unsubscriber time to block; if it has not yet, the test only
  // checks less, it does not fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release = true;
  unsubscriber.join();
  writer.join();
}
