/*
 * Keeps ownership of the workers apart from their scheduling: one vector owns them, while an idle
 * queue and a busy map hold bare pointers to them. AssignJob moves a worker from idle to busy and
 * Release moves it back, under one mutex. Shutdown stops and joins them.
 */
#include "server/core/conversion/WorkerPool.h"

#include <algorithm>
#include <atomic>

#include "server/core/conversion/WaitingThread.h"

CWorkerPool g_workerPool;

std::unique_ptr<_PROCESS_RECORD> MakeProcessRecord(const _JOB_RECORD& job) {
  static std::atomic<uint64_t> lastJobId{0};
  auto record = std::make_unique<_PROCESS_RECORD>();
  // Counts before use, so the first job gets id 1 and the default 0 is not given out.
  record->job_id = ++lastJobId;
  record->file_path = job.file_path;
  record->out_path = job.out_path;
  record->jtfile = job.jtfile;
  record->email = job.type == 1 ? job.email : std::string();
  record->out_name = job.out_name;
  record->ticket_copy = job.ticket_copy;
  record->type = job.type;
  return record;
}

CWorkerPool::~CWorkerPool() { Shutdown(); }

void CWorkerPool::AddIdle(std::unique_ptr<CWaitingThread> worker) {
  if (!worker) return;
  std::lock_guard lock(m_mutex);
  m_idle.push_back(worker.get());
  m_workers.push_back(std::move(worker));
}

CWaitingThread* CWorkerPool::AssignJob(const _PROCESS_RECORD& record) {
  std::lock_guard lock(m_mutex);
  // An id already busy is refused too: emplace would keep the old entry and the popped worker
  // would be in neither list.
  if (m_idle.empty() || m_busy.count(record.job_id) != 0) return nullptr;
  CWaitingThread* worker = m_idle.front();
  m_idle.pop_front();
  m_busy.emplace(record.job_id, worker);
  return worker;
}

void CWorkerPool::Release(uint64_t jobId) {
  std::lock_guard lock(m_mutex);
  const auto it = m_busy.find(jobId);
  // A repeated release ends here, so no worker is listed idle twice.
  if (it == m_busy.end()) return;
  m_idle.push_back(it->second);
  m_busy.erase(it);
}

int CWorkerPool::GetBusyCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_busy.size());
}

int CWorkerPool::GetIdleCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_idle.size());
}

int CWorkerPool::GetWorkerCount() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_workers.size());
}

void CWorkerPool::Shutdown() {
  std::vector<std::unique_ptr<CWaitingThread>> workers;
  {
    std::lock_guard lock(m_mutex);
    for (auto& w : m_workers) w->RequestStop();
    workers = std::move(m_workers);
    m_workers.clear();
  }
  // Joined outside the lock: a worker ending its last job gives itself back.
  for (auto& w : workers) w->Join();
  std::lock_guard lock(m_mutex);
  // Cleared after the joins, since a last Release may still add a pointer that dangles once the
  // workers are destroyed.
  m_idle.clear();
  m_busy.clear();
}
