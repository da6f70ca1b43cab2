/*
 * Builds a text item character by character, then closes it with values derived from its text.
 * Characters and font ids lie in two vectors of equal length that the methods here change
 * together. Finish takes the right edge from m_penX and never clears the m_isHidden that Reset
 * sets, so a caller must clear it beforehand for text to show. SetText leaves the values Finish
 * derived as they were.
 */
#include "engine/layout/TextLine.h"

#include "engine/settings/CellText.h"
#include "engine/settings/ConversionSettings.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {

int g_nextSerial = 0;

// The character classes of C.UTF-8, whatever locale the process runs in.
locale_t ClassLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l != static_cast<locale_t>(0) ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

}  // namespace

bool IsLetterChar(char16_t ch) {
  if (ch < 0x80) {
    // Bit 0x20 folds capitals onto small letters: 'A' 0x41 becomes 0x61, while '@' gives 0x60 and
    // '[' gives 0x7B, just outside the range.
    return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z';
  }
  return iswalpha_l(static_cast<wint_t>(ch), ClassLocale()) != 0;
}

bool IsLowerChar(char16_t ch) {
  if (ch < 0x80) {
    return ch >= 'a' && ch <= 'z';
  }
  return iswlower_l(static_cast<wint_t>(ch), ClassLocale()) != 0;
}

CTextLine::CTextLine(float left, float bottom, float right, float top, int modeFlag) {
  m_serial = ++g_nextSerial;
  Reset(left, bottom, right, top, modeFlag);
}

void CTextLine::Reset(float left, float bottom, float right, float top, int /*modeFlag*/) {
  m_text.clear();
  m_fontIds.clear();
  m_capacity = kCapacityStep;
  m_text.reserve(static_cast<size_t>(m_capacity));
  m_fontIds.reserve(static_cast<size_t>(m_capacity));
  m_left = left;
  m_bottom = bottom;
  m_right = right;
  m_penX = right;
  m_top = top;
  m_isHidden = 1;
  m_isSelected = 1;
  m_avgCharWidth = 0;
  m_lastHeight = 0;
}

void CTextLine::Free() {
  m_text = {};
  m_fontIds = {};
  m_objectName = {};
  m_hasObjectName = false;
}

void CTextLine::CopyFrom(const CTextLine& other) {
  // The assignment overwrites the links too, so they are put back after it. m_serial is copied and
  // not restored: both items then carry the same number.
  CTextLine* const next = m_next;
  CTextLine* const prev = m_prev;
  CTextLine* const link = m_link;
  *this = other;
  m_next = next;
  m_prev = prev;
  m_link = link;
}

void CTextLine::Append(char16_t ch, int fontId) {
  // Grows five characters early: at capacity 50, the append that finds 45 characters raises it to
  // 100.
  if (Length() >= m_capacity - 5) {
    m_capacity += kCapacityStep;
    m_text.reserve(static_cast<size_t>(m_capacity));
    m_fontIds.reserve(static_cast<size_t>(m_capacity));
  }
  m_text.push_back(ch);
  m_fontIds.push_back(fontId);
}

bool CTextLine::IsLeader() const {
  const size_t start = m_text.find_first_not_of(u' ');
  if (start == std::u16string::npos) {
    return false;
  }
  const char16_t c = m_text[start];
  if (c < 0x100 && (IsLetterChar(c) || (c >= '0' && c <= '9'))) {
    return false;
  }
  int count = 0;
  for (char16_t ch : m_text) {
    if (ch == c) {
      ++count;
    } else if (ch != u' ') {
      return false;
    }
  }
  // Dots pass in any number and whatever the setting, so "." and ". . ." are both leaders.
  if (c == u'.') {
    return true;
  }
  if (g_conversionSettings.bEliminateRepeatedChars == 0) {
    return false;
  }
  return c == u'*' ? count > 2 : count >= 6;
}

void CTextLine::DropRepeatedSpaces() {
  size_t out = 0;
  for (size_t k = 0; k < m_text.size(); ++k) {
    // Compacts in place: out never passes k, so no unread character is overwritten. The first
    // space of a run stays, with its own font id.
    if (m_text[k] == u' ' && out > 0 && m_text[out - 1] == u' ') {
      continue;
    }
    m_text[out] = m_text[k];
    m_fontIds[out] = m_fontIds[k];
    ++out;
  }
  m_text.resize(out);
  m_fontIds.resize(out);
  m_capacity = Length() + 10;
}

void CTextLine::Finish(bool noLeaderTest, C_PDF_ResourceManager* resourceManager) {
  m_right = m_penX;
  if (!noLeaderTest && IsLeader()) {
    m_isHidden = 1;
    m_isSelected = 0;
    m_left = m_right = m_penX = m_top = m_bottom = -100000.0f;
  }
  DropRepeatedSpaces();
  if (resourceManager != nullptr) {
    int yearWidth = 0;
    const int date = DetectDateText(Length(), m_text.c_str(), yearWidth);
    if (date > 0) {
      m_isDate = 1;
    }
    C_PDF_Document* document = resourceManager->Document();
    if (date == 3 && document != nullptr) {
      document->dateOrderHint = 3;
      document->yearWidthHint = yearWidth;
    }
  }
  m_fontId = m_fontIds.empty() ? 0 : m_fontIds.front();
  double sizeSum = 0.0;
  int lastId = -1;
  double lastSize = 0.0;
  for (size_t k = 0; k < m_text.size(); ++k) {
    // Ids 7 7 9 give 0, but 7 stays if the 9 belongs to a space.
    if (m_text[k] != u' ' && m_fontIds[k] != m_fontId) {
      m_fontId = 0;
    }
    if (resourceManager != nullptr) {
      if (m_fontIds[k] != lastId) {
        lastId = m_fontIds[k];
        const S_PDF_OutputFont* font = resourceManager->FindOutputFont(lastId);
        lastSize = font != nullptr ? font->size : 0.0;
      }
      // Spaces count in the mean and a font not found adds 0: sizes 10, 10, 10 and 12 give 10.5.
      sizeSum += lastSize;
    }
  }
  m_fontSize = m_text.empty() ? 0.0 : sizeSum / static_cast<double>(m_text.size());
  m_isNumeric = IsNumericCellText(m_text.data(), Length()) ? 1 : 0;
  if (m_isObject != 0) {
    return;
  }
  if (m_text.empty() || m_right - m_left < kPositionTolerance || m_isHidden != 0) {
    m_isHidden = 1;
    m_isSelected = 0;
  }
}

void CTextLine::SetText(std::u16string text, std::vector<int> fontIds) {
  // Surplus ids are cut and missing ones repeat the last given, or 0 if there is none: ids 4 5 for
  // four characters become 4 5 5 5.
  fontIds.resize(text.size(), fontIds.empty() ? 0 : fontIds.back());
  m_text = std::move(text);
  m_fontIds = std::move(fontIds);
  while (m_capacity < Length()) {
    m_capacity += kCapacityStep;
  }
}
