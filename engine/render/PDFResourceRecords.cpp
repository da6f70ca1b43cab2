/*
 * Supplies the behaviour of the cached records: graphics-state values found by key, an XObject's
 * charges settled when it is destroyed, and colour calls forwarded to the parsed space, answering
 * black or one component when there is none.
 */
#include "engine/render/PDFResourceRecords.h"

#include "engine/reader/PDFWorkBudget.h"

#include "engine/render/PDFResources.h"

const S_PDF_Lex_Object* S_PDF_ExtGStateEntry::Value(std::string_view key) const {
  for (size_t k = 0; k < kPDFExtGStateKeys.size(); ++k) {
    if (kPDFExtGStateKeys[k] == key) {
      return values[k];
    }
  }
  return nullptr;
}

C_PDF_XObject::C_PDF_XObject() = default;
C_PDF_XObject::~C_PDF_XObject() {
  // The budget is borrowed and must outlive the XObject; only the amounts still recorded here are
  // given back.
  if (budget != nullptr) {
    budget->RefundListBytes(chargedListBytes);
    budget->heldImageBytes -= heldSampleBytes;
  }
}

PDF_COLORREF S_PDF_ColorSpaceEntry::GetRGB(double c0, double c1, double c2, double c3) {
  return space != nullptr ? space->GetRGB(c0, c1, c2, c3) : 0;
}

PDF_COLORREF S_PDF_ColorSpaceEntry::GetRGB(std::span<const double> components) {
  return space != nullptr ? space->GetRGB(components) : 0;
}

PDF_COLORREF S_PDF_ColorSpaceEntry::GetInitialColor() { return space != nullptr ? space->GetInitialColor() : 0; }

void S_PDF_ColorSpaceEntry::ConvertSample(uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1, int s2, int s3,
                                          int bitsPerComponent) {
  // Bit depth belongs to the key, as sample 1 may convert differently at 1 bit and at 8. The
  // initial depth of -1 matches no real one, so the first call converts.
  const std::array<int, 5> sample{s0, s1, s2, s3, bitsPerComponent};
  if (sample != m_lastSample) {
    if (space != nullptr) {
      space->ConvertSample(&m_lastBgr[0], &m_lastBgr[1], &m_lastBgr[2], s0, s1, s2, s3, bitsPerComponent);
    } else {
      m_lastBgr = {0, 0, 0};
    }
    m_lastSample = sample;
  }
  *blue = m_lastBgr[0];
  *green = m_lastBgr[1];
  *red = m_lastBgr[2];
}

int S_PDF_ColorSpaceEntry::GetComponentCount() const { return space != nullptr ? space->GetComponentCount() : 1; }
