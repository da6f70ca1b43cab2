#pragma once
// Shared by the tests of the configuration list, the schedulers and the
// sender-list editor: a private installation with its data source open on
// g_database, the message boxes recorded, and the schedule tables read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/core/database/ScheduleTables.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/ui/tests/ServerUiTestSupport.h"

namespace editortest {

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::TestApplication();
    install_.emplace();
    ASSERT_TRUE(ConnectServerDatabase(""));
  }
  void TearDown() override {
    platform::ui::ClearModalScripts();
    platform::ui::SetPickerScript(nullptr);
    g_pLog.Reset();
    g_pErrorLog.Reset();
    g_database.Close();
    install_.reset();
  }

  // Every row of schedule_config by id.
  static std::vector<ScheduleConfigRow> ConfigRows() {
    std::vector<ScheduleConfigRow> rows;
    EXPECT_TRUE(ReadScheduleConfigs(true, rows));
    std::sort(rows.begin(), rows.end(),
              [](const ScheduleConfigRow& a, const ScheduleConfigRow& b) { return a.schedule_id < b.schedule_id; });
    return rows;
  }
  static void InsertConfigRow(const ScheduleConfigRow& row) { ASSERT_TRUE(InsertScheduleConfig(row)); }
  static std::vector<ScheduleRow> FileRows() {
    std::vector<ScheduleRow> rows;
    EXPECT_TRUE(ReadScheduleRows(rows));
    return rows;
  }
  static std::vector<std::string> Texts(const quorbis_test::RecordedBoxes& boxes) {
    std::vector<std::string> texts;
    for (const auto& box : boxes.boxes) texts.push_back(box.text);
    return texts;
  }

  std::optional<quorbis_test::TestInstallation> install_;
};

}  // namespace editortest
