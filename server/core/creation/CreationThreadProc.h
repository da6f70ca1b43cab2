#pragma once
// The creation thread's work: every document of the creator queue becomes a
// PDF through the outside creator program and the virtual printer. One job
// at a time: the document is copied into the temporary ticket folder, its PDF
// and settings files are announced in the creator status channel, the
// creator program "<program folder>/makrell" is started on the copy, and
// CreatorStatus is read every poll until the answer for this job's PDF
// arrives or TimeOut minutes have passed (the creator is then killed). A
// creator that ends without an answer fails its job as soon as it has ended.
//
// Creation and conversion never run side by side: the pass moves the server
// from idle to creation mode when it has work and from conversion mode to
// idle once both conversion queues are empty, and takes no job while a
// conversion runs, the server pauses or exits.
//
// The thread body is the server's service loop (wait for work or the stop,
// park at g_pauseGate while paused, then one pass); CreationThreadPass is
// that pass.

#include <atomic>
#include <chrono>
#include <string>

#include "platform/sync/ManualResetEvent.h"

// The pacing of the creation thread. The defaults are the server's; tests
// shorten them. Set poll and pageFilePoll only while no pass runs.
struct CreationTiming {
  std::chrono::milliseconds poll{200};          // one look at CreatorStatus
  std::chrono::milliseconds pageFilePoll{500};  // wait while memory is short
  // Looks at CreatorStatus that count as one minute of TimeOut. A test holds
  // a time-out off with a large value and brings it on by lowering it.
  std::atomic<long long> pollsPerMinute{300};
  // How long a creator asked to end (SIGTERM: it then cancels its print job
  // and answers) gets before it is killed: a stop never waits longer on it.
  std::chrono::milliseconds endGrace{5000};
  // How long a killed creator is waited for before it is left to be reaped.
  std::chrono::milliseconds killWait{10000};
};
extern CreationTiming g_creationTiming;

// What the creation thread needs of the main window.
class CCreationHost {
 public:
  virtual ~CCreationHost() = default;
  // Office documents may go to the creator program: false once the operator
  // answered No to the start-up question about Office.
  [[nodiscard]] virtual bool IsOfficeCreationAllowed() const = 0;
};

// One pass of the creation thread; true when it took a job. `ownStop` (may
// be null) is the thread's own stop request besides g_hStopEvent: a job
// waiting for its creator then kills it and goes back to the creator queue.
// An exception while a job is handled is caught and logged ("Creation
// thread: Exception"); any other reaches the caller.
bool CreationThreadPass(CCreationHost& host, const platform::ManualResetEvent* ownStop);

// The supported extensions and the Office ones among them, lower case.
[[nodiscard]] bool IsCreationExtension(const std::string& lowerExt);
[[nodiscard]] bool IsOfficeExtension(const std::string& lowerExt);
