#pragma once
// A borderless start-up window: a bitmap at its natural size, centred in the
// work area of a screen, with one line of status text drawn in a band of it.
// It ignores requests to close (only its owner destroys it), answers every
// hit as client area (no frame to drag or size) and shows the wait cursor.
// The system's splash windows configure the band, colour and alignment.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <string>

namespace platform::ui {

struct SplashBand {
  int bottomInset = 0;  // the band's bottom edge above the client bottom
  int height = 20;      // the band's height
  int sideInset = 16;   // left and right insets
  QColor colour = QColor(0, 0, 0);
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class SplashWindow : public QWidget {
 public:
  SplashWindow(SplashBand band, std::string text);

  // Shows `bitmap` centred on the work area of the screen nearest to
  // `parent` (the primary screen without one) and paints it at once. False,
  // and no window, for a null bitmap.
  bool Create(QWidget* parent, const QImage& bitmap);

  // An unchanged text does nothing; otherwise the text is kept and, while
  // the window is visible, repainted at once.
  void SetText(const std::string& text);
  [[nodiscard]] const std::string& Text() const { return text_; }
  // How often the window was painted (tests count the repaints of SetText).
  [[nodiscard]] int PaintCount() const { return paints_; }
  // The band in client coordinates and the text as it fits there (with an
  // ellipsis at the end when shortened).
  [[nodiscard]] QRect BandRect() const;
  [[nodiscard]] QString ShownText() const;

  // Hides the window, lets pending events run and destroys the native window.
  void Destroy();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  SplashBand band_;
  std::string text_;
  QImage bitmap_;
  int paints_ = 0;
};

}  // namespace platform::ui
