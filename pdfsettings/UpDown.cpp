/*
 * Puts a two-button arrow strip at the right end of a dialog's number edit. AttachUpDown shrinks
 * the edit, builds the strip and registers it; each click then reads the edit's text through the
 * dialog, steps it and writes it back, so the number lives only in the edit. BuddyFollower keeps
 * the strip enabled and shown as the edit is.
 */
#include "pdfsettings/UpDown.h"

#include <QEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <string>

#include "pdfsettings/FileHelpers.h"
#include "platform/ui/Dialog.h"

namespace pdfsettings {

namespace {

class BuddyFollower : public QObject {
 public:
  // Owned by the arrows, so the filter goes when they do.
  BuddyFollower(QWidget* arrows, QWidget* edit) : QObject(arrows), arrows_(arrows), edit_(edit) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_) {
      if (event->type() == QEvent::EnabledChange) arrows_->setEnabled(edit_->isEnabled());
      if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        arrows_->setVisible(!edit_->isHidden());
    }
    // False lets the edit still handle the event itself.
    return false;
  }

 private:
  QWidget* arrows_;
  QWidget* edit_;
};

}  // namespace

void AttachUpDown(platform::ui::Dialog& dialog, int upDownId, int editId, int lower, int upper,
                  std::function<void()> changed) {
  auto* edit = dialog.ControlAs<QLineEdit>(editId);
  if (!edit) return;
  auto* arrows = new QWidget(&dialog);
  auto* layout = new QVBoxLayout(arrows);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QRect place = edit->geometry();
  // A 24-pixel-high edit gives arrows 18 wide; one 16 high would give 12, so 14 is used.
  const int width = std::max(14, place.height() * 3 / 4);
  edit->setGeometry(place.adjusted(0, 0, -width, 0));
  // QRect::right() is the last pixel inside, hence the + 1: an edit at 100 to 159 with arrows 18
  // wide puts them at 142.
  arrows->setGeometry(place.right() - width + 1, place.top(), width, place.height());
  const auto step = [&dialog, editId, lower, upper, changed](int by) {
    if (!dialog.IsControlEnabled(editId)) return;
    // The limits stop one short of int's own, leaving room for now + by.
    const int now = std::stoi(ClampEditNumber(dialog.ControlText(editId), INT_MAX - 1, INT_MIN + 1));
    // Clamping follows the step: with a range of 1 to 10, a typed 50 becomes 10 on either arrow.
    dialog.SetControlText(editId, std::to_string(std::clamp(now + by, lower, upper)));
    if (changed) changed();
  };
  for (const auto& [arrow, by] : {std::pair{Qt::UpArrow, +1}, std::pair{Qt::DownArrow, -1}}) {
    auto* button = new QToolButton(arrows);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    QObject::connect(button, &QToolButton::clicked, arrows, [step, by = by] { step(by); });
  }
  // The arrows follow the edit's enabled state and visibility.
  arrows->setEnabled(edit->isEnabled());
  // isHidden() ignores hidden ancestors, so a dialog not yet shown doesn't hide the arrows for
  // good.
  arrows->setVisible(!edit->isHidden());
  edit->installEventFilter(new BuddyFollower(arrows, edit));
  dialog.BindControl(upDownId, arrows);
}

}  // namespace pdfsettings
