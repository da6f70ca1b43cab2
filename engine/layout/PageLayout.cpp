#include "engine/layout/PageLayout.h"

#include "engine/layout/BidiOrder.h"

#include "engine/settings/CellText.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/render/PDFDisplayList.h"
#include "engine/render/PDFResourceManager.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace {

bool IsDigitChar(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Marks the characters added in its scope as letters of the glyph added
// before them (when same is set).
struct S_SameGlyph {
  bool& flag;
  const bool saved;
  explicit S_SameGlyph(bool& f, bool same = true) : flag(f), saved(f) { flag = flag || same; }
  ~S_SameGlyph() { flag = saved; }
  S_SameGlyph(const S_SameGlyph&) = delete;
  S_SameGlyph& operator=(const S_SameGlyph&) = delete;
};

// A currency sign that follows a digit or ")" directly or after one to four spaces.
bool CurrencyAfterNumber(const std::u16string& text) {
  int spaces = 0;
  for (size_t k = text.size(); k-- > 0;) {
    if (text[k] == u' ' && spaces < 4) {
      ++spaces;
      continue;
    }
    return IsDigitOrParen(text[k]);
  }
  return false;
}

// How many of ch end the text in a row, spaces between them skipped.
int TrailingRun(const std::u16string& text, char16_t ch) {
  int count = 0;
  for (size_t k = text.size(); k-- > 0;) {
    if (text[k] == u' ') {
      continue;
    }
    if (text[k] != ch) {
      break;
    }
    ++count;
  }
  return count;
}

// The fourth leader dot (or star) in a row, spaces between them skipped:
// it starts an item of leader dots of its own.
bool ContinuesLeader(const std::u16string& text, char16_t code) {
  return (code == u'.' || code == u'*') && TrailingRun(text, code) >= 3;
}

// Whether a glyph on baseline y, height tall, lies on the item's line by
// the usual test: a point a quarter up the glyph within the line's height.
bool OnLine(const CTextLine& item, float y, float height) {
  const float probe = y - height / 4;
  return probe > item.m_top && probe < item.m_bottom;
}

// A raised or lowered letter (an index, an exponent, the middle of a logo)
// that misses that test: no taller than the line it follows, and at least a
// third of it within the line's height (a lowered index hangs below the
// baseline by up to two thirds of its size).
bool ShiftedOntoLine(const CTextLine& item, float y, float height) {
  if (!(height > 0) || height > item.m_bottom - item.m_top) {
    return false;
  }
  const float overlap = std::min(y, item.m_bottom) - std::max(y - height, item.m_top);
  return overlap >= height / 3;
}

// A character a number may start with: what a lone currency sign joins.
bool StartsNumber(char16_t code) { return IsDigitChar(code) || code == u'.' || code == u'-'; }

// One currency sign followed only by spaces.
bool IsLoneCurrency(const std::u16string& text) {
  return !text.empty() && IsCurrencyChar(text[0]) && text.find_first_not_of(u' ', 1) == std::u16string::npos;
}

}  // namespace

CPageLayout::CPageLayout() { Init(1, 1, 1, 1, 1.0, 0, nullptr); }

CPageLayout::~CPageLayout() = default;

void CPageLayout::Init(double scale, double d1, double d2, double d3, double d4, int /*modeFlag*/,
                       C_PDF_ResourceManager* resourceManager) {
  FreeLines();
  m_scale = scale;
  m_reserved = {d1, d2, d3, d4};
  m_resourceManager = resourceManager;
  m_lastFont = {};
  m_columnSlots.clear();
  m_renderer = nullptr;
  m_pageKind = 0;
  m_collected = 0;
  m_pageSelected = 0;
  m_columnGroupCount = 0;
  m_twipsPerPixel = -1.0;
}

void CPageLayout::FreeGroupSlots() { m_groupSlots.clear(); }

void CPageLayout::FreeLines() {
  FreeGroupSlots();
  FreeCells();
  m_rowList.reset();
  m_items.clear();
  m_firstItem = nullptr;
  m_firstCell = nullptr;
  m_currentItem = nullptr;
  m_leaderItem = nullptr;
  m_lastGlyphLeft = m_lastGlyphRight = 0.0f;
  m_turnedLines.clear();
  m_placed.clear();
  m_placedItem = nullptr;
}

CPairListSet* CPageLayout::GroupSlot(int group) const {
  if (group < 0 || static_cast<size_t>(group) >= m_groupSlots.size()) {
    return nullptr;
  }
  return m_groupSlots[static_cast<size_t>(group)].get();
}

CTextLine* CPageLayout::NewItem(float left, float bottom, float right, float top) {
  m_items.push_back(std::make_unique<CTextLine>(left, bottom, right, top));
  return m_items.back().get();
}

int CPageLayout::OutputFontId(const C_PDF_Font* font, float height, uint32_t colour) const {
  if (m_resourceManager == nullptr) {
    return 0;
  }
  // Sizes below 1 repeat the manager's last size: those are always asked.
  if (m_lastFont.id >= 0 && height >= 1.0f && m_lastFont.font == font && m_lastFont.height == height &&
      m_lastFont.colour == colour) {
    return m_lastFont.id;
  }
  const int id = m_resourceManager->GetOutputFontId(font, height, static_cast<int>(colour));
  m_lastFont = {font, height, colour, height >= 1.0f ? id : -1};
  return id;
}

void CPageLayout::FinishItem(CTextLine& item) {
  // Glyphs were collected in the order they lie along the line; recognised
  // letters come in reading order already.
  if (!m_recognising && item.m_isObject == 0 && HasRightToLeft(item.Text())) {
    std::u16string text = item.Text();
    std::vector<int> fontIds = item.FontIds();
    PageOrderToReadingOrder(text, fontIds);
    if (text != item.Text()) {
      item.SetText(std::move(text), std::move(fontIds));
    }
  }
  item.Finish(false, m_resourceManager);
}

void CPageLayout::AddObject(float x, float y, float width, float height, const C_PDF_XObject* object,
                            const char* objectName, uint32_t objectColour, int orientation) {
  CTextLine* item = NewItem(x, y, x + width, y - height);
  if (item->m_penX < x) {
    item->m_left = item->m_penX;
    item->m_right = item->m_penX = x;
  }
  item->m_isHidden = 0;
  item->m_isObject = 1;
  item->m_object = object;
  item->m_colour = objectColour;
  item->m_orientation = orientation;
  if (objectName != nullptr) {
    item->m_objectName = objectName;
    item->m_hasObjectName = true;
  }
  m_lastGlyphLeft = m_lastGlyphRight = 0.0f;
  if (m_currentItem == nullptr) {
    m_firstItem = item;
  } else {
    if (m_currentItem->m_isObject == 0) {
      FinishItem(*m_currentItem);
    }
    m_currentItem->m_next = item;
  }
  m_currentItem = item;
}

bool CPageLayout::StartsNewItem(const CTextLine& item, char16_t code, float x, float y, float width, float height,
                                int fontId, int noSplit) const {
  const std::u16string& text = item.Text();
  const char16_t last = text.empty() ? u'\0' : text.back();
  float gap = static_cast<float>(g_conversionSettings.DEFAULT_CONVERSION_FACTOR_DX * m_scale * 0.01);
  if (!IsDigitChar(last) && (IsLetterChar(code) || code == u'&' || code == u'"' || code == u'\'' || code == u' ')) {
    gap *= 2.8f;
  }
  const float g = gap * item.m_avgCharWidth;
  if (code == u'(' && IsDigitOrParen(last) && IsNumericCellText(std::u16string(text).data(), item.Length())) {
    return true;
  }
  if (noSplit == 0 && IsCurrencyChar(code) && CurrencyAfterNumber(text)) {
    return true;
  }
  if (ContinuesLeader(text, code)) {
    return true;
  }
  // An item of leader dots takes only more of them: what follows (the page
  // number) stands apart, rather than hidden with the dots or glued to them.
  if (&item == m_leaderItem && !IsBlankChar(code) && code != text.front()) {
    return true;
  }
  if (item.Length() == 1 && m_resourceManager != nullptr) {
    const S_PDF_OutputFont* first = m_resourceManager->FindOutputFont(item.FontIds()[0]);
    const S_PDF_OutputFont* next = m_resourceManager->FindOutputFont(fontId);
    if (first != nullptr && next != nullptr) {
      // Whole sizes; a size beyond any page counts as very large.
      auto whole = [](double size) { return std::fabs(size) < 1.0e6 ? static_cast<int>(size) : 1000000; };
      const int firstSize = whole(first->size);
      const int nextSize = whole(next->size);
      if (nextSize > 6 && 3 * nextSize < firstSize) {
        return true;
      }
    }
  }
  (void)width;
  // A drawn letter that starts inside the glyph before it (the A that TeX's
  // logo moves back over its L) goes on the word, however near the item's
  // start. Recognised letters whose boxes overlap are two readings of one
  // spot and stay apart.
  const bool insideLast = !m_recognising && x >= m_lastGlyphLeft && x < m_lastGlyphRight;
  const bool joins = x < item.m_penX + g && (x > item.m_left + 0.1f * g || insideLast) &&
                     (OnLine(item, y, height) || ShiftedOntoLine(item, y, height));
  return !joins;
}

void CPageLayout::JoinItem(CTextLine& item, char16_t code, float x, float y, float width, float height, int fontId,
                           int noSplit) {
  item.m_left = std::min(item.m_left, x);
  // A shifted letter keeps the line where it was: the rest of the line
  // still joins it, and its row stays that of the line.
  if (OnLine(item, y, height)) {
    item.m_bottom = std::max(item.m_bottom, y);
    item.m_top = std::min(item.m_top, y - height);
  }
  const bool blank = IsBlankChar(code);
  if (blank && item.Length() == 0) {
    return;
  }
  if (item.m_isHidden != 0) {
    item.Reset(x, y, x + width, y - height);
    item.m_isHidden = 0;
  }
  const float gap = static_cast<float>(g_conversionSettings.DEFAULT_CONVERSION_FACTOR_DX * m_scale * 0.01);
  // A drawn glyph brings the gap that parts words in its font (a share of
  // an em, never less than most of the font's space): kerning inside a word
  // stays below it. Recognised letters keep the measure by the average width.
  const float wordGap = m_spaceGap > 0 ? m_spaceGap : gap * item.m_avgCharWidth * 0.08f;
  // Numbers keep their digits together: a digit, a point, a comma or a
  // closing bracket goes on a number without a space; anything else at a
  // word gap after one ("1. Intro", "4 %", "3.4 \u201CQuoted\u201D") still
  // gets its space.
  const bool goesOnNumber = IsDigitChar(code) || code == u'.' || code == u',' || code == u')';
  if (noSplit == 0 && g_conversionSettings.bForceSpaces != 0 && !blank && item.Length() > 0 &&
      item.Text().back() != u' ' && x > item.m_penX + wordGap &&
      (!goesOnNumber || !IsNumericCellText(std::u16string(item.Text()).data(), item.Length()))) {
    item.Append(u' ', fontId);
  }
  item.Append(code, fontId);
  item.m_lastHeight = height;
  if (!blank) {
    const float n = static_cast<float>(item.Length());
    item.m_avgCharWidth = ((n - 1) * item.m_avgCharWidth + std::fabs(width)) / n;
    item.m_penX = std::max(item.m_penX, x + width);
    m_lastGlyphLeft = x;
    m_lastGlyphRight = x + width;
  }
}

void CPageLayout::StartItem(char16_t code, float x, float y, float width, float height, int fontId) {
  CTextLine* item = m_currentItem;
  if (item == nullptr) {
    item = NewItem(x, y, x + width, y - height);
    m_firstItem = m_currentItem = item;
  } else if (item->m_isHidden == 0) {
    if (g_conversionSettings.bKeepSeparateUSD == 0 && IsLoneCurrency(item->Text()) && StartsNumber(code)) {
      // The lone sign joins the number that follows it: the item keeps
      // the sign that was drawn and its left edge, and goes on.
      const char16_t sign = item->Text()[0];
      const int signFont = item->FontIds()[0];
      const float left = item->m_left;
      const float top = item->m_top;
      const float bottom = item->m_bottom;
      const float average = item->m_avgCharWidth;
      item->Reset(left, bottom, item->m_penX, top);
      item->m_isHidden = 0;
      item->Append(sign, signFont);
      item->m_avgCharWidth = average;
      item->m_left = std::min(left, x);
      item->m_bottom = std::max(bottom, y);
      item->m_top = std::min(top, y - height);
    } else {
      FinishItem(*item);
      CTextLine* next = NewItem(x, y, x + width, y - height);
      item->m_next = next;
      item = m_currentItem = next;
    }
  }
  const bool blank = IsBlankChar(code);
  if (!(item->Length() == 0 && blank)) {
    if (item->m_isHidden != 0) {
      item->Reset(x, y, x + width, y - height);
      item->m_isHidden = 0;
    }
    item->Append(code, fontId);
    item->m_lastHeight = height;
    const float n = static_cast<float>(item->Length());
    item->m_avgCharWidth = ((n - 1) * item->m_avgCharWidth + std::fabs(width)) / n;
  }
  item->m_penX = blank ? x : x + width;
  m_lastGlyphLeft = x;
  m_lastGlyphRight = blank ? x : x + width;
}

void CPageLayout::AddChar(char16_t code, float x, float y, float width, float height, uint32_t colour,
                          const C_PDF_Font* font, int objectFlag, const C_PDF_XObject* object, const char* objectName,
                          uint32_t objectColour, int orientation, int noSplit, int forceNewItem) {
  if (!m_sameGlyph) {
    ++m_glyph;
  }
  if (code == 0xFB01 || code == 0xFB02) {
    const float half = width / 2;
    AddChar(u'f', x, y, half, height, colour, font, objectFlag, object, objectName, objectColour, orientation, noSplit,
            forceNewItem);
    const S_SameGlyph second(m_sameGlyph);
    AddChar(code == 0xFB01 ? u'i' : u'l', x + half, y, half, height, colour, font, objectFlag, object, objectName,
            objectColour, orientation, noSplit, forceNewItem);
    return;
  }
  if (objectFlag == 1) {
    AddObject(x, y, width, height, object, objectName, objectColour, orientation);
    return;
  }
  if (m_currentItem != nullptr && m_currentItem->m_isObject != 0) {
    CTextLine* item = NewItem(x, y, x + width, y - height);
    m_currentItem->m_next = item;
    m_currentItem = item;
    StartItem(code, x, y, width, height, OutputFontId(font, height, colour));
    return;
  }
  if (code == 0x0095 || code == 0xFFFF || code == 10 || code == 13) {
    return;
  }
  CTextLine* item = m_currentItem;
  const float px = x + width / 2;
  const float py = y - height / 2;
  if (item != nullptr && !m_recognising && Overprints(code, px, py, width, height)) {
    return;  // overprinted text: the same character again where it was drawn
  }
  // Characters arrive as Unicode: 0x00D0 and 0x00D5 are the letters Eth
  // and O tilde, whatever a Mac code page would make of the same bytes.
  if (code == 0) {
    code = u' ';
  } else if (code == 0x2012 || code == 0x2013) {
    code = u'-';
  }
  const int fontId = OutputFontId(font, height, colour);
  if (forceNewItem != 1 && item != nullptr && !StartsNewItem(*item, code, x, y, width, height, fontId, noSplit)) {
    JoinItem(*item, code, x, y, width, height, fontId, noSplit);
  } else {
    const bool leader = item != nullptr && ContinuesLeader(item->Text(), code);
    StartItem(code, x, y, width, height, fontId);
    m_leaderItem = leader ? m_currentItem : nullptr;
  }
  if (!m_recognising) {
    NotePlaced(code, px, py);
  }
}

namespace {

constexpr size_t kPlacedBuckets = 64;

uint64_t PlacedKey(char16_t code, int64_t cellX, int64_t cellY) {
  return (static_cast<uint64_t>(code) << 48) ^ (static_cast<uint64_t>(cellX & 0xFFFFFF) << 24) ^
         static_cast<uint64_t>(cellY & 0xFFFFFF);
}

int64_t PlacedCell(float value) { return static_cast<int64_t>(std::floor(std::clamp(value, -1.0e7f, 1.0e7f))); }

}  // namespace

bool CPageLayout::Overprints(char16_t code, float x, float y, float width, float height) const {
  // Below this size (points) no producer draws boldness by drawing twice;
  // what repeats there is letters of small print.
  constexpr float kBoldDrawnFrom = 3.0f;
  if (m_placedItem != m_currentItem || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) ||
      !(std::fabs(height) >= kBoldDrawnFrom)) {
    return false;
  }
  // The same spot: nearer than half the glyph (the next letter of a word
  // lies a whole advance on), and within a point whatever its size.
  const float extent = width > 0.0f ? width : 0.5f * std::fabs(height);
  const float near = std::min(1.0f, 0.5f * extent);
  const int64_t cellX = PlacedCell(x);
  const int64_t cellY = PlacedCell(y);
  for (int64_t dx = -1; dx <= 1; ++dx) {
    for (int64_t dy = -1; dy <= 1; ++dy) {
      const auto [first, last] = m_placed.equal_range(PlacedKey(code, cellX + dx, cellY + dy));
      for (auto at = first; at != last; ++at) {
        const S_Placed& placed = at->second;
        if (placed.glyph != m_glyph && std::fabs(placed.x - x) <= near && std::fabs(placed.y - y) <= 1.0f) {
          return true;
        }
      }
    }
  }
  return false;
}

void CPageLayout::NotePlaced(char16_t code, float x, float y) {
  if (m_placedItem != m_currentItem) {
    // Clearing walks every bucket, and a long item leaves many: the short
    // items after it would each pay for them, so they start a fresh table.
    if (m_placed.bucket_count() > kPlacedBuckets) {
      m_placed = decltype(m_placed)();  // `= {}` would clear through the same buckets
    } else {
      m_placed.clear();
    }
    m_placedItem = m_currentItem;
  }
  if (std::isfinite(x) && std::isfinite(y)) {
    m_placed.emplace(PlacedKey(code, PlacedCell(x), PlacedCell(y)), S_Placed{x, y, m_glyph});
  }
}

namespace {

// The letters of the Latin ligature characters, read as their letters.
std::u16string_view LigatureLetters(char16_t c) {
  switch (c) {
    case 0xFB00:
      return u"ff";
    case 0xFB01:
      return u"fi";
    case 0xFB02:
      return u"fl";
    case 0xFB03:
      return u"ffi";
    case 0xFB04:
      return u"ffl";
    case 0xFB05:
    case 0xFB06:
      return u"st";
    default:
      return {};
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void CPageLayout::StraightenTurned(double dirX, double dirY, float& x, float& y) {
  const double along = x * dirX + y * dirY;
  const double across = -x * dirY + y * dirX;
  const double degrees = std::atan2(dirY, dirX) * (180.0 / 3.14159265358979323846);
  // Kept for the page's collection only; a page holds few directions.
  const auto [frame, made] = m_turnedLines.try_emplace(std::lround(degrees / 2.0), S_TurnedFrame{along, across, x, y});
  (void)made;
  x = static_cast<float>(frame->second.x + (along - frame->second.along));
  y = static_cast<float>(frame->second.y + (across - frame->second.across));
}

void CPageLayout::AddChar(const S_PDF_LayoutChar& c) {
  struct S_GapScope {
    float& gap;
    S_GapScope(float& g, double value) : gap(g) { gap = std::isfinite(value) && value > 0 ? static_cast<float>(value) : 0.0f; }
    ~S_GapScope() { gap = 0.0f; }
  } scope(m_spaceGap, c.object ? 0.0 : c.spaceGap);
  float x = static_cast<float>(c.x);
  float y = static_cast<float>(c.y);
  if (!c.object && c.dirX < 0.999 && std::isfinite(c.dirX) && std::isfinite(c.dirY)) {
    StraightenTurned(c.dirX, c.dirY, x, y);
  }
  const float width = static_cast<float>(c.width);
  const float height = static_cast<float>(c.height);
  if (c.object || c.text.size() <= 1) {
    AddChar(c.text.size() == 1 ? c.text[0] : static_cast<char16_t>(c.code), x, y, width, height, c.colour, c.font,
            c.object ? 1 : 0, c.image, c.object && !c.name.empty() ? c.name.c_str() : nullptr, c.fillColour,
            c.orientation, c.noSplit ? 1 : 0, c.forceNewItem ? 1 : 0);
    return;
  }
  // Text of several characters (a ligature's letters, a conjunct, a
  // character beyond 16 bits): the glyph's width is shared among the
  // characters, and the two halves of a surrogate pair stay one character.
  std::u16string text;
  for (const char16_t unit : c.text) {
    const std::u16string_view letters = LigatureLetters(unit);
    if (letters.empty()) {
      text.push_back(unit);
    } else {
      text.append(letters);
    }
  }
  size_t characters = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    characters += IsLowSurrogate(text[k]) && k > 0 && IsHighSurrogate(text[k - 1]) ? 0 : 1;
  }
  const float share = width / static_cast<float>(std::max<size_t>(characters, 1));
  float at = x;
  bool first = true;
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t unit = text[k];
    if (IsLowSurrogate(unit) && k > 0 && IsHighSurrogate(text[k - 1])) {
      continue;  // appended with its high half
    }
    const S_SameGlyph letter(m_sameGlyph, !first);
    AddChar(unit, at, y, share, height, c.colour, c.font, 0, nullptr, nullptr, c.fillColour, c.orientation,
            c.noSplit ? 1 : 0, first && c.forceNewItem ? 1 : 0);
    if (IsHighSurrogate(unit) && k + 1 < text.size() && IsLowSurrogate(text[k + 1]) && m_currentItem != nullptr &&
        m_currentItem->Length() > 0 && m_currentItem->Text().back() == unit) {
      m_currentItem->Append(text[k + 1], m_currentItem->FontIds().back());
    }
    at += share;
    first = false;
  }
}

void CPageLayout::FinishCollection(C_PDF_ResourceManager* manager) {
  if (m_resourceManager == nullptr) {
    m_resourceManager = manager;
    m_lastFont = {};
  }
  if (m_currentItem != nullptr && m_currentItem->m_isObject == 0) {
    FinishItem(*m_currentItem);
  }
  MarkRepeatedLines();
  m_turnedLines.clear();
  m_placed.clear();
  m_placedItem = nullptr;
  for (const std::unique_ptr<CTextLine>& item : m_items) {
    if (item != nullptr) {
      item->ReleaseSpareRoom();
    }
  }
  m_collected = 1;
}

void CPageLayout::CountItems(bool& text, bool& object) const {
  text = object = false;
  for (const CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (item->m_isHidden == 0) {
      (item->m_isObject != 0 ? object : text) = true;
    }
  }
}

namespace {

// Edges fall in cells twice the limit wide: the edges within the limit of
// one lie in its own cell and in the neighbour on the nearer side of the
// cell's middle (both neighbours close to the middle, where rounding could
// tip the balance), so a look-up probes 16 cells rather than 81.
struct S_RepeatCell {
  int64_t cell = 0;
  bool below = false;  // the cell below may hold edges within the limit
  bool above = false;  // the cell above may
};

S_RepeatCell RepeatCell(float edge, float limit) {
  const double position = static_cast<double>(edge) / (2.0 * static_cast<double>(limit));
  const double cell = std::floor(position);
  const double within = position - cell;
  constexpr double kMargin = 1.0 / 1024;
  return {static_cast<int64_t>(std::clamp(cell, -1e15, 1e15)), within < 0.5 + kMargin, within > 0.5 - kMargin};
}

struct S_RepeatKey {
  int length;
  std::array<int64_t, 4> cell;  // left, right, bottom, top
  bool operator==(const S_RepeatKey&) const = default;
};

struct S_RepeatKeyHash {
  size_t operator()(const S_RepeatKey& key) const noexcept {
    uint64_t h = static_cast<uint64_t>(key.length) * 0x9E3779B97F4A7C15ull;
    for (const int64_t c : key.cell) {
      h = (h ^ static_cast<uint64_t>(c)) * 0x100000001B3ull;
      h ^= h >> 29;
    }
    return static_cast<size_t>(h);
  }
};

}  // namespace

void CPageLayout::MarkRepeatedLines() {
  constexpr float kLimit = 3.0f * CTextLine::kPositionTolerance;
  auto near = [](float a, float b) { return std::fabs(a - b) <= kLimit; };
  auto repeats = [&near](const CTextLine& p, const CTextLine& q) {
    return near(p.m_left, q.m_left) && near(p.m_right, q.m_right) && near(p.m_bottom, q.m_bottom) &&
           near(p.m_top, q.m_top);
  };
  // An item hides every later item of its length whose four edges lie within
  // kLimit of its own, unless it was hidden itself first. Candidates come
  // from a grid over the four edges, so a page of scattered glyphs costs
  // linear time rather than one comparison per pair; items with an edge that
  // is no number repeat nothing and are left out.
  std::vector<CTextLine*> items;
  std::unordered_map<S_RepeatKey, std::vector<uint32_t>, S_RepeatKeyHash> grid;
  std::vector<S_RepeatKey> keys;
  std::vector<std::array<S_RepeatCell, 4>> sides;
  for (CTextLine* item = m_firstItem; item != nullptr; item = item->m_next) {
    if (item->m_isObject != 0 || item->m_isHidden != 0 || !std::isfinite(item->m_left) ||
        !std::isfinite(item->m_right) || !std::isfinite(item->m_bottom) || !std::isfinite(item->m_top)) {
      continue;
    }
    S_RepeatKey key{item->Length(), {}};
    const std::array<float, 4> edges = {item->m_left, item->m_right, item->m_bottom, item->m_top};
    std::array<S_RepeatCell, 4> cells;
    for (size_t axis = 0; axis < 4; ++axis) {
      cells[axis] = RepeatCell(edges[axis], kLimit);
      key.cell[axis] = cells[axis].cell;
    }
    grid[key].push_back(static_cast<uint32_t>(items.size()));
    items.push_back(item);
    keys.push_back(key);
    sides.push_back(cells);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const CTextLine& p = *items[i];
    if (p.m_isHidden != 0) {
      continue;
    }
    // The cells to probe on each axis: the edge's own and its near neighbours.
    std::array<std::array<int64_t, 3>, 4> around;
    std::array<int, 4> aroundCount{};
    for (size_t axis = 0; axis < 4; ++axis) {
      const S_RepeatCell& side = sides[i][axis];
      around[axis][aroundCount[axis]++] = side.cell;
      if (side.below) around[axis][aroundCount[axis]++] = side.cell - 1;
      if (side.above) around[axis][aroundCount[axis]++] = side.cell + 1;
    }
    S_RepeatKey probe = keys[i];
    const int probes = aroundCount[0] * aroundCount[1] * aroundCount[2] * aroundCount[3];
    for (int d = 0; d < probes; ++d) {
      int rest = d;
      for (size_t axis = 0; axis < 4; ++axis) {
        probe.cell[axis] = around[axis][static_cast<size_t>(rest % aroundCount[axis])];
        rest /= aroundCount[axis];
      }
      const auto found = grid.find(probe);
      if (found == grid.end()) {
        continue;
      }
      // Hidden entries go from the cell as they are met. Those that stay
      // repeat none of each other, so a cell keeps at most one per quarter
      // of its four sides (16), and each probe looks at a bounded number.
      std::vector<uint32_t>& cell = found->second;
      size_t kept = 0;
      for (const uint32_t j : cell) {
        CTextLine& q = *items[j];
        if (q.m_isHidden != 0) {
          continue;
        }
        if (j > i && repeats(p, q)) {
          q.m_isHidden = 1;
          continue;
        }
        cell[kept++] = j;
      }
      cell.resize(kept);
    }
  }
}

I_PDF_PageLayout* PageLayoutOf(S_PDF_DisplayList& list, C_PDF_ResourceManager* manager) {
  if (!list.layout) {
    auto layout = std::make_unique<CPageLayout>();
    layout->Init(1, 1, 1, 1, 1.0, 0, manager);
    list.layout = std::move(layout);
  }
  return list.layout.get();
}
