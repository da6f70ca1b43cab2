/*
 * Converts a variant value to a boolean, number or text. AsBool relies on AsInt, which leaves all
 * but whole numbers and booleans to AsDouble; values without a number, such as empty ones and
 * objects, give 0 or empty text.
 */
#include "platform/office/Automation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::office {

bool Value::AsBool() const {
  if (IsBool()) return std::get<bool>(v_);
  // Rounding comes first, so 0.4 is false and 0.6 is true.
  return AsInt() != 0;
}

std::int64_t Value::AsInt() const {
  if (IsInt()) return std::get<std::int64_t>(v_);
  // True is -1 in automation, not 1.
  if (IsBool()) return std::get<bool>(v_) ? -1 : 0;
  const double d = AsDouble();
  // Casting a double outside the 64-bit range is undefined, so the limits stay just inside it.
  if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
  return static_cast<std::int64_t>(std::nearbyint(d));  // the default rounding: halves to even
}

double Value::AsDouble() const {
  if (IsDouble()) return std::get<double>(v_);
  if (IsDate()) return std::get<Date>(v_).days;
  if (IsCurrency()) return static_cast<double>(std::get<Currency>(v_).tenThousandths) / 10000.0;
  if (IsInt()) return static_cast<double>(std::get<std::int64_t>(v_));
  if (IsBool()) return std::get<bool>(v_) ? -1.0 : 0.0;
  if (IsText()) {
    const std::string& s = std::get<std::string>(v_);
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // A leading number is enough: "12abc" gives 12, "abc" gives 0.
    return end == s.c_str() ? 0.0 : d;
  }
  return 0.0;
}

std::string Value::AsText() const {
  if (IsText()) return std::get<std::string>(v_);
  if (IsInt()) return std::to_string(std::get<std::int64_t>(v_));
  if (IsBool()) return std::get<bool>(v_) ? "True" : "False";
  if (IsDouble() || IsDate() || IsCurrency()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", AsDouble());
    return buf;
  }
  return {};
}

std::string Value::Describe() const {
  if (IsMissing()) return "~";
  if (IsEmpty()) return "empty";
  if (IsText()) return "\"" + std::get<std::string>(v_) + "\"";
  if (IsObject()) return "object";
  if (IsDate()) return "date " + AsText();
  if (IsCurrency()) return "currency " + AsText();
  // Reached by a null pointer, which IsObject does not count as an object.
  if (std::holds_alternative<ObjectPtr>(v_)) return "null";
  return AsText();
}

}  // namespace platform::office
