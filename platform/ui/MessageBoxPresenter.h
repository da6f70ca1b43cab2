#pragma once
// Real message boxes for a desktop: the presenter the application installs
// into the message-box service when windows can be seen.

#include <QMessageBox>
#include <memory>

#include "platform/base/MessageBox.h"

namespace platform::ui {

// The box for `request`: its buttons, default button, icon, text and caption
// as the classic type bits say. Made on the window thread.
std::unique_ptr<QMessageBox> MakeMessageBox(const platform::MessageBoxRequest& request);
// The classic result (kIdOk, kIdYes, ...) of a pressed button.
int ResultOfButton(QMessageBox::StandardButton button);

// Shows the box modally and returns the button pressed. From another thread
// it waits until the window thread has shown and closed the box, so the
// window thread must never wait for a thread that may ask for a box.
int PresentMessageBox(const platform::MessageBoxRequest& request);
// platform::SetMessageBoxPresenter(PresentMessageBox).
void InstallMessageBoxPresenter();

}  // namespace platform::ui
