/*
 * Builds dialogs from control tables and runs them, with controls addressed by number. Create
 * makes and places the widgets and connects user actions to RunCommand, which prefers a registered
 * handler and otherwise falls back to OnOK or OnCancel. DoModal initialises the dialog once, then
 * runs its loop, with a script driving it if one is registered, or answers Cancel where no one
 * could see it. EndDialog records the result that DoModal returns. The accessors find a control by
 * id and choose by widget type; an unknown id or unsuitable type is ignored or gives an empty
 * answer.
 */
#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <mutex>

#include "platform/base/MessageBox.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Resources.h"

namespace platform::ui {

namespace {

std::mutex g_scriptMutex;
// Callers hold g_scriptMutex while they use the returned map.
std::map<int, ModalScript>& Scripts() {
  static std::map<int, ModalScript> scripts;
  return scripts;
}

// Returns a copy, so the script later runs without the lock and may itself register or clear
// scripts. An empty function means none is registered.
ModalScript ScriptFor(int templateId) {
  std::lock_guard lock(g_scriptMutex);
  const auto it = Scripts().find(templateId);
  return it == Scripts().end() ? ModalScript() : it->second;
}

// The classic dialog base units: the average width of the alphabet's letters
// and the font's height.
QSize BaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The string holds 52 letters, so dividing by 26 gives twice the average width, and adding one
  // before halving rounds it: 364 pixels give 14, then 15 / 2 = 7.
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

int Scale(int value, int base, int divisor) {
  // Rounded like the classic MulDiv, so adjoining controls keep touching.
  const long long product = static_cast<long long>(value) * base;
  // Half the divisor is added away from zero, so halves round outward on both sides: 50 units at
  // base 7 over 4 are 87.5 and become 88, and -50 units become -88.
  return static_cast<int>((product + (product >= 0 ? divisor / 2 : -divisor / 2)) / divisor);
}

}  // namespace

bool HasDesktop() {
  const QString name = QGuiApplication::platformName();
  // The name is empty while no application exists, which counts as having no desktop.
  return !name.isEmpty() && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void SetModalScript(int templateId, ModalScript script) {
  std::lock_guard lock(g_scriptMutex);
  // Passing an empty script removes the entry, so HasModalScript then answers false.
  if (script)
    Scripts()[templateId] = std::move(script);
  else
    Scripts().erase(templateId);
}

void ClearModalScripts() {
  std::lock_guard lock(g_scriptMutex);
  Scripts().clear();
}

bool HasModalScript(int templateId) {
  std::lock_guard lock(g_scriptMutex);
  return Scripts().count(templateId) != 0;
}

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

Dialog::~Dialog() = default;

QRect Dialog::DluToPixels(const DluRect& rect) const {
  const QSize base = BaseUnits(font());
  const int left = Scale(rect.x, base.width(), 4);
  const int top = Scale(rect.y, base.height(), 8);
  // Edges are scaled, not widths. At base 7, a control at 2 with width 2 spans pixels 4 to 7, just
  // where a neighbour at 4 begins; its width scaled alone would be 4 and overlap that neighbour by
  // a pixel.
  const int right = Scale(rect.x + rect.cx, base.width(), 4);
  const int bottom = Scale(rect.y + rect.cy, base.height(), 8);
  return {left, top, right - left, bottom - top};
}

QSize Dialog::DluToPixels(const DluSize& size) const {
  const QSize base = BaseUnits(font());
  return {Scale(size.cx, base.width(), 4), Scale(size.cy, base.height(), 8)};
}

// Geometry is computed from the dialog's font at this moment, so a font set afterwards does not
// move or resize the controls.
void Dialog::Create(const DialogTemplate& dialogTemplate) {
  templateId_ = dialogTemplate.id;
  noEscape_ = dialogTemplate.style.noEscape;
  setWindowTitle(QString::fromStdString(dialogTemplate.caption));
  QButtonGroup* radios = nullptr;
  for (const ControlSpec& spec : dialogTemplate.controls) {
    QWidget* control = MakeControl(spec);
    if (spec.kind == ControlKind::RadioButton) {
      // Radio buttons join the current group until one with the group flag opens another. Any
      // other control with the flag closes the group, so the next radio button starts afresh;
      // controls without it leave the group running.
      if (!radios || spec.state.group) {
        radios = new QButtonGroup(this);
        radios->setExclusive(true);
      }
      radios->addButton(static_cast<QAbstractButton*>(control));
    } else if (spec.state.group) {
      radios = nullptr;
    }
    control->setGeometry(DluToPixels(spec.rect));
    control->setEnabled(spec.state.enabled);
    control->setHidden(!spec.state.visible);
    control->setProperty("clipSiblings", spec.state.clipSiblings);
    groupStarts_[spec.id] = spec.state.group;
    // Binding comes before the calls below, because they find the control by its id.
    BindControl(spec.id, control);
    // The connected signals report user actions, so filling in items, selection and check state
    // below runs no command.
    Connect(spec.id, control);
    if (!spec.items.empty() && spec.kind != ControlKind::Picture) SetItems(spec.id, spec.items);
    // Must follow SetItems: an index beyond the current items would select nothing.
    if (spec.selection >= 0) SetSelection(spec.id, spec.selection);
    if (spec.state.checked) SetChecked(spec.id, true);
    // Controls are all children of the dialog, so a frame listed after the controls it surrounds
    // would otherwise lie on top of them and take their clicks.
    if (spec.kind == ControlKind::GroupBox) control->lower();
  }
  const QSize client = DluToPixels(dialogTemplate.size);
  resize(client);
  if (dialogTemplate.style.resizable)
    setSizeGripEnabled(true);
  else
    setFixedSize(client);
}

QWidget* Dialog::MakeControl(const ControlSpec& spec) {
  const QString caption = QString::fromStdString(spec.caption);
  switch (spec.kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(caption, this);
      // Qt makes buttons in a dialog auto-default, which lets a focused one take over Enter.
      // Turning this off leaves Enter to the template's default button.
      button->setAutoDefault(false);
      button->setDefault(spec.kind == ControlKind::DefaultButton);
      return button;
    }
    case ControlKind::PushCheck: {
      auto* button = new QPushButton(caption, this);
      button->setAutoDefault(false);
      button->setCheckable(true);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(caption, this);
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(caption, this);
      // The group decides, not the parent: a dialog may hold several groups.
      radio->setAutoExclusive(false);
      return radio;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(caption, this);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::Edit:
    case ControlKind::Password: {
      auto* edit = new QLineEdit(caption, this);
      edit->setReadOnly(spec.state.readOnly);
      if (spec.kind == ControlKind::Password) edit->setEchoMode(QLineEdit::Password);
      return edit;
    }
    case ControlKind::MultiLineEdit: {
      auto* pane = new QPlainTextEdit(caption, this);
      pane->setReadOnly(spec.state.readOnly);
      pane->setLineWrapMode(QPlainTextEdit::NoWrap);
      return pane;
    }
    case ControlKind::DropList:
    case ControlKind::ComboEdit: {
      auto* combo = new QComboBox(this);
      combo->setEditable(spec.kind == ControlKind::ComboEdit);
      if (combo->isEditable()) combo->setEditText(caption);
      return combo;
    }
    case ControlKind::ListBox:
      return new QListWidget(this);
    case ControlKind::ListView: {
      auto* view = new QTableView(this);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      view->verticalHeader()->hide();
      view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      view->horizontalHeader()->setStretchLastSection(true);
      return view;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(caption, this);
    case ControlKind::Picture: {
      auto* picture = new QLabel(this);
      if (!spec.items.empty()) {
        const QImage image = LoadBitmap(std::atoi(spec.items.front().c_str()));
        // A bitmap that does not load leaves the label blank, but the control still exists under
        // its id.
        if (!image.isNull()) picture->setPixmap(QPixmap::fromImage(image));
      }
      return picture;
    }
  }
  // Reached only for a kind outside the enumeration; Create still gets a widget it can place and
  // bind.
  return new QWidget(this);
}

void Dialog::Connect(int id, QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { RunCommand(id); });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // Unlike a change of index, this signal also comes when the user picks the item already
    // selected, and never from SetSelection.
    QObject::connect(combo, &QComboBox::activated, this, [this, id] { RunCommand(id); });
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    QObject::connect(list, &QListWidget::itemClicked, this, [this, id] { RunCommand(id); });
  }
}

// A registered handler replaces the default entirely, so one for OK must validate and end the
// dialog itself. Registering an empty function brings the default back.
void Dialog::RunCommand(int id) {
  const auto it = commands_.find(id);
  if (it != commands_.end() && it->second) {
    // A copy: the handler may replace itself.
    const std::function<void()> handler = it->second;
    handler();
  } else if (id == kIdOk) {
    OnOK();
  } else if (id == kIdCancel) {
    OnCancel();
  }
}

void Dialog::OnCommand(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }

void Dialog::BindControl(int id, QWidget* control) {
  // Binding an id again swaps the widget but keeps its first place in the order, which RadioGroup
  // depends on.
  if (!controls_.count(id)) order_.push_back(id);
  controls_[id] = control;
}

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
  else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (combo->isEditable())
      combo->setEditText(value);
    else
      combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString));
  } else if (auto* group = qobject_cast<QGroupBox*>(control))
    group->setTitle(value);
}

std::string Dialog::ControlText(int id) const {
  QWidget* control = Control(id);
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
  if (auto* pane = qobject_cast<QPlainTextEdit*>(control)) return pane->toPlainText().toStdString();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text().toStdString();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title().toStdString();
  if (auto* list = qobject_cast<QListWidget*>(control))
    return list->currentItem() ? list->currentItem()->text().toStdString() : std::string();
  return {};
}

void Dialog::SetChecked(int id, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  if (!button) return;
  // Unchecking one member of an exclusive group would be refused.
  QButtonGroup* group = button->group();
  const bool exclusive = group && group->exclusive();
  // Exclusivity is lifted for this one change, which is how DDX_Radio can leave a whole group
  // unchecked for -1.
  if (exclusive && !checked) group->setExclusive(false);
  button->setChecked(checked);
  if (exclusive && !checked) group->setExclusive(true);
}

bool Dialog::IsChecked(int id) const {
  const auto* button = qobject_cast<QAbstractButton*>(Control(id));
  return button && button->isChecked();
}

void Dialog::EnableControl(int id, bool enabled) {
  if (QWidget* control = Control(id)) control->setEnabled(enabled);
}

bool Dialog::IsControlEnabled(int id) const {
  const QWidget* control = Control(id);
  return control && control->isEnabled();
}

void Dialog::ShowControl(int id, bool visible) {
  if (QWidget* control = Control(id)) control->setHidden(!visible);
}

bool Dialog::IsControlVisible(int id) const {
  const QWidget* control = Control(id);
  // Reads the control's own hidden flag, because isVisible would be false for every control until
  // the dialog itself is shown.
  return control && !control->isHidden();
}

void Dialog::SetItems(int id, const std::vector<std::string>& items) {
  QWidget* control = Control(id);
  QStringList texts;
  for (const std::string& item : items) texts << QString::fromStdString(item);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    const QSignalBlocker quiet(combo);
    // Clearing the combo also wipes what the user typed, so it is saved here and put back last.
    const QString typed = combo->isEditable() ? combo->currentText() : QString();
    combo->clear();
    combo->addItems(texts);
    // Qt selects the first item added to an empty combo; this undoes it. It also empties the edit
    // field, hence the restoring afterwards.
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(typed);
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(texts);
  }
}

std::vector<std::string> Dialog::Items(int id) const {
  std::vector<std::string> items;
  QWidget* control = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  }
  return items;
}

void Dialog::SetSelection(int id, int index) {
  QWidget* control = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    const QSignalBlocker quiet(combo);
    // An index outside the items clears the selection instead of keeping the old one.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    const QSignalBlocker quiet(list);
    list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
  }
}

int Dialog::Selection(int id) const {
  QWidget* control = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
  if (auto* list = qobject_cast<QListWidget*>(control)) return list->currentRow();
  return -1;
}

std::string Dialog::ItemText(int id, int row, int column) const {
  QWidget* control = Control(id);
  if (auto* view = qobject_cast<QTableView*>(control)) {
    const QAbstractItemModel* model = view->model();
    // A table view has no model until its owner sets one; until then its cells read as empty and
    // ItemCount gives 0.
    if (!model) return {};
    const QModelIndex index = model->index(row, column);
    return index.isValid() ? index.data().toString().toStdString() : std::string();
  }
  if (auto* list = qobject_cast<QListWidget*>(control)) {
    // Lists and combos have column 0 only, and a row outside the list gives a null item.
    const QListWidgetItem* item = column == 0 ? list->item(row) : nullptr;
    return item ? item->text().toStdString() : std::string();
  }
  if (auto* combo = qobject_cast<QComboBox*>(control))
    return column == 0 && row >= 0 && row < combo->count() ? combo->itemText(row).toStdString() : std::string();
  return {};
}

int Dialog::ItemCount(int id) const {
  QWidget* control = Control(id);
  if (auto* view = qobject_cast<QTableView*>(control)) return view->model() ? view->model()->rowCount() : 0;
  if (auto* list = qobject_cast<QListWidget*>(control)) return list->count();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->count();
  return 0;
}

// Walks the controls in template order from firstId to the next group flag, keeping the radio
// buttons. With 1005 flagged, 1006, 1007 and then 1010 flagged, starting at 1005 gives the first
// three. An unknown id gives an empty list.
std::vector<int> Dialog::RadioGroup(int firstId) const {
  std::vector<int> group;
  bool inside = false;
  for (const int id : order_) {
    const auto start = groupStarts_.find(id);
    const bool startsGroup = start != groupStarts_.end() && start->second;
    // Tested before the flag, so the first control's own group flag does not end the walk.
    if (id == firstId) {
      inside = true;
    } else if (inside && startsGroup) {
      break;
    }
    if (inside && qobject_cast<QRadioButton*>(Control(id))) group.push_back(id);
  }
  return group;
}

bool Dialog::ClickButton(int id) {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  // Refuses what a user could not press either.
  if (!button || !button->isEnabled() || button->isHidden()) return false;
  // The command runs inside this call, so the dialog may already have ended when true is returned.
  button->click();
  return true;
}

void Dialog::FocusControl(int id) {
  QWidget* control = Control(id);
  if (!control) return;
  control->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
}

bool Dialog::InitDialog() {
  if (initialised_) return true;
  // Set before the call, so that a nested InitDialog does not start over. It is not reset, so a
  // second DoModal on the same object keeps the controls as they were.
  initialised_ = true;
  return OnInitDialog();
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  try {
    DoDataExchange(dx);
  } catch (const DataExchange::Failure&) {
    return false;
  }
  return true;
}

void Dialog::OnOK() {
  // When validation fails the dialog stays open, with the focus on the control that was refused.
  if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

void Dialog::EndDialog(int result) {
  modalResult_ = result;
  running_ = false;
  // Calls the base directly and not accept or reject, which would lead back into RunCommand.
  QDialog::done(result);
}

int Dialog::DoModal() {
  // Zero means not ended yet, both for the check after initialising and for the final return.
  modalResult_ = 0;
  InitDialog();
  // A dialog that ended while initialising (its data could not be read) is
  // not shown at all.
  if (modalResult_ != 0) return modalResult_;
  const ModalScript script = ScriptFor(templateId_);
  // A script is enough to run the dialog without a desktop. With neither, waiting for an answer
  // would block for ever, unless runsUnattended_ says the dialog can run without a user.
  if (!script && !HasDesktop() && !runsUnattended_) {
    platform::WriteUnattendedLine(Caption() + ": window not shown (unattended), answered Cancel");
    modalResult_ = kIdCancel;
    return kIdCancel;
  }
  running_ = true;
  if (script) {
    // The timer fires once exec has its loop running, so the script finds the dialog open. Using
    // the dialog as context drops the call if it is destroyed first.
    QTimer::singleShot(0, this, [this, script] {
      script(*this);
      // A script that leaves the dialog open would otherwise keep exec waiting; one that ended it
      // has already cleared running_.
      if (running_) EndDialog(kIdCancel);
    });
  }
  exec();
  running_ = false;
  // A loop that ends without a recorded result, or with EndDialog(0), counts as Cancel.
  return modalResult_ ? modalResult_ : kIdCancel;
}

void Dialog::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

std::string Dialog::Caption() const { return windowTitle().toStdString(); }

std::string Dialog::MessageCaption() {
  const QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? std::string("Quorbis") : name.toStdString();
}

void Dialog::accept() { RunCommand(kIdOk); }

// Qt comes here for Escape and for closing the window, so both run the same handler as the Cancel
// button.
void Dialog::reject() { RunCommand(kIdCancel); }

void Dialog::OnSize(int, int) {}

void Dialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Runs after the base has handled the event, and passes the client size in pixels, not dialog
  // units.
  OnSize(width(), height());
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  // Stopped before QDialog can turn the key into reject; closing the window still cancels.
  if (noEscape_ && event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace platform::ui
