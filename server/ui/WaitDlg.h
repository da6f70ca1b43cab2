#pragma once
// The modal "Waiting for Current Jobs to Complete" box: shown while a command
// that must stop, pause or restart the server waits for the running jobs.
// Every 5 seconds it closes itself with OK once no creation, large-file or
// small-file job is active; its one button ends it with Cancel. What Cancel
// means is the caller's.

#include <functional>
#include <string>

#include "platform/ui/Dialog.h"

class QTimer;

class CWaitDlg : public platform::ui::Dialog {
 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  static constexpr int kIdFixedText = 1055;
  static constexpr int kIdMessage = 1056;
  static constexpr int kCheckIntervalMs = 5000;

  // `message` replaces the message line (empty blanks it); `buttonText` is
  // the button's caption.
  CWaitDlg(const std::string& message, const std::string& buttonText, QWidget* parent = nullptr);

  // The 5-second check: ends the dialog with OK when no job is active.
  // True when it did.
  bool CheckJobs();
  // The button: ends the dialog with Cancel.
  void CancelWait();

 private:
  QTimer* m_timer = nullptr;
};

// Shows the wait modally; true when it ended with OK (no job active any more).
bool RunWaitDlg(const std::string& message, const std::string& buttonText, QWidget* parent);

// Tests: while set, RunWaitDlg hands the dialog to `script` instead of running
// it, and the result is what the script leaves (QDialog::Accepted for OK).
// nullptr restores the modal run.
using WaitDlgScript = std::function<void(CWaitDlg& dialog)>;
void SetWaitDlgScript(WaitDlgScript script);
