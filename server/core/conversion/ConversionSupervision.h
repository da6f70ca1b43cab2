#pragma once
// Supervision of one running engine process, shared by the workers (small
// files) and the large-file thread: wait for it in steps up to the TimeOut
// setting, end it at the time-out or when the operator terminated its job,
// and then clean up after it: partial results deleted, the job's own ticket
// copy deleted, the source archived in the failed-files folder, the error
// note written.

#include <filesystem>
#include <string>

#include "platform/process/Process.h"
#include "server/core/jobs/JobRecord.h"
#include "server/core/conversion/WorkerPool.h"

// The log texts that differ between a worker and the large-file thread. Each
// line is "Error: Filename=\"<input>\"" followed by the suffix.
struct SupervisionTexts {
  const char* timeoutSuffix;
  const char* timeoutMessage;  // error note and mail
  const char* terminatedSuffix;
};
extern const SupervisionTexts kWorkerSupervisionTexts;
extern const SupervisionTexts kLargeFileSupervisionTexts;

// The job under supervision: exactly one of the two records is given.
struct SupervisedJob {
  const _PROCESS_RECORD* process = nullptr;  // a worker's job
  const _JOB_RECORD* job = nullptr;          // the large-file thread's job
  std::filesystem::file_time_type started{};

  [[nodiscard]] const std::string& FilePath() const;
  [[nodiscard]] const std::string& OutPath() const;
  [[nodiscard]] const std::string& OutName() const;
  [[nodiscard]] const std::string& JobTicket() const;
  [[nodiscard]] const std::string& TicketCopy() const;
};

// Stopped: the server is ending (g_hStopEvent). The engine was killed and
// its partial results deleted; the job is not failed, and its caller puts
// it back in its queue, so that the waiting-list save keeps it for the next
// start.
enum class ConversionEnd { Finished, TimedOut, Terminated, Stopped };

// The engine's exit code of a job whose results it delivered. A delivered
// job whose source is still where it was, beside a result written since the
// job started, is remembered among the unarchived sources.
inline constexpr int kEngineDelivered = 1;
// The engine's exit code of a job it failed: it wrote the note and moved the
// source to the failed folder. A source still where it was, the same file the
// job took, is remembered among the unarchived sources.
inline constexpr int kEngineFailed = 0;

// Waits for `engine` in steps of g_conversionTiming.supervisionStep. The
// first step that expires after g_nTimeOut expired steps ends the job as
// timed out; a step that expires while the job's status row `row` reads
// "Terminated..." ends it as terminated by the operator; the server's stop
// ends the step at once and the job as stopped. Then reads the exit code
// back. The engine has ended when this returns.
ConversionEnd SuperviseConversion(platform::Process& engine, const SupervisedJob& job, int row,
                                  const SupervisionTexts& texts);

// Puts a job that was taken but did not run to its end (the server stops)
// back in `queue`, under its key when that is free, and lets go of its input.
void ReturnJobToQueue(CJobQueue& queue, JobPtr job, uint32_t key, CJobInProgress& held);

// Kills the engine and waits until it is gone (a job thread that fails never
// leaves its engine running unsupervised).
void KillConverter(platform::Process& engine);

// Moves the job's input into the failed-files folder (FailedFolderOrInstallation):
// a mailed job's into "Email/<sender>", any other into "WatchFolder/<y>-<m>-<d>"
// (today, no zero padding), named "<output name>.pdf"; a name already there
// gives "<output name>_copy1.pdf" and so on. The input is deleted only after
// the copy succeeded. An input that cannot be copied there is remembered
// among the unarchived sources (UnarchivedSources.h): it waits in its folder,
// is never taken again, and is moved later.
void ArchiveSourceFile(const _PROCESS_RECORD& job);
void ArchiveSourceFile(const _JOB_RECORD& job);

// A queued job the operator ended: its input leaves the folder the server
// would take it up from again (a watch folder, a sender's mail folder) for
// the failed-files folder as ArchiveSourceFile moves it, under its own
// extension; an input elsewhere stays. The note
// "<output name>_error.txt" beside its results says that the operator ended it.
void EndKilledJob(const _JOB_RECORD& job);

// "<system folder>/Failed": where the input of a job the server ended (timed
// out, killed, never started) goes when the configuration names no failed
// folder. Left where it is, the next start would take it up again.
[[nodiscard]] std::string InstallationFailedFolder();
// The configuration's failed folder, else InstallationFailedFolder().
[[nodiscard]] std::string FailedFolderOrInstallation();
// Where a failed watch-folder job's source goes below `failedFolder` today:
// "WatchFolder/<y>-<m>-<d>" (no zero padding).
[[nodiscard]] std::string TodaysFailedFolder(const std::string& failedFolder);

// Deletes the job ticket when it is the job's own copy (its ticket copy, or a
// file in the temporary ticket folder that no folder or mailbox names), never
// a ticket shared by a folder, mailbox or schedule.
void DeleteJobTicketCopy(const std::string& jobTicket, const std::string& ticketCopy);

// Deletes the results a killed engine may have left: "<output name><suffix>"
// in the result folder for every result kind, and the files of the HTML
// pictures folder, where written since `started`. Older files of the same
// name are someone's earlier results and stay. A name that is not one plain
// path component deletes nothing.
void DeletePartialOutput(const std::string& outPath, const std::string& outName,
                         std::filesystem::file_time_type started);

// The engine could not be started for the job: one error line in the log and
// the error log, the job counted, its ticket copy deleted, its source
// archived and its error note written, so no thread waits for a process that
// does not exist.
void FailUnstartedConversion(const SupervisedJob& job, const std::string& reason);

// The job's result folder cannot take its results (a part below its output
// folder is a link, no folder, or cannot be written): as an unstarted
// conversion, with `problem` as the reason in the log, the error note (when
// it can be written at all) and the sender's mail. Its queue goes on with the
// next job.
void FailConversionForResultFolder(const _JOB_RECORD& job, const std::string& problem);
