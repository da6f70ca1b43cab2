// The two ways the running server's window ends, on a private installation
// with the stand-in watchdog: the operator's exit ends the watchdog and marks
// the heartbeat; the exit a failed service thread asks for asks nothing,
// leaves the heartbeat naming the server and leaves the watchdog running, so
// that the watchdog starts the server again.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/instance/InstanceLock.h"
#include "platform/ui/Application.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/database/ServerDatabase.h"
#include "server/core/log/ServerLog.h"
#include "server/ui/AppProfile.h"
#include "server/ui/QuorbisDlg.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "server/ui/tests/ServerUiTestSupport.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;
using quorbis_test::RecordedBoxes;
using quorbis_test::TestInstallation;

namespace {

// The exit joins every thread and the watchdog needs a moment to start; on
// a loaded machine that may take long. The bound only ends a hung test.
constexpr auto kExitWait = 2min;

// The window with one fault: its ticket thread throws on its first pass.
class FaultyDlg : public CQuorbisDlg {
 public:
  using CQuorbisDlg::CQuorbisDlg;
  bool fault = false;

 protected:
  void TicketsPass() override {
    if (fault) throw std::runtime_error("injected fault");
  }
};

struct ExitCase {
  const char* name;
  bool failure;
};

class WindowExitTest : public ::testing::TestWithParam<ExitCase> {
 protected:
  void SetUp() override {
    uitest::TestApplication();
    install_ = std::make_unique<TestInstallation>();
    std::filesystem::copy_file(QUORBIS_STANDIN_WATCHDOG, install_->ConfigDir() / "lumaro");
    g_conversionTiming.stopWait = 10ms;
    g_conversionTiming.passSleep = 5ms;
    g_conversionTiming.poll = 10ms;
  }
  void TearDown() override {
    testsupport::KillProcessesRunning(install_->ConfigDir() / "lumaro");
    g_pLog.Reset();
    g_pErrorLog.Reset();
    g_database.Close();
    g_conversionTiming = ConversionTiming{};
    install_.reset();
  }
  std::unique_ptr<TestInstallation> install_;
};

TEST_P(WindowExitTest, OnlyTheOperatorsExitEndsTheWatchdogAndMarksTheHeartbeat) {
  RecordedBoxes boxes([](const platform::MessageBoxRequest&) { return platform::kIdYes; });
  FaultyDlg dialog(ParseServerCommandLine({}));
  dialog.setAttribute(Qt::WA_DontShowOnScreen);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.WriteStartHeartbeat();
  const std::string running = ReadHeartbeatValue("Running").value_or("");
  ASSERT_NE(running, "-1");
  ASSERT_TRUE(uitest::RunUntil([] { return platform::InstanceLockHolder("lumaro").has_value(); }, kExitWait));
  const pid_t watchdog = *platform::InstanceLockHolder("lumaro");
  boxes.boxes.clear();

  if (GetParam().failure) {
    dialog.fault = true;
  } else {
    dialog.close();
  }
  ASSERT_TRUE(uitest::RunUntil([&] { return !dialog.isVisible(); }, kExitWait));

  EXPECT_EQ(dialog.m_bFailed.load(), GetParam().failure ? 1 : 0);
  EXPECT_FALSE(g_pLog);
  EXPECT_TRUE(dialog.ThreadsStarted());
  EXPECT_NE(install_->TodaysLog().find("]  : Exit Quorbis\r\n"), std::string::npos) << install_->TodaysLog();
  if (GetParam().failure) {
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ReadHeartbeatValue("Running"), running);
    EXPECT_EQ(::kill(watchdog, 0), 0);
    EXPECT_EQ(platform::InstanceLockHolder("lumaro"), watchdog);
  } else {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Do you really want to exit Tarnwell Quorbis?");
    EXPECT_EQ(ReadHeartbeatValue("Running"), "-1");
    EXPECT_TRUE(uitest::RunUntil([] { return !platform::InstanceLockHolder("lumaro").has_value(); }, kExitWait));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowExitTest,
                         ::testing::Values(ExitCase{"OperatorExit", false}, ExitCase{"ServiceThreadFault", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
