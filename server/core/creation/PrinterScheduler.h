#pragma once
// The creation road prints through the CUPS scheduler that serves the
// virtual printer. An installation told it has one (QUORBIS_PRINTER_SCHEDULER
// "private", its own scheduler reached through CUPS_SERVER, or "machine")
// takes a document to create only once that scheduler answers: a server
// started before its scheduler, or one whose scheduler is being started
// again, keeps its documents waiting in their queue and tries them again,
// where the creator would have failed them. Waiting is bounded: after
// kSchedulerPatience without an answer the documents go on all the same and
// fail with the creator's reason, as a printer that is missing does.

#include <chrono>

// Long enough for a scheduler to be started again after its server's end
// (the watchdog looks every ten seconds, a scheduler starts in a few), short
// of the nine minutes after which the mode alternation would hold the
// conversions back for the documents that wait.
inline constexpr std::chrono::minutes kSchedulerPatience{5};

// True when a creation job may be taken now: no scheduler is expected, it
// answers, or it has been silent for longer than kSchedulerPatience. Says
// in the log when documents begin to wait, when the wait ends and when it
// was given up.
bool PrinterSchedulerReady();
