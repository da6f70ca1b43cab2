#pragma once
// The server's start-up splash: the bitmap with one status line in the band
// of its bottom 20 pixels, dark red, left aligned, ending in an ellipsis when
// it does not fit. A missing bitmap makes Create fail; the start-up then goes
// on without a splash.

#include <string>

#include "platform/ui/SplashWindow.h"

class CSplashWnd : public platform::ui::SplashWindow {
 public:
  static constexpr char kInitialText[] = "Sending ...";

  CSplashWnd();
  ~CSplashWnd() override;

  bool Create(QWidget* parent, int bitmapId);
  // nullptr counts as "".
  void SetText(const char* text);
};
