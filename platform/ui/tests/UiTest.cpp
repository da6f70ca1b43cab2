/*
 * Exercises the window layer on Qt's offscreen platform. Tests that need Qt share the application
 * returned by TestApplication, and the thread running the test acts as the window thread. Posted
 * tasks, timers and signals therefore need that thread to pump events, through RunUntil or a modal
 * box's own loop. Callbacks write into locals captured by reference, so a test must finish or
 * detach them before it returns.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/MessageBox.h"
#include "platform/eventloop/EventLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBoxPresenter.h"
#include "platform/ui/WindowTimers.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace std::chrono_literals;
using uitest::RunUntil;
using uitest::ScopedEnv;

TEST(UseOffscreenWithoutDisplay, ChoosesOffscreenOnlyWhenNothingIsThereOrAskedFor) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool chosen;
    const char* platformAfter;
  };
  // An empty variable counts as unset, so row two behaves like row one. A platform that is already
  // named wins even without a display: "minimal" stays and the call returns false.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, "offscreen"},  {"", "", "", true, "offscreen"},
      {":0", nullptr, nullptr, false, nullptr},        {nullptr, "wayland-0", nullptr, false, nullptr},
      {nullptr, nullptr, "minimal", false, "minimal"}, {":0", nullptr, "offscreen", false, "offscreen"},
  };
  // Restores the three variables at the end of the test, so the values set by the cases do not
  // leak into later tests.
  ScopedEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
  for (const Case& c : cases) {
    display.Set(c.display);
    wayland.Set(c.wayland);
    platform.Set(c.platform);
    EXPECT_EQ(platform::ui::UseOffscreenWithoutDisplay(), c.chosen) << (c.display ? c.display : "-");
    const char* after = std::getenv("QT_QPA_PLATFORM");
    if (c.platformAfter)
      EXPECT_STREQ(after, c.platformAfter);
    else
      EXPECT_TRUE(after == nullptr || *after == '\0');
  }
}

TEST(Application, OffscreenLeavesMessageBoxesUnattended) {
  platform::ui::Application& app = uitest::TestApplication();
  EXPECT_EQ(QGuiApplication::platformName(), QLatin1String("offscreen"));
  EXPECT_FALSE(app.HasDesktop());

  std::vector<std::string> lines;
  // The sink receives the text of a box that cannot be shown. It writes to a local vector, so it
  // has to be removed before the test ends.
  platform::SetUnattendedSink([&](const std::string& line) { lines.push_back(line); });
  const int answer = platform::ShowMessageBox("Implement anyway?", "Tarnwell Quorbis Message",
                                              platform::kMbYesNo | platform::kMbDefButton2);
  platform::SetUnattendedSink(nullptr);
  // The answer comes from the default button: the second of Yes and No is No.
  EXPECT_EQ(answer, platform::kIdNo);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Implement anyway?"), std::string::npos);
}

TEST(EventLoopPump, TasksPostedByOtherThreadsRunOnTheWindowThread) {
  uitest::TestApplication();
  const auto windowThread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> offThread{false};
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i)
      platform::MainEventLoop().Post([&, i] {
        if (std::this_thread::get_id() != windowThread) offThread = true;
        order.push_back(i);
      });
  });
  // Joining before pumping means all 50 tasks are posted before the test thread starts to wait for
  // them.
  poster.join();
  // Fatal on failure because the loop below indexes 50 entries.
  ASSERT_TRUE(RunUntil([&] { return order.size() == 50; }));
  EXPECT_FALSE(offThread.load());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(WindowTimers, FireByIdOnTheWindowThreadAndStopWhenKilled) {
  uitest::TestApplication();
  const auto windowThread = std::this_thread::get_id();
  std::map<int, int> calls;
  bool offThread = false;
  // Declared empty first so that the handler can capture the variable and call KillTimer on the
  // object that is calling it.
  std::optional<platform::ui::WindowTimers> timers;
  timers.emplace([&](int id) {
    if (std::this_thread::get_id() != windowThread) offThread = true;
    ++calls[id];
    // A handler may end its own timer.
    if (id == 102 && calls[id] == 2) {
      EXPECT_TRUE(timers->KillTimer(102));
    }
  });
  // Timer 100 paces the test, 102 ends itself on its second call, and 200 is too long to fire
  // while the test runs.
  timers->SetTimer(100, 10ms);
  timers->SetTimer(102, 10ms);
  timers->SetTimer(200, 1h);
  EXPECT_EQ(timers->Ids(), (std::vector<int>{100, 102, 200}));
  EXPECT_EQ(timers->Interval(200), 1h);
  // An id that is not set reports a zero interval.
  EXPECT_EQ(timers->Interval(101), 0ms);

  // Five calls of timer 100 span several intervals of timer 102, so a third call of 102 would show
  // if its kill had not held.
  ASSERT_TRUE(RunUntil([&] { return calls[100] >= 5; }));
  EXPECT_FALSE(offThread);
  EXPECT_EQ(calls[102], 2);
  EXPECT_FALSE(timers->IsSet(102));
  EXPECT_EQ(calls[200], 0);

  // Setting a running id again restarts it with the new interval.
  timers->SetTimer(100, 1h);
  EXPECT_EQ(timers->Interval(100), 1h);
  const int before = calls[100];
  // The condition is never true, so this just pumps for 100 ms. A timer still running at 10 ms
  // would fire about ten times in that span.
  RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(calls[100], before);
  EXPECT_FALSE(timers->KillTimer(101));
  timers.reset();
}

TEST(MessageBoxPresenter, BoxesFollowTheClassicTypeBits) {
  uitest::TestApplication();
  using B = QMessageBox::StandardButton;
  struct Case {
    unsigned type;
    QMessageBox::StandardButtons buttons;
    B defaultButton;
    QMessageBox::Icon icon;
  };
  // The default is counted in button order: with Abort, Retry and Ignore, kMbDefButton2 selects
  // Retry.
  const Case cases[] = {
      {platform::kMbOk, B::Ok, B::Ok, QMessageBox::NoIcon},
      {platform::kMbOkCancel | platform::kMbIconQuestion, B::Ok | B::Cancel, B::Ok, QMessageBox::Question},
      {platform::kMbYesNo | platform::kMbDefButton2 | platform::kMbIconWarning, B::Yes | B::No, B::No,
       QMessageBox::Warning},
      {platform::kMbYesNoCancel | platform::kMbDefButton3, B::Yes | B::No | B::Cancel, B::Cancel, QMessageBox::NoIcon},
      {platform::kMbAbortRetryIgnore | platform::kMbDefButton2 | platform::kMbIconError,
       B::Abort | B::Retry | B::Ignore, B::Retry, QMessageBox::Critical},
      // A default beyond the buttons there are falls back to the first.
      {platform::kMbRetryCancel | platform::kMbDefButton3 | platform::kMbIconInformation, B::Retry | B::Cancel,
       B::Retry, QMessageBox::Information},
  };
  for (const Case& c : cases) {
    // The box is only built and inspected, not shown, so no event loop has to run.
    const auto box = platform::ui::MakeMessageBox({"text", "caption", c.type});
    EXPECT_EQ(box->standardButtons(), c.buttons) << c.type;
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton) << c.type;
    EXPECT_EQ(box->icon(), c.icon) << c.type;
    EXPECT_EQ(box->text(), QString("text"));
    EXPECT_EQ(box->windowTitle(), QString("caption"));
    // The unattended answer and the box's default agree.
    EXPECT_EQ(platform::ui::ResultOfButton(c.defaultButton), platform::DefaultButtonResult(c.type)) << c.type;
  }
}

// Presses `button` of the modal box as soon as it is shown.
void PressWhenShown(QMessageBox::StandardButton button) {
  // Must be armed before the box opens, since the presenting call blocks until a button is
  // pressed. The box's modal loop keeps this timer ticking.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, button] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box->button(button)->click();
      // Deferred because the timer is still emitting its own timeout signal here.
      poll->deleteLater();
    }
  });
  poll->start(5);
}

TEST(MessageBoxPresenter, ShowsAModalBoxAndAnswersWithThePressedButton) {
  uitest::TestApplication();
  PressWhenShown(QMessageBox::No);
  EXPECT_EQ(platform::ui::PresentMessageBox({"Exit?", "Tarnwell Quorbis Message", platform::kMbYesNo}),
            platform::kIdNo);

  // Asked from another thread, the box still opens on the window thread.
  PressWhenShown(QMessageBox::Retry);
  // Zero means no answer yet, and the wait below ends once the asker stores a result.
  std::atomic<int> answer{0};
  std::thread asker([&] {
    answer = platform::ui::PresentMessageBox({"Again?", "Tarnwell Quorbis Message", platform::kMbRetryCancel});
  });
  // Pump first, join second: the asker waits for a box that needs this thread, so joining first
  // would deadlock.
  EXPECT_TRUE(RunUntil([&] { return answer.load() != 0; }));
  asker.join();
  EXPECT_EQ(answer.load(), platform::kIdRetry);
}

TEST(Dialog, ControlsAreFoundByIdAndCarryTheirTexts) {
  uitest::TestApplication();
  platform::ui::Dialog dialog;
  // The dialog is the Qt parent of the controls and deletes them; binding adds the numeric id used
  // for lookup.
  auto* pause = new QPushButton("Pause", &dialog);
  auto* view = new QPushButton("Status", &dialog);
  view->setCheckable(true);
  auto* pane = new QPlainTextEdit(&dialog);
  auto* label = new QLabel(&dialog);
  dialog.BindControl(1001, pause);
  dialog.BindControl(1005, view);
  dialog.BindControl(1008, pane);
  dialog.BindControl(1055, label);

  dialog.SetControlText(1001, "Start");
  dialog.SetControlText(1008, "Server Status:  \r\n\tCurrent Configuration is \"défaut\"");
  dialog.SetControlText(1055, "Name:");
  EXPECT_EQ(pause->text(), QString("Start"));
  EXPECT_EQ(dialog.ControlText(1001), "Start");
  // The line break comes back as a bare \n, while the double spaces, the tab and the accented
  // letter survive.
  EXPECT_EQ(dialog.ControlText(1008), "Server Status:  \n\tCurrent Configuration is \"défaut\"");
  EXPECT_EQ(dialog.ControlText(1055), "Name:");
  EXPECT_EQ(dialog.ControlAs<QPushButton>(1001), pause);
  // An id with no control bound yields null, and its text reads as empty.
  EXPECT_EQ(dialog.Control(4242), nullptr);
  EXPECT_EQ(dialog.ControlText(4242), "");

  dialog.SetChecked(1005, true);
  EXPECT_TRUE(dialog.IsChecked(1005));
  // A plain push button is not checkable, so it reads as unchecked.
  EXPECT_FALSE(dialog.IsChecked(1001));
}

TEST(Application, TerminationSignalReachesTheWindowThread) {
  platform::ui::Application& app = uitest::TestApplication();
  const auto windowThread = std::this_thread::get_id();
  bool asked = false;
  bool onWindowThread = false;
  app.OnTerminationRequest([&] {
    asked = true;
    onWindowThread = std::this_thread::get_id() == windowThread;
  });
  // The signal is aimed at the whole process from a thread that is gone after the join, so the
  // handler has to be brought over to the window thread.
  std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
  EXPECT_TRUE(RunUntil([&] { return asked; }));
  EXPECT_TRUE(onWindowThread);
  // The application outlives this test, so the handler holding references to its locals is
  // removed.
  app.OnTerminationRequest(nullptr);
}
