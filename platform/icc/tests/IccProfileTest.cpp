/*
 * Opens real profiles and damaged ones, and checks the sRGB values or the errors that result. The
 * profiles come from Ghostscript's installed files, so the tests fail, rather than skip, on a
 * machine without them. Good input goes through Open, Model, Channels and ToRgb; bad input must
 * leave a closed profile that still answers ToRgb with black.
 */
#include "platform/icc/IccProfile.h"
#include "platform/icc/tests/IccTestProfiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::icc::IccColourModel;
using platform::icc::IccError;
using platform::icc::IccProfile;

// A profile that is not found gives an empty vector, which callers must assert on before using the
// bytes.
std::vector<uint8_t> ProfileBytes(const std::string& name) {
  const std::filesystem::path path = icctest::GhostscriptProfile(name);
  const std::string bytes = path.empty() ? std::string() : testsupport::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

// Components always has four slots; those beyond the model's channel count are padding.
struct S_Case {
  const char* profile;
  IccColourModel model;
  int channels;
  std::array<double, 4> components;
  std::array<int, 3> rgb;
};

TEST(IccProfileTest, ProfilesOfEachModelGiveSrgb) {
  const S_Case cases[] = {
      {"default_rgb.icc", IccColourModel::Rgb, 3, {1.0, 0.0, 0.0, 0.0}, {255, 0, 0}},
      {"default_rgb.icc", IccColourModel::Rgb, 3, {1.0, 1.0, 1.0, 0.0}, {255, 255, 255}},
      {"default_gray.icc", IccColourModel::Gray, 1, {0.0, 0.0, 0.0, 0.0}, {0, 0, 0}},
      {"default_gray.icc", IccColourModel::Gray, 1, {1.0, 0.0, 0.0, 0.0}, {255, 255, 255}},
      {"default_cmyk.icc", IccColourModel::Cmyk, 4, {0.0, 0.0, 0.0, 0.0}, {255, 255, 255}},
      {"lab.icc", IccColourModel::Lab, 3, {100.0, 0.0, 0.0, 0.0}, {255, 255, 255}},
  };
  for (const S_Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::vector<uint8_t> bytes = ProfileBytes(c.profile);
    ASSERT_FALSE(bytes.empty()) << "Ghostscript's profiles are missing";
    IccProfile profile;
    ASSERT_FALSE(IccProfile::Open(bytes, profile));
    EXPECT_EQ(profile.Model(), c.model);
    EXPECT_EQ(profile.Channels(), c.channels);
    uint8_t rgb[3];
    profile.ToRgb(c.components.data(), rgb);
    for (size_t k = 0; k < 3; ++k) {
      // Allows 3 steps of 255 for rounding and for differences between profiles.
      EXPECT_NEAR(rgb[k], c.rgb[k], 3) << "channel " << k;
    }
  }
  // CMYK black is dark, whatever the profile's ink limits.
  IccProfile cmyk;
  ASSERT_FALSE(IccProfile::Open(ProfileBytes("default_cmyk.icc"), cmyk));
  const double black[] = {0.0, 0.0, 0.0, 1.0};
  uint8_t rgb[3];
  cmyk.ToRgb(black, rgb);
  // The sum must stay under 192, an average below 64 per channel, since a real ink black does not
  // reach 0.
  EXPECT_LT(rgb[0] + rgb[1] + rgb[2], 3 * 64);
}

TEST(IccProfileTest, DamagedBytesGiveAnErrorAndAClosedProfile) {
  std::vector<uint8_t> whole = ProfileBytes("default_rgb.icc");
  ASSERT_FALSE(whole.empty());
  // Keeps the header and the first third, so the damage is missing data rather than an unreadable
  // start.
  std::vector<uint8_t> truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 3));
  std::vector<uint8_t> scrambled = whole;
  // The ICC header is 128 bytes long; overwriting just that leaves the size and the remaining data
  // as they were.
  for (size_t k = 0; k < 128 && k < scrambled.size(); ++k) {
    scrambled[k] = static_cast<uint8_t>(0xA5 ^ k);
  }
  const std::vector<std::vector<uint8_t>> inputs = {{}, {1, 2, 3}, truncated, scrambled};
  for (const std::vector<uint8_t>& bytes : inputs) {
    IccProfile profile;
    const std::error_code error = IccProfile::Open(bytes, profile);
    EXPECT_TRUE(error);
    EXPECT_EQ(error.category().name(), std::string("icc"));
    EXPECT_FALSE(profile.IsOpen());
    // Starts from nonzero values, so a sum of 0 shows that ToRgb wrote all three channels even
    // though the profile is closed.
    uint8_t rgb[3] = {9, 9, 9};
    const double components[4] = {1.0, 1.0, 1.0, 1.0};
    profile.ToRgb(components, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  }
  EXPECT_EQ(make_error_code(IccError::DamagedProfile).message(), "the ICC profile cannot be read");
}

}  // namespace
