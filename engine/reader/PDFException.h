#pragma once

#include <string>
#include <string_view>

// Failure codes carried by C_PDF_Exception.
inline constexpr int PDF_ERR_INTERNAL = -1;  // cause already written to the error log
inline constexpr int PDF_ERR_OBJECT_NOT_FOUND = 1;
inline constexpr int PDF_ERR_DAMAGED_FILE = 2;
inline constexpr int PDF_ERR_PASSWORD_REQUIRED = 3;
inline constexpr int PDF_ERR_ENCRYPTION_UNSUPPORTED = 4;
inline constexpr int PDF_ERR_NOT_PERMITTED = 5;
inline constexpr int PDF_ERR_FONT_MISSING = 6;

// The one exception of the engine; thrown and caught by value.
class C_PDF_Exception {
 public:
  explicit C_PDF_Exception(int code) : code(code) {}
  ~C_PDF_Exception() {}

  int code;
};

// Each writes its numbered message to the engine's error log, then throws
// C_PDF_Exception(PDF_ERR_INTERNAL).
[[noreturn]] void ThrowFatalInternalError(int number);
[[noreturn]] void ThrowInternalError(int number, std::string_view text);
[[noreturn]] void ThrowOCRInternalError(int number);

// Builds the message texts of the throwers (without the log-line key).
[[nodiscard]] std::string FatalInternalErrorText(int number);
[[nodiscard]] std::string InternalErrorText(int number, std::string_view text);
[[nodiscard]] std::string OCRInternalErrorText(int number);

// Diagnostic trace hook: discards the text. Nothing may depend on it.
void TraceMessage(std::string_view text);

// Where operators report problems; a deployment setting, empty by default.
void SetSupportAddress(std::string address);
[[nodiscard]] const std::string& SupportAddress();
