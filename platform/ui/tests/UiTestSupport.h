// What the window tests of every folder share: the process's one toolkit
// application, a run of its loop until a condition holds, and environment
// variables set for one scope.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/Application.h"

namespace uitest {

// The process's toolkit application, made on first use on the offscreen
// platform (tests never open windows on a desktop that happens to be there)
// and ended after the last test, while the toolkit's own statics still exist.
platform::ui::Application& TestApplication();

// Runs the toolkit's loop until `done` or the time-out; returns done().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// An environment variable changed for one scope: its old value, or its
// absence, comes back at the end.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name);
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets the variable; nullptr removes it.
  void Set(const char* value);

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace uitest
