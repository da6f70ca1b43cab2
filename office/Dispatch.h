#pragma once
// Calls into the object model that raise an AutomationError on a failed
// call, as the type library's wrappers do; a read that answers no object
// gives nullptr (the caller skips the item).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/Automation.h"

namespace vexeloa {

using platform::office::CallKind;
using platform::office::HResult;
using platform::office::Missing;
using platform::office::ObjectPtr;
using platform::office::Value;

class AutomationError : public std::runtime_error {
 public:
  AutomationError(HResult hr, std::string_view member)
      : std::runtime_error("automation call " + std::string(member) + " failed"), hr(hr) {}
  HResult hr;
};

Value Call(const ObjectPtr& target, CallKind kind, std::string_view member, const std::vector<Value>& args = {});
inline Value Get(const ObjectPtr& target, std::string_view member, const std::vector<Value>& args = {}) {
  return Call(target, CallKind::kGet, member, args);
}
inline ObjectPtr GetObject(const ObjectPtr& target, std::string_view member, const std::vector<Value>& args = {}) {
  return Call(target, CallKind::kGet, member, args).AsObject();
}
inline void Put(const ObjectPtr& target, std::string_view member, const Value& value) {
  Call(target, CallKind::kPut, member, {value});
}
inline Value Method(const ObjectPtr& target, std::string_view member, const std::vector<Value>& args = {}) {
  return Call(target, CallKind::kMethod, member, args);
}

// A late-bound call by member name that returns its result code instead of
// raising; a null target gives E_FAIL.
HResult InvokeByName(CallKind kind, Value* result, const ObjectPtr& target, std::string_view member,
                     const std::vector<Value>& args = {});

}  // namespace vexeloa
