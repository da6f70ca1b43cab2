#include "server/ui/WaitDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "server/core/conversion/ConversionState.h"
#include "server/core/log/ServerState.h"

namespace {

std::mutex g_scriptMutex;
WaitDlgScript g_script;

}  // namespace

CWaitDlg::CWaitDlg(const std::string& message, const std::string& buttonText, QWidget* parent)
    : platform::ui::Dialog(parent) {
  setWindowTitle(QStringLiteral("Waiting for Current Jobs to Complete"));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  auto* fixed = new QLabel(
      QStringLiteral("Waiting until all current jobs are completed...\n (It can take several minutes)"), this);
  auto* text = new QLabel(this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->hide();
  auto* cancel = new QPushButton(this);
  cancel->setAutoDefault(false);
  BindControl(kIdFixedText, fixed);
  BindControl(kIdMessage, text);
  BindControl(kIdOk, ok);
  BindControl(kIdCancel, cancel);
  layout->addWidget(fixed);
  layout->addWidget(text);
  layout->addWidget(cancel);
  SetControlText(kIdMessage, message);
  SetControlText(kIdCancel, buttonText);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { CancelWait(); });

  m_timer = new QTimer(this);
  m_timer->setInterval(kCheckIntervalMs);
  QObject::connect(m_timer, &QTimer::timeout, this, [this] { CheckJobs(); });
  m_timer->start();
}

bool CWaitDlg::CheckJobs() {
  if (g_bCreationActive.load() || g_bLargeActive.load() || g_bSmallActive.load()) return false;
  m_timer->stop();
  accept();
  return true;
}

void CWaitDlg::CancelWait() {
  m_timer->stop();
  reject();
}

bool RunWaitDlg(const std::string& message, const std::string& buttonText, QWidget* parent) {
  CWaitDlg dialog(message, buttonText, parent);
  WaitDlgScript script;
  {
    std::lock_guard lock(g_scriptMutex);
    script = g_script;
  }
  if (script) {
    script(dialog);
    return dialog.result() == QDialog::Accepted;
  }
  return dialog.exec() == QDialog::Accepted;
}

void SetWaitDlgScript(WaitDlgScript script) {
  std::lock_guard lock(g_scriptMutex);
  g_script = std::move(script);
}
