#pragma once
// The modal "Waiting for Current Jobs to Complete" box (template 321): shown
// while a command that must stop, pause or restart the server waits for the
// running jobs. Timer 300 looks every 5 seconds, the first time 5 seconds
// after the box opened, and ends it with OK once no creation, large-file or
// small-file job is active; its one button ends it with Cancel. What Cancel
// means is the caller's. The box ends by itself, so it also runs where no
// one can see it (a server without a display still waits for its jobs).
//
// Tests script a run by template id (platform::ui::ScopedModalScript with
// CWaitDlg::kTemplateId) and drive the timer with Timers().Fire(kTimerId).

#include <memory>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/DlgLayout.h"
#include "platform/ui/WindowTimers.h"

class CWaitDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 321;
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  static constexpr int kIdFixedText = 1055;
  static constexpr int kIdMessage = 1056;
  static constexpr int kTimerId = 300;
  static constexpr int kCheckIntervalMs = 5000;

  // `message` replaces the message line (empty blanks it); `buttonText` is
  // the button's caption. Both take effect when the box is shown.
  CWaitDlg(std::string message, std::string buttonText, QWidget* parent = nullptr);
  ~CWaitDlg() override;

  [[nodiscard]] platform::ui::WindowTimers& Timers() { return *m_timers; }

 protected:
  bool OnInitDialog() override;
  void OnSize(int width, int height) override;

 private:
  void OnTimer(int id);
  void CancelWait();

  std::string m_strMessage;
  std::string m_strButton;
  std::unique_ptr<platform::ui::WindowTimers> m_timers;
  CDlgLayout m_layout;
};

// Runs the box modally; true when it ended with OK (no job active any more).
bool RunWaitDlg(const std::string& message, const std::string& buttonText, QWidget* parent);
