#include "server/ui/AboutDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QPixmap>
#include <algorithm>

#include "platform/ui/Resources.h"
#include "server/ui/ServerResources.h"

using platform::ui::ControlKind;

namespace {

const platform::ui::DialogTemplate kAboutTemplate{
    CAboutDlg::kTemplateId,
    "About Tarnwell Quorbis",
    {236, 135},
    {
        {CAboutDlg::kIdPicture, ControlKind::Picture, "", {7, 7, 222, 100}},
        {CAboutDlg::kIdOk, ControlKind::DefaultButton, "OK", {93, 114, 50, 14}},
    }};

// Margin around the picture and between it and the button, in pixels.
constexpr int kMargin = 12;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : platform::ui::Dialog(parent) {
  RegisterServerResources();
  Create(kAboutTemplate);
  setWindowIcon(platform::ui::LoadIcon(kIdiMainIcon));
  // Dialog units follow the font, the picture does not: the box takes the
  // picture's own size, the button centred below it.
  auto* picture = ControlAs<QLabel>(kIdPicture);
  auto* ok = ControlAs<QPushButton>(kIdOk);
  const QImage bitmap = platform::ui::LoadBitmap(kIdbSplash);
  if (!picture || !ok || bitmap.isNull()) return;
  // The picture without the splash's status band, which would stay empty here.
  picture->setPixmap(
      QPixmap::fromImage(bitmap.copy(0, 0, bitmap.width(), std::min(bitmap.height(), kSplashStatusBandTop))));
  const QSize image = picture->pixmap().size();
  picture->setGeometry(kMargin, kMargin, image.width(), image.height());
  const int buttonTop = kMargin + image.height() + kMargin;
  ok->move((kMargin * 2 + image.width() - ok->width()) / 2, buttonTop);
  setFixedSize(kMargin * 2 + image.width(), buttonTop + ok->height() + kMargin);
}
