// A local account made for one test and removed at its end: the other local
// user of a test that shows what someone else on the machine can and cannot
// do. Needs root (useradd); tests skip without it. Tests only.
#pragma once

#include <pwd.h>

#include <string>
#include <utility>

#include "testsupport/TestSupport.h"

namespace testsupport {

class ThrowawayUser {
 public:
  // `name`: at most 32 characters, unique to the test (add the pid).
  explicit ThrowawayUser(std::string name) : name_(std::move(name)) {
    RunShell("userdel " + name_ + " >/dev/null 2>&1");  // one a killed run left
    made_ = RunShell("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name_ +
                     " >/dev/null 2>&1") == 0;
  }
  ~ThrowawayUser() {
    if (made_) RunShell("userdel " + name_ + " >/dev/null 2>&1");
  }
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  [[nodiscard]] bool Made() const { return made_; }
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] uid_t Uid() const {
    const passwd* pw = ::getpwnam(name_.c_str());
    return pw != nullptr ? pw->pw_uid : static_cast<uid_t>(-1);
  }
  // A /bin/sh command line run as this account (its own groups, HOME "/",
  // the rest of the environment kept).
  [[nodiscard]] std::string As(const std::string& command) const {
    const passwd* pw = ::getpwnam(name_.c_str());
    if (pw == nullptr) return "false";
    return "setpriv --reuid=" + std::to_string(pw->pw_uid) + " --regid=" + std::to_string(pw->pw_gid) +
           " --init-groups env HOME=/ /bin/sh -c " + ShellQuote(command);
  }

 private:
  std::string name_;
  bool made_ = false;
};

}  // namespace testsupport
