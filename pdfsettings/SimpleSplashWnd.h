#pragma once
// The library's splash window for front-ends: a borderless window showing a
// bitmap at its natural size, centred on the primary screen's work area, with
// one status line (black, centred, ending in an ellipsis when too long) in a
// band 48 pixels high that ends 6 pixels above the bottom edge. It ignores
// requests to close; its owner calls DestroyWindow.
//
// Bitmaps come from the library's own resources (11097, the library's
// picture) and from those a front-end registers with RegisterSplashBitmap.

#include <QImage>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace platform::ui {
class SplashWindow;
}

inline constexpr int kIdbLibrarySplash = 11097;

class CSimpleSplashWnd {
 public:
  static constexpr char kInitialText[] = "Initializing ...";

  CSimpleSplashWnd();
  // Constructs and creates; whether the window exists is for the caller to test (IsWindow).
  CSimpleSplashWnd(QWidget* parent, int bitmapId, const char* caption);
  ~CSimpleSplashWnd();
  CSimpleSplashWnd(const CSimpleSplashWnd&) = delete;
  CSimpleSplashWnd& operator=(const CSimpleSplashWnd&) = delete;

  // True when the window exists; false (and no window) for a bitmap no
  // module registered.
  bool Create(QWidget* parent, int bitmapId, const char* caption);
  // nullptr counts as ""; an unchanged text repaints nothing.
  void SetStatusText(const char* text);
  // Hides the window, then destroys it.
  bool DestroyWindow();

  [[nodiscard]] bool IsWindow() const;
  [[nodiscard]] std::string StatusText() const;
  // The window itself, for tests and screenshots; nullptr before Create.
  [[nodiscard]] platform::ui::SplashWindow* Window() const { return window_.get(); }

 private:
  std::string text_;
  std::unique_ptr<platform::ui::SplashWindow> window_;
};

// Registers a front-end's bitmap for Create; the library's own ids stay its own.
void RegisterSplashBitmap(int id, std::function<QImage()> make);
