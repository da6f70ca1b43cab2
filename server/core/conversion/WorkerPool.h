#pragma once
// The pool of worker threads that supervise small conversions. The small-file
// launcher reserves an idle worker for a job, starts the engine only then,
// and hands the running process to that worker; the worker supervises it and
// comes back to the idle list when the job has completely ended.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/jobs/JobRecord.h"

class CWaitingThread;

// One running small conversion, made by the launcher and owned by the worker
// that supervises it.
struct _PROCESS_RECORD {
  uint64_t job_id = 0;  // the key of the job in the pool's busy map
  std::string file_path;
  std::string out_path;
  std::string jtfile;
  std::string email;  // the sender's address for a mailed job, else empty
  std::string out_name;
  std::string ticket_copy;  // the job's own copy of its ticket, if any
  int32_t type = 0;
  platform::Process process;                  // the engine
  std::filesystem::file_time_type started{};  // when the engine was started
  // Holds the input as a job's while the record lives: the worker drops the
  // record when the job has ended, before it gives itself back to the pool.
  CJobInProgress in_progress;
  // The job as it was queued, and its key: a job the server's stop ends goes
  // back to the small-file queue, so the waiting-list save keeps it.
  JobPtr job;
  uint32_t queue_key = 0;
};

// A process record for `job` (without a process yet), under a new job id.
std::unique_ptr<_PROCESS_RECORD> MakeProcessRecord(const _JOB_RECORD& job);

class CWorkerPool {
 public:
  CWorkerPool() = default;
  // Stops and joins every worker.
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Takes a new worker (already waiting for work) and lists it idle.
  void AddIdle(std::unique_ptr<CWaitingThread> worker);
  // Takes the first idle worker and enters it busy under the record's job id;
  // nullptr when every worker is busy. The caller then starts the engine and
  // hands the record over with CWaitingThread::Start, or gives the worker
  // back with Release when the engine could not be started.
  CWaitingThread* AssignJob(const _PROCESS_RECORD& record);
  // Moves the worker busy under `jobId` back to the idle list; nothing when
  // no worker is busy under it.
  void Release(uint64_t jobId);
  [[nodiscard]] int GetBusyCount() const;
  [[nodiscard]] int GetIdleCount() const;
  // Workers ever added.
  [[nodiscard]] int GetWorkerCount() const;
  // Asks every worker to end once its present job is over, and joins them.
  // The server calls it at exit, after the running jobs have ended.
  void Shutdown();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<CWaitingThread>> m_workers;
  std::deque<CWaitingThread*> m_idle;
  std::map<uint64_t, CWaitingThread*> m_busy;
};

extern CWorkerPool g_workerPool;
