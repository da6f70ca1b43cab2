/*
 * Shows a bitmap as a start-up window and draws one line of status text over it. Create and
 * SetText paint at once instead of waiting for the event loop, since a program that is starting up
 * may not be running one.
 */
#include "platform/ui/SplashWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

namespace platform::ui {

SplashWindow::SplashWindow(SplashBand band, std::string text)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      band_(band),
      text_(std::move(text)) {
  // paintEvent covers the whole window with the bitmap, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::WaitCursor);
}

bool SplashWindow::Create(QWidget* parent, const QImage& bitmap) {
  if (bitmap.isNull()) return false;
  bitmap_ = bitmap;
  QScreen* screen = parent ? parent->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, bitmap.width(), bitmap.height());
  setFixedSize(bitmap.size());
  move(work.left() + (work.width() - bitmap.width()) / 2, work.top() + (work.height() - bitmap.height()) / 2);
  show();
  raise();
  repaint();
  QCoreApplication::processEvents();
  return true;
}

void SplashWindow::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  if (isVisible()) repaint();
}

QRect SplashWindow::BandRect() const {
  const int bottom = height() - band_.bottomInset;
  // The corner constructor of QRect includes both corners, hence the - 1. A height of 120, no
  // inset and a band of 20 give rows 100 to 119.
  return QRect(QPoint(band_.sideInset, bottom - band_.height), QPoint(width() - band_.sideInset - 1, bottom - 1));
}

QString SplashWindow::ShownText() const {
  return QFontMetrics(font()).elidedText(QString::fromStdString(text_), Qt::ElideRight, BandRect().width());
}

void SplashWindow::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), bitmap_);
  if (text_.empty()) return;
  painter.setPen(band_.colour);
  painter.drawText(BandRect(), static_cast<int>(band_.alignment) | Qt::TextSingleLine, ShownText());
}

// An ignored close event keeps the window up and makes close() return false.
void SplashWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

void SplashWindow::Destroy() {
  hide();
  // Lets the hiding take effect before the native window goes.
  QCoreApplication::processEvents();
  destroy();
}

}  // namespace platform::ui
