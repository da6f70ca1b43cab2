#pragma once
// A scripted stand-in for Word and Excel: objects whose members a test sets
// up (a fixed value, a value a property write stored, or a handler), and one
// log of every call, in order, shared by all objects of one script. A member
// that is not scripted fails as an unknown member would, so a call the test
// did not expect shows as a failure.
//
// Log lines: "name.Member" for a read, "name.Member=value" for a write,
// "name.Member(arg, arg)" for a method, left-out arguments as "~".

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/office/Automation.h"

namespace platform::office {

class FakeObject : public Object, public std::enable_shared_from_this<FakeObject> {
 public:
  using Handler = std::function<CallResult(CallKind, const std::vector<Value>&)>;

  FakeObject(std::string name, std::shared_ptr<std::vector<std::string>> log, std::set<std::string> interfaces = {});

  // A property that reads as `value` (and that a write replaces).
  FakeObject& Property(const std::string& member, Value value);
  // A method or property answered by `handler`.
  FakeObject& On(const std::string& member, Handler handler);
  // A method that answers `hr` and `value`.
  FakeObject& Method(const std::string& member, HResult hr = kSOk, Value value = {});
  // A child object named "<name>.<member>"... made, stored as a property and returned.
  std::shared_ptr<FakeObject> Child(const std::string& member, std::set<std::string> interfaces = {});
  // The value a property holds now (empty when it has none).
  Value Get(const std::string& member) const;

  const std::string& Name() const { return name_; }
  const std::shared_ptr<std::vector<std::string>>& Log() const { return log_; }

  CallResult Invoke(CallKind kind, std::string_view member, const std::vector<Value>& args) override;
  bool Answers(std::string_view interfaceName) const override;

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
  std::set<std::string, std::less<>> interfaces_;
  std::map<std::string, Value, std::less<>> properties_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Hands out the applications a test made, by programmatic name; a name with
// none (or with a failure code set) fails with that code.
class FakeAutomation : public Automation {
 public:
  std::map<std::string, std::shared_ptr<FakeObject>> applications;
  std::map<std::string, HResult> failures;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();

  CallResult CreateApplication(std::string_view progId) override;
};

}  // namespace platform::office
