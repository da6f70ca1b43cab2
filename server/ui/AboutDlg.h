#pragma once
// "About Tarnwell Quorbis" (template 100): the program's picture (bitmap 323,
// the one the start-up splash shows) over an OK button. The main window opens
// it from its "About" button.

#include "platform/ui/Dialog.h"

class CAboutDlg : public platform::ui::Dialog {
 public:
  static constexpr int kTemplateId = 100;
  static constexpr int kIdPicture = 1100;
  static constexpr int kIdOk = platform::ui::kIdOk;

  explicit CAboutDlg(QWidget* parent = nullptr);
};
