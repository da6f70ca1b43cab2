// Synthetic glyph streams for the layout tests: words fed character by
// character as the renderer would hand them over.
#pragma once

#include "engine/settings/ConversionSettings.h"
#include "engine/layout/PageLayout.h"

#include <string>
#include <vector>

namespace layouttest {

// Feeds text from x on baseline y, each character charWidth wide and the
// next one gap points after the previous one's right edge.
inline float Feed(CPageLayout& layout, const std::u16string& text, float x, float y, float charWidth = 6.0f,
                  float gap = 0.0f, bool newItem = false, float height = 10.0f) {
  bool first = true;
  for (char16_t ch : text) {
    layout.AddChar(ch, x, y, charWidth, height, 0xFF000000u, nullptr, 0, nullptr, nullptr, 0, 0, 0,
                   first && newItem ? 1 : 0);
    first = false;
    x += charWidth + gap;
  }
  return x;
}

// The texts of the items that are neither hidden nor objects, in order.
inline std::vector<std::u16string> Visible(const CPageLayout& layout) {
  std::vector<std::u16string> texts;
  for (const CTextLine* item = layout.FirstItem(); item != nullptr; item = item->m_next) {
    if (item->m_isHidden == 0 && item->m_isObject == 0) {
      texts.push_back(item->Text());
    }
  }
  return texts;
}

inline std::vector<const CTextLine*> Items(const CPageLayout& layout) {
  std::vector<const CTextLine*> items;
  for (const CTextLine* item = layout.FirstItem(); item != nullptr; item = item->m_next) {
    items.push_back(item);
  }
  return items;
}

// Restores the conversion settings a test changed.
struct SettingsGuard {
  S_PDF_ConversionSettings saved = g_conversionSettings;
  ~SettingsGuard() { g_conversionSettings = saved; }
};

}  // namespace layouttest
