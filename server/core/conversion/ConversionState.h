#pragma once
// Server-wide values of the conversion side: the server state that alternates
// between conversion and creation, the pause and job-activity flags, the stop
// event and pause gate of the service threads, and the pacing of the job
// threads. The main window (start, stop, pause, timers) writes the flags; the
// launchers, workers and the creation thread read them.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "platform/sync/ManualResetEvent.h"
#include "platform/sync/ServiceGate.h"

namespace platform {
class Process;
}

// Values of g_serverState.
inline constexpr int kServerIdle = 0;
inline constexpr int kServerConversionMode = 1;
inline constexpr int kServerCreationMode = 2;
inline constexpr int kServerPausing = 3;  // pausing or exiting: a command waits for running jobs

// Changed only by atomic exchange (store/exchange/compare_exchange).
extern std::atomic<int> g_serverState;
// The operator paused the server; the job threads take no new job.
extern std::atomic<bool> g_bPaused;
// A creation job runs (owned by the creation thread).
extern std::atomic<bool> g_bCreationActive;
// A small-file conversion was taken and is not finished yet (set by the
// small-file launcher, cleared by the last worker that ends).
extern std::atomic<bool> g_bSmallActive;
// The disk-space check found less than 500 MB free; the supervisor timer
// pauses the server and clears it.
extern std::atomic<bool> g_bLowDisk;

// Set once when the server process ends; every service thread ends at its
// next pass.
extern platform::ManualResetEvent g_hStopEvent;
// Where the creation thread and the small-file launcher wait while the
// server is paused: pause calls Pause() and waits until both are parked,
// resume calls Resume(). The large-file thread is never parked; it skips its
// passes while g_bPaused is raised.
extern platform::ServiceGate g_pauseGate;

// Ends the service threads: sets g_hStopEvent and wakes every thread that
// waits for work, so none sleeps out its interval first.
void RequestServiceStop();

// The pacing of the launchers and of conversion supervision. The defaults are
// the server's; tests shorten them. Set them only while no job thread runs.
struct ConversionTiming {
  std::chrono::milliseconds stopWait{2000};          // wait on the stop event at the top of a pass
  std::chrono::milliseconds passSleep{200};          // sleep after that wait
  std::chrono::milliseconds poll{200};               // idle worker, page file, exit code, end-of-run waits
  std::chrono::milliseconds largePageFilePoll{500};  // page-file wait of the large-file thread
  std::chrono::milliseconds supervisionStep{60000};  // one wait for the engine; TimeOut counts these
  std::chrono::milliseconds archiveRetry{1000};      // second delete of an archived source
  // One supervision step: true once the engine ended within `step`, false
  // when the step expired. Empty waits on the engine itself; tests put their
  // own here so that they, not the wall clock, decide when a step expires.
  std::function<bool(platform::Process& engine, std::chrono::milliseconds step)> supervisionWait;
};
extern ConversionTiming g_conversionTiming;

// What the job threads need of the main window.
class CConversionHost {
 public:
  virtual ~CConversionHost() = default;
  // The LogPath setting without a trailing "/": the engine writes its lines
  // to the same daily files.
  [[nodiscard]] virtual std::string ConverterLogPath() const = 0;
  // An unexpected exception ended a job thread: the window marks the server
  // failed and closes, so that the watchdog starts it again.
  virtual void OnJobThreadFailed() = 0;
};
