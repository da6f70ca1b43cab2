/*
 * Holds the server-wide conversion state, idle and unpaused at start, and the call that ends the
 * service threads.
 */
#include "server/core/conversion/ConversionState.h"

#include "server/core/jobs/JobQueue.h"

std::atomic<int> g_serverState{kServerIdle};
std::atomic<bool> g_bPaused{false};
std::atomic<bool> g_bCreationActive{false};
std::atomic<bool> g_bSmallActive{false};
std::atomic<bool> g_bLowDisk{false};

platform::ManualResetEvent g_hStopEvent;
platform::ServiceGate g_pauseGate;

ConversionTiming g_conversionTiming;

void RequestServiceStop() {
  // Set before the wake-ups, so that a thread they rouse already finds the stop event set.
  g_hStopEvent.Set();
  g_jobsChanged.Notify();
  g_incomingChanged.Notify();
  g_ticketJobsChanged.Notify();
}
