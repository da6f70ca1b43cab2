/*
 * Supplies the LibreOffice-backed automation object used when no caller has set one.
 */
#include "office/Extraction.h"
#include "platform/office/LibreOffice.h"

namespace vexeloa {

std::shared_ptr<platform::office::Automation> MakeDefaultAutomation() {
  return std::make_shared<platform::office::LibreOfficeAutomation>();
}

}  // namespace vexeloa
