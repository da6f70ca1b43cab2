#pragma once
// The two threads that start the conversion engine for queued PDF jobs. The
// small-file launcher starts one engine per job of the small-file queue and
// hands it to an idle worker of the pool, so up to NumOfThread-1 small
// conversions run side by side; the large-file thread runs the large-file
// queue one job at a time and supervises each engine itself. Neither starts
// a job while the server is paused, in creation mode or a creation job runs,
// while the result folder's disk is short of space, or while memory is short.
//
// Both follow the service-thread contract: wait up to 2 s on g_hStopEvent,
// sleep 200 ms, one pass. The small-file launcher parks at g_pauseGate at the
// top of each pass while the server is paused; at exit, resume (or stop) the
// gate as well as setting the stop event.

#include "server/core/conversion/ConversionState.h"

// Thread bodies; each returns 0 once the stop event is set and the
// conversions it waits for have ended. An unexpected exception calls
// host->OnJobThreadFailed() and ends the thread.
unsigned SmallFileLauncherThreadProc(CConversionHost* host);
// The large-file thread also ends on `ownStop` (rung together with
// g_jobsChanged): it is then being replaced while the server runs, so it does
// not wait for the small conversions.
unsigned LargeFileThreadProc(CConversionHost* host, const platform::ManualResetEvent* ownStop = nullptr);

// One pass of each, for the thread bodies and for tests that drive them.
// True when the pass took a job (started or failed it): the thread then
// looks for the next one at once instead of waiting for new work.
bool SmallFileLauncherPass(CConversionHost& host);
// The large-file thread's own count in g_nRunning is raised by its thread body.
bool LargeFilePass(CConversionHost& host);
