/*
 * Shows a splash window with a picture chosen by id and a line of status text, and draws the
 * library's own picture for it. Both constructors register that picture before Create can look it
 * up; other pictures must be added with RegisterSplashBitmap first. The text lives in the object,
 * not in the window, so it can be set before Create and outlasts DestroyWindow.
 */
#include "pdfsettings/SimpleSplashWnd.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <mutex>

#include "platform/ui/Resources.h"
#include "platform/ui/SplashWindow.h"

namespace {

// Red fills the top 140 of 220 rows, leaving the pale rest for the status text.
QImage DrawLibrarySplash() {
  QImage image(400, 220, QImage::Format_RGB32);
  image.fill(QColor(250, 250, 247));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, 400, 0);
  band.setColorAt(0, QColor(150, 24, 30));
  band.setColorAt(1, QColor(206, 72, 52));
  painter.fillRect(QRect(0, 0, 400, 140), band);
  // A sheet of paper with a folded corner.
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  const QPointF sheet[] = {{300, 28}, {350, 28}, {368, 46}, {368, 112}, {300, 112}};
  painter.drawPolygon(sheet, 5);
  painter.setBrush(QColor(230, 200, 196));
  const QPointF corner[] = {{350, 28}, {368, 46}, {350, 46}};
  painter.drawPolygon(corner, 3);
  painter.setPen(QPen(QColor(150, 24, 30), 3));
  // Four lines, at y 62, 74, 86 and 98, below the fold that ends at 46.
  for (int y = 62; y <= 98; y += 12) painter.drawLine(312, y, 356, y);

  QFont title(QStringLiteral("DejaVu Sans"));
  // Sized in pixels, so the title fits its fixed rectangle at any screen resolution.
  title.setPixelSize(32);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(24, 36, 270, 42), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Brevane PDF"));
  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(14);
  painter.setFont(subtitle);
  painter.setPen(QColor(255, 228, 222));
  painter.drawText(QRect(26, 80, 270, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("PDF settings and creation"));
  return image;
}

void RegisterLibraryBitmaps() {
  static std::once_flag once;
  std::call_once(once, [] { platform::ui::RegisterBitmap(kIdbLibrarySplash, DrawLibrarySplash); });
}

platform::ui::SplashBand LibraryBand() {
  platform::ui::SplashBand band;
  band.bottomInset = 6;
  band.height = 48;
  band.sideInset = 16;
  band.colour = QColor(0, 0, 0);
  band.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
  return band;
}

}  // namespace

// The library's own id cannot be replaced: a `make` passed for it is dropped silently.
void RegisterSplashBitmap(int id, std::function<QImage()> make) {
  RegisterLibraryBitmaps();
  if (id != kIdbLibrarySplash) platform::ui::RegisterBitmap(id, std::move(make));
}

CSimpleSplashWnd::CSimpleSplashWnd() : text_(kInitialText) { RegisterLibraryBitmaps(); }

// A constructor cannot return Create's result; IsWindow tells whether it succeeded.
CSimpleSplashWnd::CSimpleSplashWnd(QWidget* parent, int bitmapId, const char* caption) : CSimpleSplashWnd() {
  Create(parent, bitmapId, caption);
}

CSimpleSplashWnd::~CSimpleSplashWnd() { DestroyWindow(); }

// False when the picture cannot be loaded or the window not created. The member is set last, so a
// failed call leaves an earlier window in place. A null caption gives an empty title.
bool CSimpleSplashWnd::Create(QWidget* parent, int bitmapId, const char* caption) {
  const QImage bitmap = platform::ui::LoadBitmap(bitmapId);
  if (bitmap.isNull()) return false;
  auto window = std::make_unique<platform::ui::SplashWindow>(LibraryBand(), text_);
  window->setWindowTitle(QString::fromUtf8(caption ? caption : ""));
  // Centred on the desktop's work area, whatever the parent.
  (void)parent;
  if (!window->Create(nullptr, bitmap)) return false;
  window_ = std::move(window);
  return true;
}

// Null counts as empty text. Unchanged text returns early and spares the window an update.
void CSimpleSplashWnd::SetStatusText(const char* text) {
  const std::string value = text ? text : "";
  if (value == text_) return;
  text_ = value;
  if (window_) window_->SetText(text_);
}

// Returns false when there is no window, so repeated calls and the destructor's call do no harm.
bool CSimpleSplashWnd::DestroyWindow() {
  if (!window_) return false;
  window_->Destroy();
  window_.reset();
  return true;
}

bool CSimpleSplashWnd::IsWindow() const { return window_ != nullptr; }

std::string CSimpleSplashWnd::StatusText() const { return text_; }
