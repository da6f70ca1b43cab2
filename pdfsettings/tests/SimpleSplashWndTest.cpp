#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>

#include "pdfsettings/SimpleSplashWnd.h"
#include "platform/ui/SplashWindow.h"
#include "platform/ui/tests/UiTestSupport.h"

TEST(SimpleSplashWnd, ShowsItsBitmapWithACentredStatusLineAndStaysUntilDestroyed) {
  uitest::TestApplication();
  CSimpleSplashWnd splash;
  EXPECT_EQ(splash.StatusText(), "Initializing ...");
  ASSERT_TRUE(splash.Create(nullptr, kIdbLibrarySplash, "Brevane PDF"));
  platform::ui::SplashWindow* window = splash.Window();
  ASSERT_NE(window, nullptr);
  const QSize size = window->size();
  EXPECT_EQ(window->BandRect(), QRect(16, size.height() - 6 - 48, size.width() - 32, 48));

  // A close request leaves it on screen.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());

  // The same text twice repaints once.
  const int paints = window->PaintCount();
  splash.SetStatusText("Loading settings");
  splash.SetStatusText("Loading settings");
  EXPECT_EQ(window->PaintCount(), paints + 1);

  // An empty text paints only the bitmap; a long one ends in an ellipsis.
  splash.SetStatusText(nullptr);
  const QImage bare = window->grab().toImage();
  splash.SetStatusText("Loading settings");
  EXPECT_NE(window->grab().toImage(), bare);
  splash.SetStatusText(std::string(300, 'm').c_str());
  EXPECT_TRUE(window->ShownText().endsWith(QChar(0x2026)));

  EXPECT_TRUE(splash.DestroyWindow());
  EXPECT_FALSE(splash.IsWindow());

  // A bitmap no module has: no window, and the caller goes on.
  CSimpleSplashWnd missing(nullptr, 4711, "x");
  EXPECT_FALSE(missing.IsWindow());

  // A front-end's own bitmap.
  RegisterSplashBitmap(500, [] {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
  });
  CSimpleSplashWnd own(nullptr, 500, "own");
  ASSERT_TRUE(own.IsWindow());
  EXPECT_EQ(own.Window()->size(), QSize(120, 80));
}
