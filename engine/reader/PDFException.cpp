/*
 * Builds the numbered texts of internal errors and raises them. Each thrower logs its line first
 * and then throws the same code, so the number and the text are found only in the log. The texts
 * share one support address, read when a text is built, so it must be set before a failure to
 * appear in its message.
 */
#include "engine/reader/PDFException.h"

#include "engine/reader/EngineErrorLog.h"

namespace {

// A local static is constructed on first use, so callers need no initialisation order.
std::string& SupportAddressSetting() {
  static std::string address;
  return address;
}

std::string ReportRequest() { return ". Please report to " + SupportAddressSetting(); }

}  // namespace

std::string FatalInternalErrorText(int number) {
  return "Fatal Internal Error #" + std::to_string(number) + ReportRequest();
}

std::string InternalErrorText(int number, std::string_view text) {
  std::string message(text);
  message += " #" + std::to_string(number) + ReportRequest();
  return message;
}

std::string OCRInternalErrorText(int number) {
  return "Optical Character Recognition Subsystem - Internal Error #" + std::to_string(number) + ReportRequest();
}

void ThrowFatalInternalError(int number) {
  WriteEngineError("Error:InternalError=" + FatalInternalErrorText(number));
  throw C_PDF_Exception(PDF_ERR_INTERNAL);
}

void ThrowInternalError(int number, std::string_view text) {
  WriteEngineError("Error: " + InternalErrorText(number, text));
  throw C_PDF_Exception(PDF_ERR_INTERNAL);
}

void ThrowOCRInternalError(int number) {
  WriteEngineError("Error:InternalError_OCR=" + OCRInternalErrorText(number));
  throw C_PDF_Exception(PDF_ERR_INTERNAL);
}

void TraceMessage(std::string_view) {}

void SetSupportAddress(std::string address) { SupportAddressSetting() = std::move(address); }

const std::string& SupportAddress() { return SupportAddressSetting(); }
