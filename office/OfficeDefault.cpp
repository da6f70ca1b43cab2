#include "office/Extraction.h"

namespace vexeloa {

std::shared_ptr<platform::office::Automation> MakeDefaultAutomation() { return nullptr; }

}  // namespace vexeloa
