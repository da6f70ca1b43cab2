#include "engine/reader/filters/FaxLineDecoder.h"

#include <algorithm>
#include <cstring>

#include "engine/reader/filters/FaxCodes.h"

namespace {

// A valid row has at most columns + 1 changes and three closing entries
// follow them; damaged data that piles up empty runs stops at this bound.
constexpr int kSpare = 8;

// Sets bits [from, to) of a row to 1.
void SetBits(std::uint8_t* row, int from, int to) {
  if (from >= to) return;
  const int first = from >> 3;
  const int last = (to - 1) >> 3;
  const auto headMask = static_cast<std::uint8_t>(0xFFu >> (from & 7));
  const auto tailMask = static_cast<std::uint8_t>(0xFFu << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= static_cast<std::uint8_t>(headMask & tailMask);
    return;
  }
  row[first] |= headMask;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, static_cast<std::size_t>(last - first - 1));
  row[last] |= tailMask;
}

}  // namespace

C_PDF_FaxLineDecoder::C_PDF_FaxLineDecoder(int columns)
    : m_columns(columns),
      m_ref(static_cast<std::size_t>(columns + kSpare), columns),
      m_cur(static_cast<std::size_t>(columns + kSpare), columns) {}

void C_PDF_FaxLineDecoder::Reset() {
  std::fill(m_ref.begin(), m_ref.end(), m_columns);
  std::fill(m_cur.begin(), m_cur.end(), m_columns);
  m_count = 0;
}

void C_PDF_FaxLineDecoder::StartRow() { m_count = 0; }

bool C_PDF_FaxLineDecoder::AddChange(int x) {
  const int previous = m_count == 0 ? 0 : m_cur[static_cast<std::size_t>(m_count - 1)];
  if (x < previous) return false;
  // Room stays for the three closing entries the next row's search relies on.
  if (m_count + 4 >= static_cast<int>(m_cur.size())) return false;
  m_cur[static_cast<std::size_t>(m_count++)] = std::min(x, m_columns);
  return true;
}

void C_PDF_FaxLineDecoder::FinishRow() {
  for (int i = m_count; i < m_count + 3; ++i) m_cur[static_cast<std::size_t>(i)] = m_columns;
}

E_PDF_FaxRow C_PDF_FaxLineDecoder::Decode2D(C_PDF_FaxBitReader& bits) {
  StartRow();
  int a0 = -1;        // before the first pixel
  std::size_t b = 0;  // first reference change right of a0
  E_PDF_FaxRow result = E_PDF_FaxRow::Complete;
  while (a0 < m_columns) {
    while (m_ref[b] <= a0) ++b;
    // b1: the first reference change right of a0 that goes to the other colour than a0's.
    const std::size_t b1 = (b & 1u) == (static_cast<std::size_t>(m_count) & 1u) ? b : b + 1;
    const int b1x = m_ref[b1];
    const int b2x = m_ref[b1 + 1];
    const S_PDF_FaxModeCode code = PDF_ReadFaxMode(bits);
    if (bits.Overrun()) {
      result = E_PDF_FaxRow::OutOfData;
      break;
    }
    if (code.mode == E_PDF_FaxMode::Pass) {
      a0 = b2x;
    } else if (code.mode == E_PDF_FaxMode::Vertical) {
      const int a1 = b1x + code.offset;
      if (a1 < std::max(a0, 0) || !AddChange(a1)) {
        result = E_PDF_FaxRow::BadCode;
        break;
      }
      a0 = std::min(a1, m_columns);
    } else if (code.mode == E_PDF_FaxMode::Horizontal) {
      const bool black = (m_count & 1) != 0;
      const int run1 = PDF_ReadFaxRun(bits, black);
      const int run2 = run1 < 0 ? -1 : PDF_ReadFaxRun(bits, !black);
      if (bits.Overrun()) {
        result = E_PDF_FaxRow::OutOfData;
        break;
      }
      if (run2 < 0) {
        result = E_PDF_FaxRow::BadCode;
        break;
      }
      const int a1 = std::min(std::max(a0, 0) + run1, m_columns);
      const int a2 = std::min(a1 + run2, m_columns);
      if (!AddChange(a1) || !AddChange(a2)) {
        result = E_PDF_FaxRow::BadCode;
        break;
      }
      a0 = a2;
    } else {
      result = E_PDF_FaxRow::BadCode;
      break;
    }
  }
  FinishRow();
  return result;
}

E_PDF_FaxRow C_PDF_FaxLineDecoder::Decode1D(C_PDF_FaxBitReader& bits) {
  StartRow();
  int a0 = 0;
  E_PDF_FaxRow result = E_PDF_FaxRow::Complete;
  while (a0 < m_columns) {
    if (bits.AtEnd()) {
      result = E_PDF_FaxRow::OutOfData;
      break;
    }
    int run = PDF_ReadFaxRun(bits, (m_count & 1) != 0);
    if (run < 0) {
      bits.Skip(1);
      run = 1;
      result = E_PDF_FaxRow::Repaired;
    }
    if (bits.Overrun()) {
      result = E_PDF_FaxRow::OutOfData;
      break;
    }
    a0 = std::min(a0 + run, m_columns);
    if (!AddChange(a0)) {
      result = E_PDF_FaxRow::BadCode;
      break;
    }
  }
  FinishRow();
  return result;
}

void C_PDF_FaxLineDecoder::NextRow() { m_ref.swap(m_cur); }

void C_PDF_FaxLineDecoder::PackRow(std::uint8_t* row) const {
  std::memset(row, 0, static_cast<std::size_t>(RowBytes()));
  // Black runs lie between a change of even index and the next one.
  for (int i = 0; i < m_count; i += 2) {
    const int from = m_cur[static_cast<std::size_t>(i)];
    const int to = i + 1 < m_count ? m_cur[static_cast<std::size_t>(i + 1)] : m_columns;
    SetBits(row, from, to);
  }
}
