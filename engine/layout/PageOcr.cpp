// Recognised letters as the page's text: they are collected through the same
// AddChar as drawn glyphs, split where the page's text grid finds a gutter
// above them, and then stand in for the text the drawing collected.

#include "engine/layout/PageLayout.h"
#include "engine/layout/TextGrid.h"
#include "engine/render/PDFResourceManager.h"

#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

namespace {

// Slopes within this band are straightened; a larger one is taken as a
// page meant to stand at an angle and left as recognised.
constexpr double kMinSkew = 0.001;
constexpr double kMaxSkew = 0.05;
// Characters whose size lies this near the item's mean size take its font.
constexpr double kUnifyReach = 1.1;

int GridCells(double pixels, double dpi) { return static_cast<int>(std::ceil(pixels * 72.0 / dpi)); }

}  // namespace

void CPageLayout::AddRecognisedChar(const S_OCR_Char& c, int forceNewItem) {
  const auto x = static_cast<float>(c.x);
  const auto y = static_cast<float>(c.baseline);
  const auto width = static_cast<float>(c.width);
  const auto height = static_cast<float>(c.sizePoints);
  // No drawn font stands behind a recognised letter: its output font is the
  // layout's default face at the letter's height.
  auto add = [&](char16_t code, float at, float w, int force) {
    AddChar(code, at, y, w, height, 0, nullptr, 0, nullptr, nullptr, 0, 0, 1, force);
  };
  if (c.character > 0xFFFF && c.character <= 0x10FFFF) {
    const char32_t v = c.character - 0x10000;
    add(static_cast<char16_t>(0xD800 + (v >> 10)), x, width / 2, forceNewItem);
    add(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), x + width / 2, width / 2, 0);
    return;
  }
  add(c.character > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(c.character), x, width, forceNewItem);
}

void CPageLayout::SettleRecognisedItems(double skew) {
  if (m_currentItem != nullptr && m_currentItem->m_isObject == 0) {
    FinishItem(*m_currentItem);
  }
  // Output fonts of the recognised characters by size: all share one face,
  // style and colour, so the size alone finds an item's font.
  std::map<double, int> fontBySize;
  const auto sizeOf = [this](int id) {
    const S_PDF_OutputFont* font = m_resourceManager != nullptr ? m_resourceManager->FindOutputFont(id) : nullptr;
    return font != nullptr ? font->size : 0.0;
  };
  for (const CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    for (const int id : item->FontIds()) {
      fontBySize.emplace(sizeOf(id), id);
    }
  }
  const bool straighten = std::fabs(skew) > kMinSkew && std::fabs(skew) < kMaxSkew;
  for (CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (item->m_isHidden != 0) {
      continue;
    }
    item->m_isSelected = 1;
    const double mean = std::round(item->m_fontSize);
    const auto unified = fontBySize.lower_bound(mean - 0.01);
    if (unified != fontBySize.end() && unified->first <= mean + 0.01) {
      std::vector<int> ids = item->FontIds();
      bool changed = false;
      for (int& id : ids) {
        if (id != unified->second && std::fabs(sizeOf(id) - mean) <= kUnifyReach) {
          id = unified->second;
          changed = true;
        }
      }
      if (changed) {
        item->SetText(std::u16string(item->Text()), std::move(ids));
        item->Finish(true, m_resourceManager);  // font id and size again
      }
    }
    if (straighten) {
      const auto k = static_cast<float>(skew);
      if (skew > 0) {
        item->m_top -= k * item->m_left;
        item->m_bottom -= k * item->m_right;
      } else {
        item->m_bottom -= k * item->m_left;
        item->m_top -= k * item->m_right;
      }
    }
  }
}

void CPageLayout::TakeLetters(const S_OCR_PageLetters& page, double skew) {
  const double dpi = page.dpi;
  if (!(dpi > 0)) {
    return;  // letters without a resolution have no place on the page
  }
  CTextGrid grid(GridCells(page.widthPx, dpi), GridCells(page.heightPx, dpi));
  for (const platform::ocr::Letter& letter : page.letters) {
    const S_OCR_GridRun run = OcrGridRun(letter, dpi);
    grid.MarkRun(static_cast<int>(letter.character), run.left, run.baseline, run.width, letter.heightPoints);
  }
  grid.FindGaps();

  CPageLayout recognised;
  recognised.Init(1, 1, 1, 1, 1.0, 0, m_resourceManager);
  recognised.m_recognising = true;
  for (const S_OCR_Char& c : OcrCharsInPoints(page)) {
    const bool gap = grid.HasGapAbove(static_cast<int>(c.x), static_cast<int>(c.baseline), static_cast<int>(c.character));
    recognised.AddRecognisedChar(c, gap ? 1 : 0);
  }
  recognised.SettleRecognisedItems(skew);

  // The recognised items take the place of the collected text. On a page
  // whose drawing found text beside its pictures, the pictures are no scan
  // of that text: its image items stay, in their collected order, ahead of
  // the recognised text. A page of pictures only (kind 2) is the scan
  // itself and gives way to its text entirely.
  std::vector<std::unique_ptr<CTextLine>> kept;
  if (m_pageKind != 2) {
    std::unordered_map<const CTextLine*, size_t> place;  // an image item's place in the collected order
    for (const CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
      if (item->m_isObject != 0) {
        place.emplace(item, place.size());
      }
    }
    kept.resize(place.size());
    for (std::unique_ptr<CTextLine>& owned : m_items) {
      const auto found = owned != nullptr ? place.find(owned.get()) : place.end();
      if (found != place.end()) {
        kept[found->second] = std::move(owned);
      }
    }
  }
  FreeLines();
  m_items = std::move(recognised.m_items);
  m_firstItem = recognised.m_firstItem;
  m_currentItem = recognised.m_currentItem;
  recognised.m_firstItem = recognised.m_currentItem = nullptr;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    CTextLine* object = it->get();
    if (object == nullptr) {
      continue;
    }
    object->m_prev = nullptr;
    object->m_next = m_firstItem;
    if (m_firstItem != nullptr) {
      m_firstItem->m_prev = object;
    }
    m_firstItem = object;
  }
  for (std::unique_ptr<CTextLine>& object : kept) {
    if (object != nullptr) {
      m_items.push_back(std::move(object));
    }
  }
  m_lastFont = {};
  m_skew = skew;
  m_recognised = true;
}
