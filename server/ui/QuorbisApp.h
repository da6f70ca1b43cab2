#pragma once
// The server program: one instance per system folder, one main window, and
// the process ends when the window closes.

#include <string>

namespace platform {
class InstanceLock;
}
class CQuorbisDlg;

// The name of the single-instance lock the running server holds.
inline constexpr char kInstanceName[] = "quorbis";

class CQuorbisApp {
 public:
  // Runs the program and returns its exit code.
  int Run(int argc, char** argv);

 private:
  int InitInstance(int argc, char** argv);
};

// Restores `dialog` whenever another start of the program asks the instance
// holding `lock` to show itself. `lock` must outlive `dialog`.
void ConnectShowRequests(platform::InstanceLock& lock, CQuorbisDlg& dialog);
