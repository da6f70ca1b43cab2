#include "server/core/conversion/WaitingThread.h"

#include "server/core/conversion/ConversionState.h"
#include "server/core/conversion/ConversionSupervision.h"
#include "server/core/jobs/JobQueue.h"
#include "server/core/log/ServerLog.h"
#include "server/core/log/ServerState.h"

CWaitingThread::CWaitingThread(CWorkerPool& pool) : m_pool(pool) {
  m_thread = std::thread([this] { Run(); });
}

CWaitingThread::~CWaitingThread() {
  RequestStop();
  Join();
}

void CWaitingThread::Start(std::unique_ptr<_PROCESS_RECORD> record) {
  {
    std::lock_guard lock(m_mutex);
    m_pRecord = std::move(record);
  }
  m_wake.notify_one();
}

void CWaitingThread::RequestStop() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_one();
}

void CWaitingThread::Join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CWaitingThread::Run() {
  for (;;) {
    std::unique_ptr<_PROCESS_RECORD> record;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_pRecord != nullptr || m_bStop; });
      // A job handed over before the stop request is still supervised.
      if (!m_pRecord) return;
      record = std::move(m_pRecord);
    }
    Supervise(*record);
    const uint64_t jobId = record->job_id;
    record.reset();
    m_pool.Release(jobId);
    g_jobsChanged.Notify();
  }
}

void CWaitingThread::Supervise(_PROCESS_RECORD& record) {
  // The launcher counted the job in g_nRunning when it handed it over.
  int row = -1;
  try {
    g_pLog->IncrementCounter(1);
    g_pLog->UpdateWorkerRows();
    row = g_pLog->AddJobRow(record.file_path);
    const ConversionEnd end = SuperviseConversion(record.process, SupervisedJob{&record, nullptr, record.started}, row,
                                                  kWorkerSupervisionTexts);
    if (end == ConversionEnd::Stopped && record.job)
      ReturnJobToQueue(g_smallQueue, std::move(record.job), record.queue_key, record.in_progress);
  } catch (...) {
    // The job's supervision is over; its engine must not run on unwatched.
    try {
      KillConverter(record.process);
    } catch (...) {
    }
  }
  // The rows are refreshed after the count is lowered, so they never show an
  // ended job as working.
  record.process = platform::Process();
  if (--g_nRunning <= 1) g_bSmallActive = false;
  try {
    g_pLog->WriteReportLine(row);
    g_pLog->UpdateWorkerRows();
  } catch (...) {
  }
}
