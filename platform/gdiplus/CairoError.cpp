/*
 * Wraps cairo's status numbers in a std::error_category whose messages come from cairo; a single
 * static instance serves all callers, because error categories compare by address.
 */
#include "platform/gdiplus/CairoError.h"

#include <string>

namespace platform::gdiplus {

namespace {

class CairoErrorCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "cairo"; }
  [[nodiscard]] std::string message(int value) const override {
    return cairo_status_to_string(static_cast<cairo_status_t>(value));
  }
};

}  // namespace

const std::error_category& CairoCategory() {
  static const CairoErrorCategory category;
  return category;
}

}  // namespace platform::gdiplus
