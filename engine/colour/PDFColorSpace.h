#pragma once

#include "engine/colour/PDFColorSpaceKinds.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class C_PDF_ObjectReader;
class C_PDF_TintTransform;
struct S_PDF_Lex_Object;
namespace platform::icc {
class IccProfile;
}

// One parsed PDF colour space and its conversions to RGB: component values to
// a COLORREF for fills and strokes, image samples to blue, green and red bytes.
class C_PDF_ColorSpace {
 public:
  // Indexed bases, tint alternates and profile alternates nest at most this deep.
  static constexpr int kMaxNesting = 8;
  // Colourants of a DeviceN space beyond this many make the space unusable.
  static constexpr int kMaxColourants = 32;

  C_PDF_ColorSpace();
  explicit C_PDF_ColorSpace(int kind);
  C_PDF_ColorSpace(const C_PDF_ColorSpace&) = delete;
  C_PDF_ColorSpace& operator=(const C_PDF_ColorSpace&) = delete;
  ~C_PDF_ColorSpace();

  // Parses a colour-space name, array or a reference to one; null for a null
  // value. reader resolves references and decodes streams (may be null for
  // values written in place). Throws C_PDF_Exception: internal error 11 for
  // an unknown name, 12 for an unknown family; -1 for a profile that cannot
  // be read and has no usable Alternate (after an error-log line).
  [[nodiscard]] static std::unique_ptr<C_PDF_ColorSpace> Parse(C_PDF_ObjectReader* reader,
                                                               const S_PDF_Lex_Object* space);

  // The COLORREF of a colour given by its components; components not given
  // are -1.0. Never throws for Separation or DeviceN whose tint evaluation
  // fails: that colour is black.
  PDF_COLORREF GetRGB(double c0, double c1 = -1.0, double c2 = -1.0, double c3 = -1.0);
  // The same for any number of components (DeviceN may have more than four).
  PDF_COLORREF GetRGB(std::span<const double> components);
  // The colour a space starts with when selected. Internal error 18 for a
  // kind without one.
  PDF_COLORREF GetInitialColor();
  // One image sample (components already unpacked, each below 2^bits) to
  // blue, green and red bytes. Internal error 19 for a kind without a
  // sample conversion.
  void ConvertSample(uint8_t* blue, uint8_t* green, uint8_t* red, int s0, int s1, int s2, int s3, int bitsPerComponent);
  // Operands a colour of this space takes. Internal error 21 for a kind
  // without a count.
  [[nodiscard]] int GetComponentCount() const;

  [[nodiscard]] int Kind() const { return m_kind; }
  [[nodiscard]] int N() const { return m_n; }
  [[nodiscard]] int HiVal() const { return m_hival; }
  [[nodiscard]] const C_PDF_ColorSpace* Base() const { return m_base.get(); }
  [[nodiscard]] const C_PDF_ColorSpace* Alternate() const { return m_alternate.get(); }
  [[nodiscard]] const C_PDF_TintTransform* TintTransform() const { return m_tint.get(); }
  [[nodiscard]] bool HasProfile() const { return m_profile != nullptr; }
  [[nodiscard]] const std::array<double, 3>& WhitePoint() const { return m_whitePoint; }

 private:
  static std::unique_ptr<C_PDF_ColorSpace> ParseAt(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* space,
                                                   int depth);
  static std::unique_ptr<C_PDF_ColorSpace> ParseArray(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& array,
                                                      int depth);
  static std::unique_ptr<C_PDF_ColorSpace> ParseAlternate(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* alternate,
                                                          int depth);
  void ReadCalibration(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* dictionary);
  void ReadIndexed(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& array, int depth);
  void ReadTint(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object& array, int depth);
  static std::unique_ptr<C_PDF_ColorSpace> ReadIccBased(C_PDF_ObjectReader* reader, const S_PDF_Lex_Object* profile,
                                                        bool readProfile, int depth);

  PDF_COLORREF TintRGB(std::span<const double> components);
  PDF_COLORREF TintSampleRGB(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
  PDF_COLORREF LabRGB(double l, double a, double b) const;
  PDF_COLORREF IndexedRGB(int index);
  PDF_COLORREF ProfileRGB(std::span<const double> components) const;

  int m_n = 0;                                    // ICCBased components
  std::unique_ptr<C_PDF_TintTransform> m_tint;    // Separation, DeviceN
  std::unique_ptr<C_PDF_ColorSpace> m_alternate;  // Separation, DeviceN: where tints are converted
  int m_colourants = 1;                           // Separation, DeviceN
  int m_kind = PDF_CS_UNCLASSIFIED;
  std::unique_ptr<platform::icc::IccProfile> m_profile;
  std::array<double, 3> m_whitePoint{-1.0, 1.0, -1.0};
  std::array<double, 3> m_blackPoint{0.0, 0.0, 0.0};
  std::array<double, 3> m_gamma{1.0, 1.0, 1.0};
  std::array<double, 9> m_matrix{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  std::array<int, 4> m_labRange{-100, 100, -100, 100};  // amin, amax, bmin, bmax
  int m_hival = 0;
  std::unique_ptr<C_PDF_ColorSpace> m_base;  // Indexed
  std::array<uint8_t, 256 * 4> m_lookup{};   // Indexed
  // One-component tint spaces: the colour of each sample byte, made on first use.
  std::unique_ptr<std::array<PDF_COLORREF, 256>> m_tintTable;
};
