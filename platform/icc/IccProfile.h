#pragma once
// ICC colour profiles over lcms2. A profile is read straight from memory
// (never through a file), checked, and turned into a transform that gives
// sRGB for the profile's own colour values.

#include <cstdint>
#include <memory>
#include <span>
#include <system_error>

namespace platform::icc {

enum class IccError {
  DamagedProfile = 1,      // lcms2 cannot read the bytes as a profile
  UnsupportedConnection,   // the connection space is neither XYZ nor Lab
  UnsupportedColourSpace,  // a data colour space without a transform to sRGB here
  NoTransform,             // lcms2 could not build the transform
};

const std::error_category& IccCategory();
std::error_code make_error_code(IccError e);

enum class IccColourModel { Gray, Rgb, Cmyk, Lab, Other };

// One opened profile and its transform to 8-bit sRGB.
class IccProfile {
 public:
  IccProfile();
  IccProfile(IccProfile&&) noexcept;
  IccProfile& operator=(IccProfile&&) noexcept;
  IccProfile(const IccProfile&) = delete;
  IccProfile& operator=(const IccProfile&) = delete;
  ~IccProfile();

  // Reads a profile and builds its forward transform with the profile's
  // default rendering intent. On an error `out` is left closed.
  static std::error_code Open(std::span<const uint8_t> bytes, IccProfile& out);

  [[nodiscard]] bool IsOpen() const { return m_impl != nullptr; }
  [[nodiscard]] IccColourModel Model() const;
  // Colour values per pixel: 1, 3 or 4.
  [[nodiscard]] int Channels() const;

  // One colour, components in 0..1 (Lab: L 0..100, a and b as they are),
  // to 8-bit red, green and blue. Values beyond Channels() are not read.
  void ToRgb(const double* components, uint8_t rgb[3]) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::icc

template <>
struct std::is_error_code_enum<platform::icc::IccError> : std::true_type {};
