#include "server/ui/QuorbisApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/base/MessageBox.h"
#include "platform/instance/InstanceLock.h"
#include "platform/ui/Application.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"
#include "server/ui/AppProfile.h"
#include "server/ui/LastResort.h"
#include "server/ui/QuorbisDlg.h"
#include "server/ui/ServerCommandLine.h"

namespace {

constexpr int kFailedStartStatus = 1;

std::string ProgramName(const char* argv0) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.filename().string();
  return std::filesystem::path(argv0 ? argv0 : "quorbis").filename().string();
}

// Boxes no one can see are written to the log (and to standard error, for
// whoever started the server by hand).
void WriteUnattendedBox(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (g_pLog) g_pLog->WriteLine(line);
}

}  // namespace

void ConnectShowRequests(platform::InstanceLock& lock, CQuorbisDlg& dialog) {
  auto* requests = new QSocketNotifier(lock.ShowRequestFd(), QSocketNotifier::Read, &dialog);
  QObject::connect(requests, &QSocketNotifier::activated, &dialog, [&lock, &dialog] {
    if (lock.TakeShowRequest()) dialog.RestoreWindow();
  });
}

int CQuorbisApp::Run(int argc, char** argv) {
  InstallLastResortHandlers();
  return InitInstance(argc, argv);
}

int CQuorbisApp::InitInstance(int argc, char** argv) {
  platform::ui::Application application(argc, argv);
  // Message boxes may close while the main window is hidden: only the main
  // window's end ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  platform::SetUnattendedSink(WriteUnattendedBox);

  // One server per system folder: a second start asks the running one to
  // show itself and ends before it touches the database or the logs.
  // A start that fails ends with a non-zero status, for the service manager
  // or script that started it; its message is on standard error already.
  platform::InstanceAcquireResult instance = platform::InstanceLock::TryAcquire(kInstanceName);
  if (!instance.lock) {
    if (instance.otherPid != 0) {
      std::fprintf(stderr, "quorbis: the server is running already (process %ld); it is asked to show itself\n",
                   static_cast<long>(instance.otherPid));
      platform::RequestShow(kInstanceName, ProgramName(argv[0]));
      return 0;
    }
    if (instance.error)
      std::fprintf(stderr, "quorbis: cannot check for a running server: %s\n", instance.error.message().c_str());
    return kFailedStartStatus;
  }

  SetSupportAddress(ReadSupportAddressSetting());
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CQuorbisDlg dialog(ParseServerCommandLine(arguments));

  ConnectShowRequests(*instance.lock, dialog);
  application.OnTerminationRequest([&] {
    dialog.EndRunningJobsAtExit();
    dialog.Exit(false);
  });
  QObject::connect(&dialog, &QDialog::finished, [&] { application.Quit(0); });

  if (!dialog.OnInitDialog()) return kFailedStartStatus;
  application.Exec();
  platform::SetUnattendedSink(nullptr);
  return 0;
}
