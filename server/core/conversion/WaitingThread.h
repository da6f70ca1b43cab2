#pragma once
// One worker of the pool: a thread that waits for a running engine process,
// supervises it until it ends, and waits again.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "server/core/conversion/WorkerPool.h"

class CWaitingThread {
 public:
  // Starts the thread, which waits for its first job. The worker gives itself
  // back to `pool` after every job.
  explicit CWaitingThread(CWorkerPool& pool);
  // Asks the thread to end after its present job and joins it.
  ~CWaitingThread();
  CWaitingThread(const CWaitingThread&) = delete;
  CWaitingThread& operator=(const CWaitingThread&) = delete;

  // Hands the worker its job and wakes it. A wake-up given before the thread
  // waits is kept, so no job is lost. The caller has counted the job in
  // g_nRunning; the worker takes it off when the job has ended.
  void Start(std::unique_ptr<_PROCESS_RECORD> record);
  void RequestStop();
  void Join();

 private:
  void Run();
  void Supervise(_PROCESS_RECORD& record);

  CWorkerPool& m_pool;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::unique_ptr<_PROCESS_RECORD> m_pRecord;
  bool m_bStop = false;
  std::thread m_thread;
};
