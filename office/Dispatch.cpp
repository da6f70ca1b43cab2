/*
 * Both functions send a member name to an automation object through Invoke; one raises an
 * AutomationError for a missing target or failed call, the other returns the code.
 */
#include "office/Dispatch.h"

namespace vexeloa {

Value Call(const ObjectPtr& target, CallKind kind, std::string_view member, const std::vector<Value>& args) {
  if (!target) throw AutomationError(platform::office::kEFail, member);
  platform::office::CallResult r = target->Invoke(kind, member, args);
  if (platform::office::Failed(r.hr)) throw AutomationError(r.hr, member);
  return std::move(r.value);
}

HResult InvokeByName(CallKind kind, Value* result, const ObjectPtr& target, std::string_view member,
                     const std::vector<Value>& args) {
  if (!target) return platform::office::kEFail;
  platform::office::CallResult r = target->Invoke(kind, member, args);
  // The value is stored even after a failure, so callers test the code first.
  if (result != nullptr) *result = std::move(r.value);
  return r.hr;
}

}  // namespace vexeloa
