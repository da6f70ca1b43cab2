#include "server/core/run/ServiceThreads.h"

#include "server/core/conversion/ConversionState.h"
#include "server/core/jobs/JobQueue.h"

CServiceThread::CServiceThread(std::function<void()> body)
    : m_thread([this, body = std::move(body)] {
        try {
          body();
        } catch (...) {
          // The body reports its own failures; nothing may escape a thread.
        }
        m_bEnded = true;
      }) {}

CServiceThread::~CServiceThread() { Join(); }

void CServiceThread::Join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

namespace {

bool StopSeen(const ServiceLoop& loop) {
  return g_hStopEvent.IsSet() || (loop.ownStop != nullptr && loop.ownStop->IsSet()) ||
         (loop.gate != nullptr && loop.gate->StopRequested());
}

// The wait between passes; true when the thread is to end. `seen` is the
// generation of loop.wakeOn read before the last pass.
bool WaitBetweenPasses(const ServiceLoop& loop, uint64_t seen) {
  const ConversionTiming& timing = g_conversionTiming;
  if (loop.ownStop != nullptr && loop.wakeOn == nullptr) {
    // A thread with a stop of its own is ended through it (at exit as well).
    const auto interval = loop.interval.count() > 0 ? loop.interval : timing.stopWait;
    return loop.ownStop->WaitFor(interval) || StopSeen(loop);
  }
  if (loop.interval.count() > 0) return g_hStopEvent.WaitFor(loop.interval);
  if (loop.wakeOn != nullptr) {
    // The stop rings the same bell; so does whoever sets the thread's own stop.
    if (StopSeen(loop)) return true;
    (void)loop.wakeOn->WaitForChange(seen, timing.stopWait + timing.passSleep);
    return StopSeen(loop);
  }
  if (g_hStopEvent.WaitFor(timing.stopWait)) return true;
  std::this_thread::sleep_for(timing.passSleep);
  return false;
}

}  // namespace

void RunServiceLoop(const ServiceLoop& loop) {
  try {
    uint64_t seen = loop.wakeOn != nullptr ? loop.wakeOn->Generation() : 0;
    for (;;) {
      if (WaitBetweenPasses(loop, seen)) break;
      // Parked here, a thread holds no job: the server may save or reload
      // the job containers meanwhile. Its own stop releases it, so a thread
      // replaced while the gate is paused ends instead of being waited for.
      if (loop.gate != nullptr && !loop.gate->Pass(loop.ownStop)) break;
      if (StopSeen(loop)) break;
      if (loop.wakeOn != nullptr) seen = loop.wakeOn->Generation();
      if (loop.pass) loop.pass();
    }
  } catch (...) {
    if (loop.onFailure) {
      try {
        loop.onFailure();
      } catch (...) {
      }
    }
  }
}

ServiceLoop DispatcherLoop(std::function<void()> pass, platform::ServiceGate* gate, std::function<void()> onFailure) {
  return {.pass = std::move(pass), .gate = gate, .wakeOn = &g_incomingChanged, .onFailure = std::move(onFailure)};
}
