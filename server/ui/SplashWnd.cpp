/*
 * Sets up the general splash window with the server's status band and pictures; the constructor
 * registers the pictures so that Create can load one by its id.
 */
#include "server/ui/SplashWnd.h"

#include "platform/ui/Resources.h"
#include "server/ui/ServerResources.h"

namespace {

platform::ui::SplashBand ServerBand() {
  platform::ui::SplashBand band;
  band.bottomInset = 0;
  // With no inset below it, the band covers rows 230 to 249 of a bitmap 250 pixels high.
  band.height = 20;
  band.sideInset = 16;
  band.colour = QColor(96, 0, 0);
  band.alignment = Qt::AlignLeft | Qt::AlignVCenter;
  return band;
}

}  // namespace

CSplashWnd::CSplashWnd() : platform::ui::SplashWindow(ServerBand(), kInitialText) { RegisterServerResources(); }

CSplashWnd::~CSplashWnd() {
  if (isVisible()) Destroy();
}

bool CSplashWnd::Create(QWidget* parent, int bitmapId) {
  return platform::ui::SplashWindow::Create(parent, platform::ui::LoadBitmap(bitmapId));
}

void CSplashWnd::SetText(const char* text) { platform::ui::SplashWindow::SetText(text ? text : ""); }
