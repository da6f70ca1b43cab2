#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace platform::ui {

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

void Dialog::BindControl(int id, QWidget* control) { controls_[id] = control; }

QWidget* Dialog::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void Dialog::SetControlText(int id, const std::string& text) {
  const QString value = QString::fromStdString(text);
  QWidget* control = Control(id);
  if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(value);
  else if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(value);
  else if (auto* pane = qobject_cast<QPlainTextEdit*>(control))
    pane->setPlainText(value);
  else if (auto* edit = qobject_cast<QLineEdit*>(control))
    edit->setText(value);
}

std::string Dialog::ControlText(int id) const {
  QWidget* control = Control(id);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
  if (auto* pane = qobject_cast<QPlainTextEdit*>(control)) return pane->toPlainText().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
  return {};
}

void Dialog::SetChecked(int id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
}

bool Dialog::IsChecked(int id) const {
  const auto* button = qobject_cast<QAbstractButton*>(Control(id));
  return button && button->isChecked();
}

}  // namespace platform::ui
