#pragma once
// The long-lived service threads of the server and the loop they share: wait
// up to 2 s on the stop event, sleep 200 ms, then one pass of work. Nothing
// suspends or ends a thread from outside: an intake thread parks at its gate
// right before each pass, and every thread ends by itself once the stop event
// (or its own stop request) is set.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/sync/ManualResetEvent.h"
#include "platform/sync/WorkSignal.h"
#include "platform/sync/ServiceGate.h"

// One thread running `body` from construction until the body returns.
class CServiceThread {
 public:
  explicit CServiceThread(std::function<void()> body);
  // Joins: whoever destroys it has made the body return (stop event set).
  ~CServiceThread();
  CServiceThread(const CServiceThread&) = delete;
  CServiceThread& operator=(const CServiceThread&) = delete;

  // The body has returned (normally or after an unexpected exception).
  [[nodiscard]] bool HasEnded() const { return m_bEnded.load(); }
  void Join();

 private:
  std::atomic<bool> m_bEnded{false};
  std::thread m_thread;
};

// One service thread's loop.
struct ServiceLoop {
  // One pass of the thread's work.
  std::function<void()> pass;
  // Where an intake thread parks between passes while the server saves or
  // reloads its jobs; nullptr for a thread that never parks.
  platform::ServiceGate* gate = nullptr;
  // Besides g_hStopEvent, a stop request of this thread alone (a thread that
  // is replaced while the server runs); nullptr for none.
  const platform::ManualResetEvent* ownStop = nullptr;
  // The pause between passes: g_conversionTiming's stop wait and pass sleep
  // when zero, else one wait of this length.
  std::chrono::milliseconds interval{0};
  // Rung when work for this thread arrives: the pause between passes then
  // ends at once. nullptr: the pause runs its course.
  const platform::WorkSignal* wakeOn = nullptr;
  // Called when an unexpected exception reaches the loop; the thread then
  // ends. Empty: the thread just ends.
  std::function<void()> onFailure;
};

// Runs `loop` until the stop event, the gate's stop or the thread's own stop
// request is seen. Never throws.
void RunServiceLoop(const ServiceLoop& loop);

// The dispatcher thread's loop: `pass` as soon as the incoming list changes,
// at the latest after the usual pause, parked at `gate` (nullptr: never) while
// the server saves or reloads its jobs.
[[nodiscard]] ServiceLoop DispatcherLoop(std::function<void()> pass, platform::ServiceGate* gate,
                                         std::function<void()> onFailure);
