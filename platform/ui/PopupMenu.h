#pragma once
// Popup menus and the tray icon: command menus given as item lists.
//
// Test hook: SetPopupMenuScript picks the item of every popup menu (return
// its id, 0 for none) without showing it. Unattended (no desktop, no script)
// a menu is not shown and nothing is chosen.

#include <QIcon>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSystemTrayIcon;
class QMenu;

namespace platform::ui {

struct MenuItem {
  int id = 0;        // command id; 0 with an empty text is a separator
  std::string text;  // UTF-8
  bool enabled = true;
};

// Shows the menu at `globalPos` and returns the chosen item's id, or 0.
int TrackPopupMenu(QWidget* owner, const std::vector<MenuItem>& items, QPoint globalPos);

using PopupMenuScript = std::function<int(const std::vector<MenuItem>& items)>;
void SetPopupMenuScript(PopupMenuScript script);

// An icon in the desktop's notification area with a tooltip and a menu; a
// chosen menu item runs `onCommand` with its id on the window thread. A
// desktop without a notification area shows nothing, and the object still
// answers as if shown.
class TrayIcon {
 public:
  TrayIcon(const QIcon& icon, std::string tooltip, std::vector<MenuItem> menu, std::function<void(int id)> onCommand);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void Show();
  void Hide();
  [[nodiscard]] bool IsShown() const { return shown_; }
  [[nodiscard]] const std::string& ToolTip() const { return tooltip_; }
  [[nodiscard]] const std::vector<MenuItem>& Menu() const { return menu_; }
  // As if the operator chose item `id` of the menu (tests); false for an id
  // not in the menu or disabled.
  bool Choose(int id);
  // A double click on the icon runs `onCommand` with this id (0: nothing).
  void SetDoubleClickCommand(int id) { doubleClick_ = id; }

 private:
  std::string tooltip_;
  std::vector<MenuItem> menu_;
  std::function<void(int)> onCommand_;
  std::unique_ptr<QMenu> qmenu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool shown_ = false;
  int doubleClick_ = 0;
};

}  // namespace platform::ui
