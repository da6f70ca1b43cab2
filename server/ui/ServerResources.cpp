/*
 * Draws the splash bitmap and the two icons in code, so no picture files are needed.
 * RegisterServerResources hands the drawing functions to the window layer under their resource
 * ids, and a window has to call it before it loads one of them.
 */
#include "server/ui/ServerResources.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <mutex>

#include "platform/ui/Resources.h"

namespace {

const QColor kDeep(22, 52, 96);
const QColor kLight(70, 120, 178);
const QColor kPaper(246, 244, 238);

// The layout is in fixed pixels for a 440 x 250 image, painted from back to front: background,
// header, rings, then text.
QImage DrawSplash() {
  QImage image(440, 250, QImage::Format_RGB32);
  image.fill(kPaper);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A header block; the band at the bottom stays pale for the status text.
  QLinearGradient header(0, 0, 440, 190);
  header.setColorAt(0, kDeep);
  header.setColorAt(1, kLight);
  painter.fillRect(QRect(0, 0, 440, 196), header);
  painter.setPen(QPen(QColor(255, 255, 255, 60), 10));
  painter.drawEllipse(QPoint(372, 70), 46, 46);
  painter.setPen(QPen(QColor(255, 255, 255, 40), 6));
  painter.drawEllipse(QPoint(372, 70), 70, 70);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(34);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(28, 52, 400, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarnwell Quorbis"));
  QFont subtitle(QStringLiteral("DejaVu Sans"));
  subtitle.setPixelSize(15);
  painter.setFont(subtitle);
  painter.setPen(QColor(222, 232, 245));
  painter.drawText(QRect(30, 100, 400, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Document conversion server"));
  painter.drawText(QRect(30, 124, 400, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("PDF to text, RTF, HTML, Excel and searchable PDF"));
  // A thin gold line fills the gap between the header and the status band: from row 196 up to
  // kSplashStatusBandTop, 199, it is 3 pixels high. Moving that constant changes the line's height
  // too.
  painter.fillRect(QRect(0, 196, 440, kSplashStatusBandTop - 196), QColor(196, 160, 60));
  return image;
}

// Both icons share this drawing and differ only in the colour of the ring and its handle.
QImage DrawIcon(const QColor& ring) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(kDeep);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRect(1, 1, 30, 30), 6, 6);
  painter.setPen(QPen(ring, 4));
  // Without this the ellipse would be filled with the dark brush still set from the background.
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPoint(15, 15), 8, 8);
  painter.drawLine(QPoint(19, 19), QPoint(26, 26));
  return image;
}

}  // namespace

void RegisterServerResources() {
  // The flag makes repeated calls harmless, also from several threads: the first call registers
  // and the others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ui::RegisterBitmap(kIdbSplash, DrawSplash);
    platform::ui::RegisterIcon(kIdiMainIcon, [] { return DrawIcon(Qt::white); });
    platform::ui::RegisterIcon(kIdiTrayIcon, [] { return DrawIcon(QColor(240, 200, 90)); });
  });
}
