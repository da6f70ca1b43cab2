// Dialogs built from control tables: data exchange, modal runs and their
// scripts, property sheets, pickers, menus and the layout rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/MessageBox.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"
#include "platform/ui/Pickers.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SplashWindow.h"
#include "platform/ui/WindowThread.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// Ids need to be unique within one dialog only: the inner dialog and the sheet pages below use
// kIdName and kIdCount again.
constexpr int kIdName = 1001;
constexpr int kIdCount = 1002;
constexpr int kIdPort = 1003;
constexpr int kIdEnabled = 1004;
constexpr int kIdModeA = 1005;
constexpr int kIdModeB = 1006;
constexpr int kIdModeC = 1007;
constexpr int kIdVariant = 1008;
constexpr int kIdOther = 1009;
constexpr int kIdNested = 1010;

// The form used by most tests; modal scripts find it by its template id 501. A radio button with
// `group` starts a new group that runs to the next such button, so A, B and C belong together and
// "Other group" stands alone. The last number of the drop list is its initial selection.
const DialogTemplate kFormTemplate{
    501,
    "Form",
    {200, 140},
    {
        {kIdName, ControlKind::Edit, "", {8, 8, 120, 12}},
        {kIdCount, ControlKind::Edit, "", {8, 24, 60, 12}},
        {kIdPort, ControlKind::Edit, "", {8, 40, 60, 12}},
        {kIdEnabled, ControlKind::CheckBox, "Enabled", {8, 56, 80, 10}},
        {kIdModeA, ControlKind::RadioButton, "A", {8, 70, 30, 10}, {.group = true}},
        {kIdModeB, ControlKind::RadioButton, "B", {40, 70, 30, 10}},
        {kIdModeC, ControlKind::RadioButton, "C", {72, 70, 30, 10}},
        {kIdOther, ControlKind::RadioButton, "Other group", {8, 84, 60, 10}, {.group = true}},
        {kIdVariant, ControlKind::DropList, "", {8, 98, 80, 60}, {}, {"Text", "Html", "Excel"}, 0},
        {kIdNested, ControlKind::Button, "More...", {100, 118, 40, 14}},
        {kIdOk, ControlKind::DefaultButton, "OK", {144, 8, 50, 14}},
        {kIdCancel, ControlKind::Button, "Cancel", {144, 26, 50, 14}},
    }};

// Has its own template id, 502, so a script can answer it while the outer form is still running.
const DialogTemplate kInnerTemplate{502,
                                    "Inner",
                                    {120, 60},
                                    {
                                        {kIdName, ControlKind::Edit, "", {8, 8, 100, 12}},
                                        {kIdOk, ControlKind::DefaultButton, "OK", {8, 30, 50, 14}},
                                        {kIdCancel, ControlKind::Button, "Cancel", {62, 30, 50, 14}},
                                    }};

// The dialog opened from inside the form. Its single member shows both directions of the exchange:
// the script first sees "inner" and then types something else.
class InnerDlg : public Dialog {
 public:
  InnerDlg() { Create(kInnerTemplate); }
  std::string m_name = "inner";

 protected:
  void DoDataExchange(DataExchange& dx) override { DDX_Text(dx, kIdName, m_name); }
};

// Has one member for each kind of exchange. The starting values differ from what the template sets
// up, so a test can tell whether a control was filled from its member: m_variant is 2, for
// example, while the template selects entry 0.
class FormDlg : public Dialog {
 public:
  FormDlg() { Create(kFormTemplate); }
  std::string m_name = "start";
  int m_count = 7;
  unsigned m_port = 25;
  int m_enabled = 1;
  int m_mode = 1;
  int m_variant = 2;
  std::string m_inner;
  int m_innerResult = 0;

 protected:
  bool OnInitDialog() override {
    // The base call exchanges the members into the controls, so it comes before anything that
    // builds on them.
    Dialog::OnInitDialog();
    // Runs a second modal dialog from a button of the first. The result and the name are copied
    // out because the inner dialog is gone when the handler returns.
    OnCommand(kIdNested, [this] {
      InnerDlg inner;
      m_innerResult = inner.DoModal();
      m_inner = inner.m_name;
    });
    return true;
  }
  // The order of these lines matters to the number test below: a field that fails stops the
  // exchange, so the name is already taken over when the count fails, and the count when the port
  // fails.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, kIdName, m_name);
    DDX_Text(dx, kIdCount, m_count);
    DDX_Text(dx, kIdPort, m_port);
    DDX_Check(dx, kIdEnabled, m_enabled);
    DDX_Radio(dx, kIdModeA, m_mode);
    DDX_CBIndex(dx, kIdVariant, m_variant);
  }
};

// Records every message box and answers it with its default button.
class BoxRecorder {
 public:
  BoxRecorder() {
    // The responder captures this object, so the destructor must remove it before the vectors go.
    // It clears whatever responder is set, so two recorders should not be alive at the same time.
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& request) {
      texts.push_back(request.text);
      types.push_back(request.type);
      return platform::DefaultButtonResult(request.type);
    });
  }
  ~BoxRecorder() { platform::SetMessageBoxResponder(nullptr); }
  std::vector<std::string> texts;
  std::vector<unsigned> types;
};

// Makes sure the toolkit application exists before a test creates widgets, and clears the modal
// scripts afterwards so that one left over cannot answer a dialog of the next test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::TestApplication(); }
  void TearDown() override { ClearModalScripts(); }
};

}  // namespace

TEST_F(DialogTest, ControlsComeFromTheTableWithTheirStateAndScaledPlaces) {
  FormDlg dialog;
  EXPECT_EQ(dialog.TemplateId(), 501);
  EXPECT_EQ(dialog.Caption(), "Form");
  EXPECT_EQ(dialog.Items(kIdVariant), (std::vector<std::string>{"Text", "Html", "Excel"}));
  // The dialog has been created but not initialised, so the template's selection 0 still shows and
  // not the member's 2.
  EXPECT_EQ(dialog.Selection(kIdVariant), 0);
  EXPECT_EQ(dialog.ItemCount(kIdVariant), 3);
  EXPECT_EQ(dialog.ItemText(kIdVariant, 1), "Html");
  // Asking by the first button gives the whole group in template order; the button that starts the
  // next group is not part of it.
  EXPECT_EQ(dialog.RadioGroup(kIdModeA), (std::vector<int>{kIdModeA, kIdModeB, kIdModeC}));
  EXPECT_EQ(dialog.RadioGroup(kIdOther), (std::vector<int>{kIdOther}));
  // Dialog units keep the template's proportions: the OK button is as wide
  // as Cancel and lies right of the name edit.
  const QRect ok = dialog.Control(kIdOk)->geometry();
  const QRect cancel = dialog.Control(kIdCancel)->geometry();
  EXPECT_EQ(ok.width(), cancel.width());
  EXPECT_GT(ok.left(), dialog.Control(kIdName)->geometry().right());
  EXPECT_EQ(dialog.size(), dialog.DluToPixels(DluSize{200, 140}));
  // The label text fits the button (a font's average width is a quarter of a unit).
  const QFontMetrics metrics(dialog.font());
  EXPECT_GT(ok.width(), metrics.horizontalAdvance("Cancel"));
  EXPECT_GT(ok.height(), metrics.height());

  dialog.EnableControl(kIdPort, false);
  dialog.ShowControl(kIdEnabled, false);
  EXPECT_FALSE(dialog.IsControlEnabled(kIdPort));
  EXPECT_FALSE(dialog.IsControlVisible(kIdEnabled));
  // The check box was hidden just above, and a click on a hidden control is refused.
  EXPECT_FALSE(dialog.ClickButton(kIdEnabled));
  // An id without a control is no error: its text reads as empty and its selection as -1.
  EXPECT_EQ(dialog.ControlText(4242), "");
  EXPECT_EQ(dialog.Selection(4242), -1);
}

TEST_F(DialogTest, DataExchangeRoundTripsEveryKind) {
  FormDlg dialog;
  // Fills the controls from the members without a modal run.
  dialog.InitDialog();
  EXPECT_EQ(dialog.ControlText(kIdName), "start");
  EXPECT_EQ(dialog.ControlText(kIdCount), "7");
  EXPECT_EQ(dialog.ControlText(kIdPort), "25");
  EXPECT_TRUE(dialog.IsChecked(kIdEnabled));
  // A radio member holds the position within its group, counted from 0: m_mode is 1, so B is
  // checked and A is not.
  EXPECT_TRUE(dialog.IsChecked(kIdModeB));
  EXPECT_FALSE(dialog.IsChecked(kIdModeA));
  EXPECT_EQ(dialog.Selection(kIdVariant), 2);

  dialog.SetControlText(kIdName, "Grün");
  // Spaces around a number and a leading plus sign are accepted when it is read back.
  dialog.SetControlText(kIdCount, "  -42 ");
  dialog.SetControlText(kIdPort, "+110");
  dialog.SetChecked(kIdEnabled, false);
  dialog.SetChecked(kIdModeC, true);
  dialog.SetSelection(kIdVariant, 0);
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.m_name, "Grün");
  EXPECT_EQ(dialog.m_count, -42);
  EXPECT_EQ(dialog.m_port, 110u);
  EXPECT_EQ(dialog.m_enabled, 0);
  // C is the third button of its group, so it reads as 2.
  EXPECT_EQ(dialog.m_mode, 2);
  EXPECT_EQ(dialog.m_variant, 0);

  // No radio button of the group checked reads -1, and -1 unchecks them all.
  dialog.SetChecked(kIdModeC, false);
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.m_mode, -1);
  dialog.m_mode = -1;
  dialog.UpdateData(false);
  EXPECT_FALSE(dialog.IsChecked(kIdModeA) || dialog.IsChecked(kIdModeB) || dialog.IsChecked(kIdModeC));
}

TEST_F(DialogTest, EachNumberThatDoesNotReadShowsItsTextAndKeepsTheDialogOpen) {
  // One pair of inputs for the two number fields, with the message expected and the control that
  // should be left with the focus. Where `text` is null, both fields must read and OK must end the
  // dialog.
  struct Case {
    const char* count;
    const char* port;
    const char* text;  // nullptr: both read
    int failedId;
  };
  // The limits are tried from both sides: -2147483648 still fits an int and one less does not;
  // 4294967295 still fits an unsigned and one more does not. Empty text, a lone minus sign, a
  // space between digits, trailing letters and hexadecimal notation are refused too.
  const Case cases[] = {
      {"", "1", kParseIntText, kIdCount},
      {"12a", "1", kParseIntText, kIdCount},
      {"1 2", "1", kParseIntText, kIdCount},
      {"-", "1", kParseIntText, kIdCount},
      {"2147483648", "1", kParseIntText, kIdCount},
      {"-2147483649", "1", kParseIntText, kIdCount},
      {"-2147483648", "1", nullptr, 0},
      {"3", "-1", kParseUintText, kIdPort},
      {"3", "", kParseUintText, kIdPort},
      {"3", "4294967296", kParseUintText, kIdPort},
      {"3", "0x19", kParseUintText, kIdPort},
      {"3", "4294967295", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.count) + " / " + c.port);
    BoxRecorder boxes;
    FormDlg dialog;
    ScopedModalScript script(501, [&](Dialog& d) {
      d.SetControlText(kIdName, "changed");
      d.SetControlText(kIdCount, c.count);
      d.SetControlText(kIdPort, c.port);
      d.ClickButton(kIdOk);
      // Still running after OK means the exchange refused a field. The script then has to cancel,
      // which is why the failing cases expect kIdCancel.
      if (d.IsRunning()) {
        // The failed control has the focus and its text is selected.
        EXPECT_EQ(d.focusWidget(), d.Control(c.failedId));
        auto* edit = d.ControlAs<QLineEdit>(c.failedId);
        EXPECT_EQ(edit->selectedText(), edit->text());
        d.ClickButton(kIdCancel);
      }
    });
    const int result = dialog.DoModal();
    if (c.text) {
      EXPECT_EQ(result, kIdCancel);
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], c.text);
      EXPECT_EQ(boxes.types[0], platform::kMbOk | platform::kMbIconWarning);
      // Members before the failed one took their values, the failed one kept its own.
      EXPECT_EQ(dialog.m_name, "changed");
      // A failed count keeps its initial 7. The cases that fail on the port all enter 3 for the
      // count, and that was read before the port was tried.
      EXPECT_EQ(dialog.m_count, c.failedId == kIdCount ? 7 : 3);
      // The port keeps 25 in both kinds of failure: either its own text was refused or the
      // exchange stopped at the count before reaching it.
      EXPECT_EQ(dialog.m_port, 25u);
    } else {
      EXPECT_EQ(result, kIdOk);
      EXPECT_TRUE(boxes.texts.empty());
    }
  }
}

// Each way to end a dialog is tried on a fresh form, with the result it must give. The last case
// does nothing at all: a script that returns with the dialog still open ends the run as a cancel.
TEST_F(DialogTest, OkCancelEscapeAndEnterEndTheRunAsTheClassicDialogs) {
  struct Case {
    const char* name;
    std::function<void(Dialog&)> act;
    int result;
  };
  // The key goes to the name edit and not to the dialog, so the case also covers the way from a
  // focused child up to the dialog.
  auto key = [](Dialog& d, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(d.Control(kIdName), &press);
  };
  const Case cases[] = {
      {"OK", [](Dialog& d) { d.ClickButton(kIdOk); }, kIdOk},
      {"Cancel", [](Dialog& d) { d.ClickButton(kIdCancel); }, kIdCancel},
      {"Escape", [&](Dialog& d) { key(d, Qt::Key_Escape); }, kIdCancel},
      {"Enter", [&](Dialog& d) { key(d, Qt::Key_Return); }, kIdOk},
      {"close box", [](Dialog& d) { d.close(); }, kIdCancel},
      {"left open", [](Dialog&) {}, kIdCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormDlg dialog;
    ScopedModalScript script(501, [&](Dialog& d) {
      d.Control(kIdName)->setFocus();
      c.act(d);
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    // Whatever ended it, the dialog must no longer count as running once DoModal has returned.
    EXPECT_FALSE(dialog.IsRunning());
  }
}

// Two scripts are set at once and each is matched by the template id of the dialog that starts,
// not by the order in which they were set.
TEST_F(DialogTest, ScriptsRunNestedModalDialogsByTemplate) {
  std::vector<std::string> order;
  ScopedModalScript outer(501, [&](Dialog& d) {
    order.push_back("outer");
    // The click runs the inner dialog to its end before it returns, so the next entry in `order`
    // comes after the inner script's.
    d.ClickButton(kIdNested);
    order.push_back("outer after inner");
    d.ClickButton(kIdOk);
  });
  ScopedModalScript inner(502, [&](Dialog& d) {
    // The edit holds the inner dialog's own member, so the line reads "inner sees inner" and not
    // the form's "start", although both dialogs use the same control id.
    order.push_back("inner sees " + d.ControlText(kIdName));
    d.SetControlText(kIdName, "typed");
    d.ClickButton(kIdOk);
  });
  FormDlg dialog;
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner sees inner", "outer after inner"}));
  EXPECT_EQ(dialog.m_innerResult, kIdOk);
  EXPECT_EQ(dialog.m_inner, "typed");
}

// No script is set here, so the dialog and the pickers fall through to the unattended answer, and
// each must say so in one line.
TEST_F(DialogTest, UnattendedDialogsAndPickersAnswerCancelWithoutShowing) {
  std::vector<std::string> lines;
  platform::SetUnattendedSink([&](const std::string& line) { lines.push_back(line); });
  FormDlg dialog;
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(ChooseOpenFile(nullptr, "Open Configuration", "/tmp", "*.xml").has_value());
  EXPECT_FALSE(ChooseFolder(nullptr, "Folder", "/tmp").has_value());
  EXPECT_FALSE(ChooseColour(nullptr, 0x0000FF).has_value());
  // The popup menu answers 0 as well, but it writes no line.
  EXPECT_EQ(TrackPopupMenu(nullptr, {{32977, "Terminate Immediately"}}, QPoint(0, 0)), 0);
  // The sink refers to the local vector, so it is removed before that goes out of scope.
  platform::SetUnattendedSink(nullptr);
  // Four lines for five calls: the form, the file picker, the folder picker and the colour picker,
  // in that order. The menu adds none.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("Form"), std::string::npos);
  EXPECT_NE(lines[1].find("Open Configuration"), std::string::npos);
}

TEST_F(DialogTest, PickerAndMenuScriptsAnswerInsteadOfTheOperator) {
  std::vector<PickerRequest> requests;
  // Keeps every request and puts its title into the answer, so each result below can be traced to
  // the call that caused it.
  SetPickerScript([&](const PickerRequest& request) -> std::optional<std::string> {
    requests.push_back(request);
    return "/chosen/" + request.title;
  });
  EXPECT_EQ(ChooseOpenFile(nullptr, "a", "/f", "Configuration files (*.xml)"), "/chosen/a");
  EXPECT_EQ(ChooseSaveFile(nullptr, "b", "/f", "out.pdf", "*.pdf"), "/chosen/b");
  EXPECT_EQ(ChooseFolder(nullptr, "c", "/f"), "/chosen/c");
  SetPickerScript(nullptr);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, PickerRequest::Kind::OpenFile);
  EXPECT_EQ(requests[0].filter, "Configuration files (*.xml)");
  EXPECT_EQ(requests[1].fileName, "out.pdf");
  EXPECT_EQ(requests[2].kind, PickerRequest::Kind::Folder);

  // Several files come one a line; empty lines are no files.
  SetPickerScript([](const PickerRequest& request) -> std::optional<std::string> {
    EXPECT_EQ(request.kind, PickerRequest::Kind::OpenFiles);
    return "/f/a.pdf\n\n/f/b c.pdf\n";
  });
  // The blank line between the two paths is dropped, and the space inside the second name does not
  // split it.
  EXPECT_EQ(ChooseOpenFiles(nullptr, "d", "/f", "*.pdf"), (std::vector<std::string>{"/f/a.pdf", "/f/b c.pdf"}));
  // A script that answers nothing stands for cancelling, which for several files is an empty list.
  SetPickerScript([](const PickerRequest&) -> std::optional<std::string> { return std::nullopt; });
  EXPECT_TRUE(ChooseOpenFiles(nullptr, "d", "/f", "*.pdf").empty());
  SetPickerScript(nullptr);

  SetColourScript([](std::uint32_t initial) -> std::optional<std::uint32_t> { return initial ^ 0xFFFFFF; });
  // 0x0000FF with all 24 bits flipped is 0xFFFF00, so the result shows that the initial colour
  // reached the script.
  EXPECT_EQ(ChooseColour(nullptr, 0x0000FF), 0xFFFF00u);
  SetColourScript(nullptr);

  // Picks the last item, and its id 57665 must come back unchanged.
  SetPopupMenuScript([](const std::vector<MenuItem>& items) { return items.back().id; });
  EXPECT_EQ(TrackPopupMenu(nullptr, {{32772, "Open"}, {0, ""}, {57665, "Exit"}}, QPoint(0, 0)), 57665);
  SetPopupMenuScript(nullptr);

  std::vector<int> commands;
  TrayIcon tray(QIcon(), "Quorbis", {{32772, "Open"}, {0, ""}, {57665, "Exit", false}},
                [&](int id) { commands.push_back(id); });
  tray.Show();
  // True even on a desktop without a notification area, because Show sets the flag before it looks
  // for one.
  EXPECT_TRUE(tray.IsShown());
  EXPECT_TRUE(tray.Choose(32772));
  EXPECT_FALSE(tray.Choose(57665));  // disabled
  EXPECT_FALSE(tray.Choose(0));      // the separator
  tray.Hide();
  EXPECT_FALSE(tray.IsShown());
  // Only the accepted choice reached the handler; the two refused ones did not run it.
  EXPECT_EQ(commands, std::vector<int>{32772});
}

// One thread posts twenty tasks and then sends one. `order` needs no lock as long as the tasks run
// on the window thread, which is what is being checked; the flag is atomic because it would be set
// from elsewhere if that failed.
TEST_F(DialogTest, WorkPostedFromThreadsRunsOnTheWindowThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> offThread{false};
  std::thread poster([&] {
    EXPECT_FALSE(IsWindowThread());
    for (int i = 0; i < 20; ++i)
      PostToWindowThread([&, i] {
        if (!IsWindowThread()) offThread = true;
        order.push_back(i);
      });
    int sent = 0;
    // Sending blocks until the task has run, so the local `sent` may be captured by reference and
    // read on the next line. It becomes 1 on the window thread and 2 anywhere else.
    SendToWindowThread([&] { sent = IsWindowThread() ? 1 : 2; });
    EXPECT_EQ(sent, 1);
  });
  // Must come before the join: the tasks run while this thread handles events, and the poster
  // waits for its sent task, so joining first would leave both threads waiting for each other.
  EXPECT_TRUE(uitest::RunUntil([&] { return order.size() == 20; }));
  poster.join();
  EXPECT_FALSE(offThread.load());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

namespace {

// Two pages with different captions and different controls. The captions become the tab texts and
// also name the pages in the recorded events.
const DialogTemplate kPageOne{0, "General", {160, 80}, {{kIdCount, ControlKind::Edit, "", {8, 8, 60, 12}}}};
const DialogTemplate kPageTwo{0, "Security", {160, 80}, {{kIdName, ControlKind::Edit, "", {8, 8, 60, 12}}}};

// A page that writes its initialisation, activations and OK into a list shared by several pages,
// so one comparison checks the order across all of them. The list is held by reference and must
// outlive the page.
class CountPage : public PropertyPage {
 public:
  explicit CountPage(const DialogTemplate& t, std::vector<std::string>& events) : PropertyPage(t), events_(events) {}
  int m_count = 1;
  bool OnSetActive() override {
    events_.push_back(windowTitle().toStdString() + " active");
    return true;
  }
  void OnOK() override { events_.push_back(windowTitle().toStdString() + " ok"); }

 protected:
  bool OnInitDialog() override {
    // Recorded before the base call, so "init" stands ahead of anything the initialisation brings
    // about.
    events_.push_back(windowTitle().toStdString() + " init");
    return PropertyPage::OnInitDialog();
  }
  void DoDataExchange(DataExchange& dx) override {
    // The second page has no count field, so the exchange is left out there and its validation has
    // nothing to refuse.
    if (Control(kIdCount)) DDX_Text(dx, kIdCount, m_count);
  }

 private:
  std::vector<std::string>& events_;
};

}  // namespace

TEST_F(DialogTest, PropertySheetActivatesPagesOnDemandAndValidatesOnLeaving) {
  BoxRecorder boxes;
  std::vector<std::string> events;
  CountPage one(kPageOne, events), two(kPageTwo, events);
  PropertySheet sheet(601, "Settings", {.applyButton = false});
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  ScopedModalScript script(601, [&](Dialog& d) {
    // With applyButton off the button is not made at all, rather than made and disabled.
    EXPECT_EQ(d.Control(kIdApply), nullptr);
    EXPECT_FALSE(two.WasActivated());
    one.SetControlText(kIdCount, "x");
    // The script is matched by template id 601, which belongs to the sheet here, so the cast
    // holds.
    auto& s = static_cast<PropertySheet&>(d);
    EXPECT_FALSE(s.SetActivePage(1));  // the bad number keeps page one up
    EXPECT_EQ(s.GetActiveIndex(), 0);
    one.SetControlText(kIdCount, "12");
    EXPECT_TRUE(s.SetActivePage(1));
    // OK is pressed while page two is showing. Page one was validated when it was left, and both
    // pages get OnOK because both were activated.
    d.ClickButton(kIdOk);
  });
  EXPECT_EQ(sheet.DoModal(), kIdOk);
  EXPECT_EQ(one.m_count, 12);
  // One box only: the refused change reported the bad number, and neither the second attempt nor
  // OK found another.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{kParseIntText});
  // The refused change leaves no trace in the list: page one was not left, so it is not activated
  // a second time, and page two is initialised only when the change succeeds.
  EXPECT_EQ(events, (std::vector<std::string>{"General init", "General active", "Security init", "Security active",
                                              "General ok", "Security ok"}));

  // All pages activated at the start; Apply follows the modified pages.
  events.clear();
  CountPage three(kPageOne, events), four(kPageTwo, events);
  PropertySheet all(602, "All", {.applyButton = true, .activateAllPages = true, .startPage = 0});
  all.AddPage(&three);
  all.AddPage(&four);
  ScopedModalScript allScript(602, [&](Dialog& d) {
    EXPECT_FALSE(d.IsControlEnabled(kIdApply));
    // Page four is not the one showing, but activateAllPages has activated it, so its change
    // counts and enables Apply.
    four.SetModified();
    EXPECT_TRUE(d.IsControlEnabled(kIdApply));
    d.ClickButton(kIdApply);
    EXPECT_FALSE(d.IsControlEnabled(kIdApply));
    // The start page is back in front after all the pages were activated in turn, and applying did
    // not move the tab.
    EXPECT_EQ(d.ControlAs<QTabWidget>(kIdSheetTabs)->currentIndex(), 0);
    d.ClickButton(kIdCancel);
  });
  EXPECT_EQ(all.DoModal(), kIdCancel);
  // The last entry is the start page, activated once more after the round through all pages.
  // Cancel adds nothing, as this page does not record OnCancel.
  EXPECT_EQ(events, (std::vector<std::string>{"General init", "General active", "Security init", "Security active",
                                              "General active"}));
}

// Pages owned apart from the sheet go away in any order: while the sheet is
// shown, after it closed but before it is destroyed, or after it; the sheet
// never activates, validates or asks a page that is gone.
TEST_F(DialogTest, PagesDestroyedBeforeOrWhileTheSheetRunsAreNeverTouched) {
  std::vector<std::string> events;
  // The sheet and the pages are held by pointers so that the test can destroy them in the order it
  // wants.
  auto sheet = std::make_unique<PropertySheet>(603, "Pages", SheetOptions{.applyButton = true});
  auto first = std::make_unique<CountPage>(kPageOne, events);
  auto second = std::make_unique<CountPage>(kPageTwo, events);
  auto third = std::make_unique<CountPage>(kPageOne, events);
  sheet->AddPage(first.get());
  sheet->AddPage(second.get());
  sheet->AddPage(third.get());
  ScopedModalScript script(603, [&](Dialog& d) {
    auto& s = static_cast<PropertySheet&>(d);
    // Page two has to be the active one, so that destroying it below takes the branch for a lost
    // active page.
    ASSERT_TRUE(s.SetActivePage(1));
    second->SetModified();
    EXPECT_TRUE(d.IsControlEnabled(kIdApply));
    // The shown, modified page goes: its tab goes with it, Apply follows the
    // pages left, and the page the tab bar now shows is the active one.
    second.reset();
    EXPECT_EQ(s.PageCount(), 2);
    EXPECT_EQ(d.ControlAs<QTabWidget>(kIdSheetTabs)->count(), 2);
    EXPECT_FALSE(d.IsControlEnabled(kIdApply));
    EXPECT_EQ(s.GetPage(s.GetActiveIndex()), s.GetPage(d.ControlAs<QTabWidget>(kIdSheetTabs)->currentIndex()));
    // The third page moves from index 1 to 0 when the first one goes, and the sheet's active index
    // has to move with it.
    first.reset();  // a page before the active one
    EXPECT_EQ(s.PageCount(), 1);
    EXPECT_EQ(s.GetPage(s.GetActiveIndex()), third.get());
    d.ClickButton(kIdOk);
  });
  EXPECT_EQ(sheet->DoModal(), kIdOk);
  // The third page is built from the first page's template, so its OnOK is recorded under
  // "General".
  EXPECT_EQ(events.back(), "General ok");

  // Closed but not yet destroyed: the last page goes, then the sheet.
  third->SetModified();
  third.reset();
  EXPECT_EQ(sheet->PageCount(), 0);
  sheet.reset();

  // The sheet goes first: a page marked changed afterwards has no sheet to tell.
  CountPage last(kPageOne, events);
  {
    PropertySheet gone(604, "Gone", {.applyButton = true});
    gone.AddPage(&last);
    ScopedModalScript closing(604, [](Dialog& d) { d.ClickButton(kIdCancel); });
    EXPECT_EQ(gone.DoModal(), kIdCancel);
  }
  last.SetModified();
  // The sheet took the page out of the tab widget. Had it stayed a child, the tab widget would
  // have deleted an object that lives on the stack.
  EXPECT_EQ(last.parent(), nullptr);
}

namespace {

// Three controls: a left-anchored button, a right-anchored one and a pane
// that stretches between them and the bottom.
constexpr int kLeft = 11, kRight = 12, kPane = 13, kMiddle = 14, kHidden = 15;
// The places given here matter little, since the layout tests set their own pixel geometry. What
// they use is the set of controls, that kHidden starts invisible and that the dialog may be
// resized.
const DialogTemplate kLayoutTemplate{701,
                                     "Layout",
                                     {200, 100},
                                     {
                                         {kLeft, ControlKind::Button, "L", {8, 8, 50, 14}},
                                         {kRight, ControlKind::Button, "R", {142, 8, 50, 14}},
                                         {kHidden, ControlKind::Button, "H", {70, 8, 60, 14}, {.visible = false}},
                                         {kMiddle, ControlKind::Button, "M", {70, 30, 60, 14}},
                                         {kPane, ControlKind::MultiLineEdit, "", {8, 50, 184, 42}},
                                     },
                                     {.resizable = true}};

// Right and bottom lie one past the last pixel, x + width, unlike QRect::right(). A control at 10
// with width 60 gives 10 and 70.
LayoutRect RectOf(const QWidget* w) {
  const QRect g = w->geometry();
  return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

}  // namespace

TEST_F(DialogTest, LayoutRulesKeepDistancesProportionsAndSizes) {
  Dialog dialog;
  dialog.Create(kLayoutTemplate);
  dialog.setFixedSize(400, 200);
  // Start geometry in pixels, independent of the font.
  dialog.Control(kLeft)->setGeometry(10, 10, 60, 20);
  dialog.Control(kRight)->setGeometry(330, 10, 60, 20);
  dialog.Control(kHidden)->setGeometry(100, 10, 200, 20);
  dialog.Control(kMiddle)->setGeometry(150, 40, 100, 20);
  dialog.Control(kPane)->setGeometry(10, 70, 380, 120);
  // Each row names a control and then the rules for its left, top, right and bottom edge. An edge
  // rule gives a kind, the control it refers to (0 for the dialog itself) and the edge of that
  // reference. kKeepWidth and kKeepHeight take the place of a right or bottom rule and carry the
  // starting size over.
  static const LAYOUT_CONTROL_RULE rules[] = {
      {kLeft, {kLayoutOffset, 0, kEdgeLeft}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
      {kRight, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
      {kHidden, {kLayoutOffset, 0, kEdgeLeft}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
      {kMiddle,
       {kLayoutProportional, 0, kEdgeLeft},
       {kLayoutOffset, kLeft, kEdgeBottom},
       {kLayoutProportional, 0, kEdgeLeft},
       kKeepHeight},
      {kPane,
       {kLayoutOffset, 0, kEdgeLeft},
       {kLayoutOffset, kMiddle, kEdgeBottom},
       {kLayoutOffset, 0, kEdgeRight},
       {0, 0, kEdgeBottom}},
  };
  CDlgLayout layout;
  // The geometry at this moment is what distances and proportions are measured from, so the
  // controls are placed first and the dialog is resized afterwards.
  layout.Init(&dialog, nullptr, rules, std::size(rules));
  dialog.setFixedSize(800, 300);
  layout.Layout();
  EXPECT_EQ(RectOf(dialog.Control(kLeft)), (LayoutRect{10, 10, 70, 30}));
  // The right edge started at 390, 10 short of 400. At 800 it is 790, and the kept width of 60
  // puts the left edge at 730.
  EXPECT_EQ(RectOf(dialog.Control(kRight)), (LayoutRect{730, 10, 790, 30}));
  // Proportional: 150/400 and 250/400 of the new width.
  EXPECT_EQ(RectOf(dialog.Control(kMiddle)), (LayoutRect{300, 40, 500, 60}));
  // A kind outside 1 to 4 puts the edge at 0: the pane's bottom.
  EXPECT_EQ(layout.NewRect(kPane), (LayoutRect{10, 70, 790, 0}));

  // A proportional rule over a reference with no start extent divides by 1.
  static const LAYOUT_CONTROL_RULE grows[] = {
      {kLeft, {kLayoutOffset, 0, kEdgeLeft}, {kLayoutOffset, 0, kEdgeTop}, {kLayoutOffset, 0, kEdgeRight}, kKeepHeight},
      {kMiddle,
       {kLayoutProportional, kLeft, kEdgeLeft},
       {kLayoutProportional, kLeft, kEdgeTop},
       kKeepWidth,
       kKeepHeight},
  };
  // An empty reference control: its start width and height are both 0.
  dialog.Control(kLeft)->setGeometry(10, 10, 0, 0);
  dialog.Control(kMiddle)->setGeometry(30, 40, 100, 20);
  CDlgLayout flatLayout;
  flatLayout.Init(&dialog, nullptr, grows, std::size(grows));
  dialog.setFixedSize(850, 300);
  flatLayout.Layout();
  // The dialog grew from 800 to 850, so the right edge moves from 10 to 60. The kept height of 0
  // leaves the bottom at 10.
  EXPECT_EQ(flatLayout.NewRect(kLeft), (LayoutRect{10, 10, 60, 10}));
  // The middle button started 20 right of the reference's left edge. The start width of 0 counts
  // as 1 and the new width is 50, so the distance becomes 20 * 50 and the left edge 1010. The new
  // height is still 0, so the top falls on the reference's top, 10.
  EXPECT_EQ(flatLayout.NewRect(kMiddle), (LayoutRect{10 + 20 * 50, 10, 10 + 20 * 50 + 100, 30}));
}

TEST_F(DialogTest, OverlappingRowsCollapseUntilThereIsRoomAndHiddenOnesNeverDo) {
  Dialog dialog;
  dialog.Create(kLayoutTemplate);
  dialog.setFixedSize(400, 200);
  dialog.Control(kLeft)->setGeometry(10, 10, 60, 20);
  // Overlaps the middle button from the start, 260 to 320 against 250 to 310, so a hidden control
  // that took part in the check would show up in the very first case.
  dialog.Control(kHidden)->setGeometry(260, 10, 60, 20);
  dialog.Control(kRight)->setGeometry(330, 10, 60, 20);
  dialog.Control(kMiddle)->setGeometry(250, 10, 60, 20);
  static const LAYOUT_CONTROL_RULE rules[] = {
      {kLeft, {kLayoutOffset, 0, kEdgeLeft}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
      {kHidden, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
      {kRight, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
      {kMiddle, {kLayoutOffset, 0, kEdgeRight}, {kLayoutOffset, 0, kEdgeTop}, kKeepWidth, kKeepHeight},
  };
  CDlgLayout layout;
  layout.Init(&dialog, nullptr, rules, std::size(rules));
  struct Case {
    int width;
    bool rightCollapsed;
    bool middleCollapsed;
  };
  // At 150 R (80..140) meets L (10..70)? no; M (0..60) meets L. At 130 R
  // (60..120) meets L and collapses; M (-20..40) meets L. Larger again: all back.
  const Case cases[] = {{400, false, false}, {150, false, true}, {130, true, true}, {400, false, false}};
  // The same layout object runs through all widths in turn, so the last case also shows that
  // collapsed controls come back once there is room.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    dialog.setFixedSize(c.width, 200);
    layout.Layout();
    EXPECT_FALSE(layout.IsCollapsed(kHidden));
    EXPECT_EQ(layout.IsCollapsed(kRight), c.rightCollapsed);
    EXPECT_EQ(layout.IsCollapsed(kMiddle), c.middleCollapsed);
    if (c.rightCollapsed) {
      // A collapsed control is given an all-zero rectangle.
      EXPECT_EQ(RectOf(dialog.Control(kRight)), (LayoutRect{}));
    }
  }
}

TEST_F(DialogTest, SplashKeepsItsTextBandAndIgnoresClosing) {
  QImage bitmap(300, 120, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  SplashWindow splash({.bottomInset = 0, .height = 20, .sideInset = 16}, "Sending ...");
  ASSERT_TRUE(splash.Create(nullptr, bitmap));
  EXPECT_EQ(splash.size(), QSize(300, 120));
  // The insets leave 300 - 2 * 16 = 268 pixels of width, and the band takes the bottom 20 of the
  // 120 rows.
  EXPECT_EQ(splash.BandRect(), QRect(16, 100, 268, 20));
  EXPECT_FALSE(splash.close());
  EXPECT_TRUE(splash.isVisible());
  // Taken as a base because the number of paints needed to show the window is not fixed.
  const int paints = splash.PaintCount();
  splash.SetText("Initializing......");
  splash.SetText("Initializing......");
  // One more paint for two calls: the second text equals the first and is ignored.
  EXPECT_EQ(splash.PaintCount(), paints + 1);
  splash.SetText(std::string(300, 'x'));
  // 300 letters do not fit into 268 pixels, so the shown text ends in the ellipsis character.
  EXPECT_TRUE(splash.ShownText().endsWith(QChar(0x2026)));
  splash.Destroy();
  EXPECT_FALSE(splash.isVisible());

  SplashWindow none({}, "");
  // A null bitmap is refused before anything is shown, so the window stays invisible.
  EXPECT_FALSE(none.Create(nullptr, QImage()));
  EXPECT_FALSE(none.isVisible());
}
