/*
 * Turns item lists into Qt menus, either as a popup that blocks until a choice is made or as the
 * context menu of a tray icon. Both are filled by the same helper, which keeps the command id in
 * the action's data, and the choice is read back from there. A popup asks the script first and
 * checks for a desktop after that. The tray icon sends menu choices, double clicks and Choose to
 * one callback.
 */
#include "platform/ui/PopupMenu.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <mutex>

#include "platform/ui/Dialog.h"

namespace platform::ui {

namespace {

std::mutex g_mutex;
PopupMenuScript g_script;

void Fill(QMenu& menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    // Both tests are needed: an item with id 0 but some text is still added as an ordinary entry.
    if (item.id == 0 && item.text.empty()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    action->setData(item.id);
    action->setEnabled(item.enabled);
  }
}

}  // namespace

int TrackPopupMenu(QWidget* owner, const std::vector<MenuItem>& items, QPoint globalPos) {
  PopupMenuScript script;
  {
    // The script is copied under the lock and called after it is released, so a script may call
    // SetPopupMenuScript without deadlocking.
    std::lock_guard lock(g_mutex);
    script = g_script;
  }
  if (script) return script(items);
  if (!HasDesktop()) return 0;
  QMenu menu(owner);
  Fill(menu, items);
  const QAction* chosen = menu.exec(globalPos);
  return chosen ? chosen->data().toInt() : 0;
}

void SetPopupMenuScript(PopupMenuScript script) {
  std::lock_guard lock(g_mutex);
  g_script = std::move(script);
}

TrayIcon::TrayIcon(const QIcon& icon, std::string tooltip, std::vector<MenuItem> menu,
                   std::function<void(int id)> onCommand)
    : tooltip_(std::move(tooltip)), menu_(std::move(menu)), onCommand_(std::move(onCommand)) {
  qmenu_ = std::make_unique<QMenu>();
  Fill(*qmenu_, menu_);
  QObject::connect(qmenu_.get(), &QMenu::triggered, qmenu_.get(), [this](QAction* action) {
    if (onCommand_) onCommand_(action->data().toInt());
  });
  // The tray icon does not own its context menu. icon_ is declared after qmenu_, so it is
  // destroyed first, while the menu it points to still exists.
  icon_ = std::make_unique<QSystemTrayIcon>(icon);
  icon_->setToolTip(QString::fromStdString(tooltip_));
  icon_->setContextMenu(qmenu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::DoubleClick && doubleClick_ && onCommand_) onCommand_(doubleClick_);
                   });
}

TrayIcon::~TrayIcon() {
  if (icon_) icon_->hide();
}

void TrayIcon::Show() {
  shown_ = true;
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

void TrayIcon::Hide() {
  shown_ = false;
  icon_->hide();
}

bool TrayIcon::Choose(int id) {
  for (const MenuItem& item : menu_) {
    // Id 0 is refused because separators carry it.
    if (item.id == id && id != 0 && item.enabled) {
      if (onCommand_) onCommand_(id);
      return true;
    }
  }
  return false;
}

}  // namespace platform::ui
