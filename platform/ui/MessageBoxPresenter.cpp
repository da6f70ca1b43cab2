/*
 * Turns a message-box request into a Qt message box and the pressed button back into a classic
 * result code. PresentMessageBox is the entry: it picks the thread, ShowOnThisThread runs the box
 * built by MakeMessageBox, and ResultOfButton translates the answer. Where no box can be shown or
 * no button was clicked, the request's default button supplies the result.
 */
#include "platform/ui/MessageBoxPresenter.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

namespace platform::ui {

namespace {

// The flags say which buttons exist; order numbers them for the default-button bits, padded with
// NoButton.
struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton order[3];
};

ButtonSet ButtonsOf(unsigned type) {
  using B = QMessageBox::StandardButton;
  switch (type & 0xF) {
    case kMbOkCancel:
      return {B::Ok | B::Cancel, {B::Ok, B::Cancel, B::NoButton}};
    case kMbAbortRetryIgnore:
      return {B::Abort | B::Retry | B::Ignore, {B::Abort, B::Retry, B::Ignore}};
    case kMbYesNoCancel:
      return {B::Yes | B::No | B::Cancel, {B::Yes, B::No, B::Cancel}};
    case kMbYesNo:
      return {B::Yes | B::No, {B::Yes, B::No, B::NoButton}};
    case kMbRetryCancel:
      return {B::Retry | B::Cancel, {B::Retry, B::Cancel, B::NoButton}};
    default:
      return {B::Ok, {B::Ok, B::NoButton, B::NoButton}};
  }
}

QMessageBox::Icon IconOf(unsigned type) {
  switch (type & 0xF0) {
    case kMbIconError:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconWarning:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowOnThisThread(const platform::MessageBoxRequest& request) {
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(request);
  box->exec();
  const auto* clicked = box->clickedButton();
  // Closing the box need not leave a clicked button.
  if (!clicked) return platform::DefaultButtonResult(request.type);
  return ResultOfButton(box->standardButton(box->clickedButton()));
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const platform::MessageBoxRequest& request) {
  const ButtonSet set = ButtonsOf(request.type);
  auto box = std::make_unique<QMessageBox>(IconOf(request.type), QString::fromStdString(request.caption),
                                           QString::fromStdString(request.text), set.buttons);
  // Bits 8 to 11 hold the default button's index: 0x100 on a Yes/No box gives 1, hence No. An
  // index of 3 or more must not reach the array, and one that lands on padding falls back to the
  // first button.
  const unsigned index = (request.type & 0xF00) >> 8;
  const QMessageBox::StandardButton wanted = index < 3 ? set.order[index] : QMessageBox::NoButton;
  box->setDefaultButton(wanted != QMessageBox::NoButton ? wanted : set.order[0]);
  // A box with Cancel closes with Cancel on Escape; a Yes/No box cannot be
  // escaped, as with the classic boxes.
  if (set.buttons & QMessageBox::Cancel) box->setEscapeButton(QMessageBox::Cancel);
  return box;
}

int ResultOfButton(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Abort:
      return kIdAbort;
    case QMessageBox::Retry:
      return kIdRetry;
    case QMessageBox::Ignore:
      return kIdIgnore;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    default:
      return kIdCancel;
  }
}

int PresentMessageBox(const platform::MessageBoxRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return platform::DefaultButtonResult(request.type);
  // A blocking queued call to the thread it is made from would deadlock, so the window thread
  // shows the box directly.
  if (QThread::currentThread() == app->thread()) return ShowOnThisThread(request);
  // Keeps a usable answer if the call below cannot be made. Capturing by reference works because
  // this thread waits until the lambda has finished.
  int result = platform::DefaultButtonResult(request.type);
  QMetaObject::invokeMethod(
      app, [&] { result = ShowOnThisThread(request); }, Qt::BlockingQueuedConnection);
  return result;
}

void InstallMessageBoxPresenter() { platform::SetMessageBoxPresenter(PresentMessageBox); }

}  // namespace platform::ui
