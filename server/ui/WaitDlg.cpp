/*
 * Polls three shared job flags from a window timer and closes the box once none of them is set.
 * The constructor prepares the controls, the layout and the timer object, but the timer starts in
 * OnInitDialog, when the box is shown. Both ways out kill it before they end the dialog.
 */
#include "server/ui/WaitDlg.h"

#include <chrono>

#include "platform/ui/Resources.h"
#include "server/core/conversion/ConversionState.h"
#include "server/core/log/ServerState.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

namespace {

// The message line and the Cancel caption are placeholders; OnInitDialog replaces both.
const platform::ui::DialogTemplate kWaitTemplate{
    CWaitDlg::kTemplateId,
    "Waiting for Current Jobs to Complete",
    {210, 84},
    {
        {CWaitDlg::kIdFixedText,
         ControlKind::Label,
         "Waiting until all current jobs are completed...\n (It can take several minutes)",
         {10, 8, 190, 20}},
        {CWaitDlg::kIdMessage,
         ControlKind::Label,
         "Free Hard Disk space is less than 500 MB!\nServer will be paused.",
         {10, 34, 190, 20}},
        {CWaitDlg::kIdOk, ControlKind::Button, "OK", {80, 62, 50, 14}, {.visible = false}},
        {CWaitDlg::kIdCancel, ControlKind::DefaultButton, "Cancel", {80, 62, 50, 14}},
    },
    {.resizable = true}};

// Texts keep the width of the box; the button stays centred above the bottom.
const LAYOUT_CONTROL_RULE kWaitRules[] = {
    {CWaitDlg::kIdFixedText,
     {kLayoutOffset, 0, kEdgeLeft},
     {kLayoutOffset, 0, kEdgeTop},
     {kLayoutOffset, 0, kEdgeRight},
     kKeepHeight},
    {CWaitDlg::kIdMessage,
     {kLayoutOffset, 0, kEdgeLeft},
     {kLayoutOffset, 0, kEdgeTop},
     {kLayoutOffset, 0, kEdgeRight},
     kKeepHeight},
    {CWaitDlg::kIdCancel, {kLayoutOffset, 0, kEdgeHCenter}, {kLayoutOffset, 0, kEdgeBottom}, kKeepWidth, kKeepHeight},
};

}  // namespace

CWaitDlg::CWaitDlg(std::string message, std::string buttonText, QWidget* parent)
    : platform::ui::Dialog(parent), m_strMessage(std::move(message)), m_strButton(std::move(buttonText)) {
  // Must come before LoadIcon below, which asks for one of the registered pictures.
  RegisterServerResources();
  Create(kWaitTemplate);
  SetRunsUnattended(true);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  m_layout.Init(this, nullptr, kWaitRules, std::size(kWaitRules));
  m_timers = std::make_unique<platform::ui::WindowTimers>([this](int id) { OnTimer(id); });
}

// Drops the timers first, while the rest of the object still exists, because their callback runs
// OnTimer on it.
CWaitDlg::~CWaitDlg() { m_timers.reset(); }

bool CWaitDlg::OnInitDialog() {
  platform::ui::Dialog::OnInitDialog();
  OnCommand(kIdCancel, [this] { CancelWait(); });
  SetControlText(kIdCancel, m_strButton);
  SetControlText(kIdMessage, m_strMessage);
  m_timers->SetTimer(kTimerId, std::chrono::milliseconds(kCheckIntervalMs));
  return true;
}

void CWaitDlg::OnSize(int, int) { m_layout.Layout(); }

void CWaitDlg::OnTimer(int id) {
  if (id != kTimerId) return;
  // One set flag is enough to keep waiting; the timer goes on and looks again 5 seconds later.
  if (g_bCreationActive.load() || g_bLargeActive.load() || g_bSmallActive.load()) return;
  // Killed before EndDialog, so no later tick can end the box a second time.
  m_timers->KillTimer(kTimerId);
  EndDialog(platform::ui::kIdOk);
}

void CWaitDlg::CancelWait() {
  m_timers->KillTimer(kTimerId);
  EndDialog(platform::ui::kIdCancel);
}

// Any result other than kIdOk gives false.
bool RunWaitDlg(const std::string& message, const std::string& buttonText, QWidget* parent) {
  CWaitDlg dialog(message, buttonText, parent);
  return dialog.DoModal() == platform::ui::kIdOk;
}
