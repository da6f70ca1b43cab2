/*
 * Turns ICC profile bytes into an lcms2 transform to 8-bit sRGB and applies it one colour at a
 * time. Open checks the profile, picks an input format by colour space and stores the result in
 * Impl only when every step has worked. Model, Channels and ToRgb then read that Impl, and fall
 * back to Other, 0 and black while none is held. Failures travel as IccError codes in a category
 * of their own.
 */
#include "platform/icc/IccProfile.h"

#include <lcms2.h>

#include <array>
#include <limits>
#include <string>

namespace platform::icc {

namespace {

class IccCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "icc"; }
  std::string message(int code) const override {
    switch (static_cast<IccError>(code)) {
      case IccError::DamagedProfile:
        return "the ICC profile cannot be read";
      case IccError::UnsupportedConnection:
        return "the ICC profile's connection space is neither XYZ nor Lab";
      case IccError::UnsupportedColourSpace:
        return "the ICC profile's colour space is not supported";
      case IccError::NoTransform:
        return "no transform can be built for the ICC profile";
    }
    return "unknown ICC error";
  }
};

// lcms2 handles are plain void pointers, so profiles and transforms need separate deleters to be
// released by the right call.
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformCloser {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformCloser>;

// lcms2 reports through a process-wide handler that prints by default; the
// engine reports failures through its own error codes instead.
void QuietLcms(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

const std::error_category& IccCategory() {
  // Error codes compare categories by address, so there must be one shared instance.
  static const IccCategoryImpl category;
  return category;
}

// Found through the enum's namespace, which is what lets Open return an IccError directly as a
// std::error_code.
std::error_code make_error_code(IccError e) { return {static_cast<int>(e), IccCategory()}; }

struct IccProfile::Impl {
  ProfilePtr profile;
  TransformPtr transform;
  IccColourModel model = IccColourModel::Other;
  int channels = 0;
};

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Impl.
IccProfile::IccProfile() = default;
IccProfile::IccProfile(IccProfile&&) noexcept = default;
IccProfile& IccProfile::operator=(IccProfile&&) noexcept = default;
IccProfile::~IccProfile() = default;

std::error_code IccProfile::Open(std::span<const uint8_t> bytes, IccProfile& out) {
  // Done first so that each early return below leaves out closed, even if it held a profile
  // before.
  out.m_impl.reset();
  // The static initialiser runs once, on the first Open and before its first lcms2 call.
  static const bool quiet = (cmsSetLogErrorHandler(QuietLcms), true);
  (void)quiet;
  // The size is passed as 32 bits; a larger one would be cut short by the cast.
  if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) {
    return IccError::DamagedProfile;
  }
  auto impl = std::make_unique<Impl>();
  impl->profile.reset(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!impl->profile) {
    return IccError::DamagedProfile;
  }
  const cmsColorSpaceSignature pcs = cmsGetPCS(impl->profile.get());
  if (pcs != cmsSigXYZData && pcs != cmsSigLabData) {
    return IccError::UnsupportedConnection;
  }
  // All input formats take doubles, so ToRgb can pass its values in one array whatever the model.
  cmsUInt32Number inputFormat = 0;
  switch (cmsGetColorSpace(impl->profile.get())) {
    case cmsSigGrayData:
      impl->model = IccColourModel::Gray;
      impl->channels = 1;
      inputFormat = TYPE_GRAY_DBL;
      break;
    case cmsSigRgbData:
      impl->model = IccColourModel::Rgb;
      impl->channels = 3;
      inputFormat = TYPE_RGB_DBL;
      break;
    case cmsSigCmykData:
      impl->model = IccColourModel::Cmyk;
      impl->channels = 4;
      inputFormat = TYPE_CMYK_DBL;
      break;
    case cmsSigLabData:
      impl->model = IccColourModel::Lab;
      impl->channels = 3;
      inputFormat = TYPE_Lab_DBL;
      break;
    default:
      return IccError::UnsupportedColourSpace;
  }
  // Needed only while the transform is built, so it is closed when Open returns.
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  if (!srgb) {
    return IccError::NoTransform;
  }
  const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(impl->profile.get());
  // Intents run from 0 to 3, and a header holding, say, 7 falls back to perceptual. Without the
  // one-pixel cache, converting a colour does not modify the transform.
  impl->transform.reset(cmsCreateTransform(impl->profile.get(), inputFormat, srgb.get(), TYPE_RGB_8,
                                           intent <= INTENT_ABSOLUTE_COLORIMETRIC ? intent : INTENT_PERCEPTUAL,
                                           cmsFLAGS_NOCACHE));
  if (!impl->transform) {
    return IccError::NoTransform;
  }
  out.m_impl = std::move(impl);
  return {};
}

IccColourModel IccProfile::Model() const { return m_impl ? m_impl->model : IccColourModel::Other; }

int IccProfile::Channels() const { return m_impl ? m_impl->channels : 0; }

void IccProfile::ToRgb(const double* components, uint8_t rgb[3]) const {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!m_impl) {
    return;
  }
  // Four slots cover the largest model, CMYK; unused ones stay zero.
  std::array<double, 4> in{};
  // A CMYK component of 0.25 is passed on as 25, while the other models pass unchanged.
  for (int k = 0; k < m_impl->channels; ++k) {
    const double v = components[k];
    // lcms2 takes CMYK as ink percentages.
    in[static_cast<size_t>(k)] = m_impl->model == IccColourModel::Cmyk ? v * 100.0 : v;
  }
  cmsDoTransform(m_impl->transform.get(), in.data(), rgb, 1);
}

}  // namespace platform::icc
