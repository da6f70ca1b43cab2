#pragma once

#include <cairo.h>

#include <system_error>

namespace platform::gdiplus {

// The error category of cairo's status codes.
[[nodiscard]] const std::error_category& CairoCategory();

[[nodiscard]] inline std::error_code CairoError(cairo_status_t status) {
  return status == CAIRO_STATUS_SUCCESS ? std::error_code()
                                        : std::error_code(static_cast<int>(status), CairoCategory());
}

}  // namespace platform::gdiplus
