#pragma once
// The one message-box service. On a desktop a presenter (installed by the UI
// layer) shows a real box; unattended, the text goes to the unattended sink
// (the log) and the box's default button answers. Tests install a responder
// that scripts the answers. A server never blocks on a box no one can see.

#include <functional>
#include <string>

namespace platform {

// Button sets and results keep the classic numeric values so stored answers
// and callers that compare numbers keep working.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbAbortRetryIgnore = 0x2;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbRetryCancel = 0x5;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;
inline constexpr unsigned kMbDefButton1 = 0x000;
inline constexpr unsigned kMbDefButton2 = 0x100;
inline constexpr unsigned kMbDefButton3 = 0x200;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  unsigned type = kMbOk;  // buttons | icon | default button
};

// The button a box of `type` answers with when no one is there to press one.
int DefaultButtonResult(unsigned type);

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
using MessageBoxSink = std::function<void(const std::string& line)>;

// Shows the box (or answers it unattended) and returns the button pressed.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type = kMbOk);

// Writes `line` where unattended boxes go: for windows that were answered
// without being shown (a dialog or picker no one could see).
void WriteUnattendedLine(const std::string& line);

// Real boxes: installed by the UI layer when a desktop is there. nullptr removes it.
void SetMessageBoxPresenter(MessageBoxHandler presenter);
// Where unattended boxes are written (default: standard error).
void SetUnattendedSink(MessageBoxSink sink);
// Tests: every box goes to `responder`, which scripts the answer. nullptr removes it.
void SetMessageBoxResponder(MessageBoxHandler responder);

}  // namespace platform
