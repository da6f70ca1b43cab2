#pragma once
// A dialog whose controls are found by the numeric ids the system's code uses
// for them (1 OK, 2 Cancel, 1001 the Pause button, 1010 the status list, ...).
//
// How a window of the system is written:
//
//   class CMyDlg : public platform::ui::Dialog {
//    public:
//     CMyDlg() { Create(kMyTemplate); }            // widgets from the control table
//    protected:
//     bool OnInitDialog() override {               // before the first show
//       Dialog::OnInitDialog();                    // UpdateData(false): members to controls
//       OnCommand(1003, [this] { OnBrowse(); });   // button, check, radio, combo change
//       return true;
//     }
//     void DoDataExchange(DataExchange& dx) override {
//       DDX_Text(dx, 1001, m_name);                // both directions, see DataExchange.h
//       DDX_Text(dx, 1002, m_timeout);             // int: "Please enter an integer."
//     }
//   };
//   CMyDlg dlg;  if (dlg.DoModal() == kIdOk) use(dlg.m_name);
//
// Modal runs: DoModal shows the dialog and returns kIdOk (1) or kIdCancel (2)
// or whatever EndDialog was given. The OK button (id 1) and Enter run OnOK,
// which takes the controls' values back (UpdateData(true)) and ends with kIdOk
// only when every value is valid; the Cancel button (id 2), Escape and the
// window's close box run OnCancel, which ends with kIdCancel.
//
// Test hook: SetModalScript(templateId, script) makes every DoModal of that
// template run `script` inside its modal loop, on the window thread, with the
// dialog already initialised. The script reads and sets controls by id and
// ends the run (ClickButton(1), EndDialog(...)); a button it clicks may run a
// further modal dialog whose own script then runs nested inside. A script that
// returns without ending the run cancels it, so a test never hangs.
//
// Unattended (no desktop, no script): DoModal does not show the dialog, writes
// a line to the unattended sink and returns kIdCancel: a server never waits
// on a window no one can see. A dialog that ends by itself says so with
// SetRunsUnattended(true) and then runs as on a desktop.

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ControlTable.h"

class QAbstractButton;

namespace platform::ui {

class DataExchange;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class Dialog : public QDialog {
 public:
  explicit Dialog(QWidget* parent = nullptr);
  ~Dialog() override;

  // Builds the controls of `dialogTemplate` at their scaled places, sets the
  // caption and the client size. Call once, before DoModal or show.
  void Create(const DialogTemplate& dialogTemplate);
  [[nodiscard]] int TemplateId() const { return templateId_; }

  // Dialog units to pixels with this dialog's font (see ControlTable.h).
  [[nodiscard]] QRect DluToPixels(const DluRect& rect) const;
  [[nodiscard]] QSize DluToPixels(const DluSize& size) const;

  // Registers `control` under `id` (replacing an earlier one), for windows
  // that build some controls themselves; Create registers its own.
  void BindControl(int id, QWidget* control);
  // nullptr when no control has that id.
  [[nodiscard]] QWidget* Control(int id) const;
  template <class T>
  [[nodiscard]] T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  // Ids in the order of the control table (then bound order).
  [[nodiscard]] const std::vector<int>& ControlIds() const { return order_; }

  // --- Control state by id (UTF-8 texts; unknown ids are ignored, read as "", false or -1).
  // Text of a button, label, edit, text pane or combo box.
  void SetControlText(int id, const std::string& text);
  [[nodiscard]] std::string ControlText(int id) const;
  // Check state of a check box, push-check or radio button.
  void SetChecked(int id, bool checked);
  [[nodiscard]] bool IsChecked(int id) const;
  void EnableControl(int id, bool enabled);
  [[nodiscard]] bool IsControlEnabled(int id) const;
  // Shown or hidden within the dialog (also while the dialog itself is not shown).
  void ShowControl(int id, bool visible);
  [[nodiscard]] bool IsControlVisible(int id) const;
  // Items and selection of a combo box or list box.
  void SetItems(int id, const std::vector<std::string>& items);
  [[nodiscard]] std::vector<std::string> Items(int id) const;
  void SetSelection(int id, int index);
  [[nodiscard]] int Selection(int id) const;
  // A list view's (or list box's, column 0) cell text and row count, as shown.
  [[nodiscard]] std::string ItemText(int id, int row, int column = 0) const;
  [[nodiscard]] int ItemCount(int id) const;
  // The radio buttons of the group that starts at `firstId`, in table order:
  // `firstId` and the radio buttons after it up to the next control that
  // starts a group.
  [[nodiscard]] std::vector<int> RadioGroup(int firstId) const;
  // Presses a button as a user would (nothing for a disabled or hidden one).
  // True when it was pressed.
  bool ClickButton(int id);
  // Gives the keyboard focus to a control.
  void FocusControl(int id);

  // --- Commands: `handler` runs when the control is used: a button clicked, a
  // check box or radio button toggled by the user, a combo or list selection
  // changed. One handler per id; a later call replaces it. OK (1) and Cancel
  // (2) run OnOK and OnCancel unless given a handler.
  void OnCommand(int id, std::function<void()> handler);

  // --- Modal runs.
  int DoModal();
  // Ends the modal run (or hides a modeless dialog) with `result`.
  void EndDialog(int result);
  // The value the last run ended with; 0 while none ended.
  [[nodiscard]] int ModalResult() const { return modalResult_; }
  [[nodiscard]] bool IsRunning() const { return running_; }
  // A dialog that ends by itself (a timer closes it) runs its modal loop
  // also where no one can see it, instead of answering Cancel at once.
  void SetRunsUnattended(bool runs) { runsUnattended_ = runs; }

  // Members to controls (false) or controls to members (true) through
  // DoDataExchange. False when a value failed to validate: its message was
  // shown and the focus is on the control.
  bool UpdateData(bool saveAndValidate = true);

  // The window's caption text (UTF-8).
  void SetCaption(const std::string& caption);
  [[nodiscard]] std::string Caption() const;

  // The caption of the data-exchange message boxes: the application's name.
  [[nodiscard]] static std::string MessageCaption();

  // Runs OnInitDialog once; DoModal and the property sheets call it. Windows
  // shown modeless call it before show().
  bool InitDialog();

 protected:
  // Runs before the first show. The default exchanges members into the
  // controls. The result is kept for compatibility and otherwise ignored.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  virtual void OnOK();
  virtual void OnCancel();
  // After every change of the client size (the layout rules run here).
  virtual void OnSize(int width, int height);

  // The toolkit's entry points lead to OnOK and OnCancel.
  void accept() override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* MakeControl(const ControlSpec& spec);
  void Connect(int id, QWidget* control);
  void RunCommand(int id);

  std::map<int, QWidget*> controls_;
  std::vector<int> order_;
  std::map<int, bool> groupStarts_;
  std::map<int, std::function<void()>> commands_;
  int templateId_ = 0;
  bool noEscape_ = false;
  bool runsUnattended_ = false;
  bool initialised_ = false;
  bool running_ = false;
  int modalResult_ = 0;
};

// --- Test hook (see the top of this file).
using ModalScript = std::function<void(Dialog& dialog)>;
// Installs `script` for every modal run of template `templateId`; nullptr removes it.
void SetModalScript(int templateId, ModalScript script);
// Removes every script.
void ClearModalScripts();
// True when a script is installed for `templateId`.
[[nodiscard]] bool HasModalScript(int templateId);

// A script for one scope.
class ScopedModalScript {
 public:
  ScopedModalScript(int templateId, ModalScript script) : templateId_(templateId) {
    SetModalScript(templateId, std::move(script));
  }
  ~ScopedModalScript() { SetModalScript(templateId_, nullptr); }
  ScopedModalScript(const ScopedModalScript&) = delete;
  ScopedModalScript& operator=(const ScopedModalScript&) = delete;

 private:
  int templateId_;
};

// True when windows can be seen (a desktop platform, not offscreen or minimal).
[[nodiscard]] bool HasDesktop();

}  // namespace platform::ui
