/*
 * Answers automation calls from scripted tables and records them in a log. Invoke writes the log
 * line, then tries a handler, then the stored properties, and otherwise reports an unknown member.
 * A child writes to its parent's log, so calls on both keep their relative order.
 */
#include "platform/office/FakeOffice.h"

namespace platform::office {

FakeObject::FakeObject(std::string name, std::shared_ptr<std::vector<std::string>> log,
                       std::set<std::string> interfaces)
    : name_(std::move(name)), log_(std::move(log)), interfaces_(interfaces.begin(), interfaces.end()) {}

FakeObject& FakeObject::Property(const std::string& member, Value value) {
  properties_[member] = std::move(value);
  return *this;
}

FakeObject& FakeObject::On(const std::string& member, Handler handler) {
  handlers_[member] = std::move(handler);
  return *this;
}

FakeObject& FakeObject::Method(const std::string& member, HResult hr, Value value) {
  // The call kind is ignored, so a read or write of this member gets the same answer and a write
  // stores nothing.
  return On(member, [hr, value](CallKind, const std::vector<Value>&) { return CallResult{hr, value}; });
}

std::shared_ptr<FakeObject> FakeObject::Child(const std::string& member, std::set<std::string> interfaces) {
  auto child = std::make_shared<FakeObject>(name_ + "." + member, log_, std::move(interfaces));
  properties_[member] = Value(ObjectPtr(child));
  return child;
}

Value FakeObject::Get(const std::string& member) const {
  const auto it = properties_.find(member);
  return it == properties_.end() ? Value() : it->second;
}

CallResult FakeObject::Invoke(CallKind kind, std::string_view member, const std::vector<Value>& args) {
  std::string line = name_ + "." + std::string(member);
  if (kind == CallKind::kPut) {
    line += "=" + (args.empty() ? std::string("?") : args.back().Describe());
  } else if (kind == CallKind::kMethod || !args.empty()) {
    line += "(";
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i].Describe();
    line += ")";
  }
  // Logged before dispatch, so failed calls are recorded too and calls made by a handler follow
  // its own line.
  log_->push_back(line);
  // A handler hides a property of the same name, so a write it answers is not stored here.
  if (const auto h = handlers_.find(member); h != handlers_.end()) return h->second(kind, args);
  if (kind == CallKind::kPut && !args.empty()) {
    properties_[std::string(member)] = args.back();
    return {};
  }
  if (kind == CallKind::kGet) {
    if (const auto p = properties_.find(member); p != properties_.end()) return {kSOk, p->second};
  }
  // A method call on a name that has only a property also ends here, as does a write without a
  // value.
  return {kMemberNotFound, {}};
}

bool FakeObject::Answers(std::string_view interfaceName) const { return interfaces_.count(interfaceName) != 0; }

CallResult FakeAutomation::CreateApplication(std::string_view progId) {
  log->push_back("create " + std::string(progId));
  const std::string name(progId);
  // A failure code wins over an application set under the same name.
  if (const auto f = failures.find(name); f != failures.end()) return {f->second, {}};
  const auto app = applications.find(name);
  if (app == applications.end()) return {kClassNotRegistered, {}};
  return {kSOk, Value(ObjectPtr(app->second))};
}

}  // namespace platform::office
