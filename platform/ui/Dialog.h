#pragma once
// A dialog whose controls are found by the numeric ids the system's code uses
// for them (1001 the Pause button, 1010 the status list, ...), with the small
// text helpers the code relies on.

#include <QDialog>
#include <map>
#include <string>

class QAbstractButton;

namespace platform::ui {

class Dialog : public QDialog {
 public:
  explicit Dialog(QWidget* parent = nullptr);

  // Registers `control` under `id` (replacing an earlier one); the dialog's
  // layout owns the widget itself.
  void BindControl(int id, QWidget* control);
  // nullptr when no control has that id.
  [[nodiscard]] QWidget* Control(int id) const;
  template <class T>
  [[nodiscard]] T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }

  // Text of a button, label or text pane; "" for an unknown id. UTF-8.
  void SetControlText(int id, const std::string& text);
  [[nodiscard]] std::string ControlText(int id) const;
  // Check state of a checkable button; false for an unknown id.
  void SetChecked(int id, bool checked);
  [[nodiscard]] bool IsChecked(int id) const;

 private:
  std::map<int, QWidget*> controls_;
};

}  // namespace platform::ui
