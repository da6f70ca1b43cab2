#include "server/core/jobs/JobQueue.h"

#include <algorithm>
#include <mutex>

#include "platform/base/SystemDir.h"
#include "server/core/log/ServerLog.h"

CJobLock g_csQueues("g_csQueues", 1);
CJobLock g_csIncoming("g_csIncoming", 2);

std::deque<JobPtr> g_incomingJobs;
platform::WorkSignal g_jobsChanged;
platform::WorkSignal g_incomingChanged;
platform::WorkSignal g_ticketJobsChanged;
std::deque<JobPtr> g_ticketJobs;
CJobQueue g_creatorQueue;
CJobQueue g_smallQueue;
CJobQueue g_largeQueue;

int g_nSizeBoundary = 0;

namespace {

// The inputs of the jobs in progress, each with how many jobs hold it;
// guarded by g_csIncoming.
std::map<std::string, int> g_jobsInProgress;
// The output names (result folder, name) of the jobs in progress that have
// one, each with how many jobs hold it; guarded by g_csIncoming.
std::map<std::pair<std::string, std::string>, int> g_outputsInProgress;

// The result folder and output name a job holds while in progress; none
// without an output name.
std::pair<std::string, std::string> OutputOf(const _JOB_RECORD& job) {
  if (job.out_name.empty()) return {};
  return {platform::StripTrailingSeparators(job.out_path), job.out_name};
}

}  // namespace

CJobInProgress::CJobInProgress(const std::string& path) : CJobInProgress(path, {}) {}

CJobInProgress::CJobInProgress(const _JOB_RECORD& job) : CJobInProgress(job.file_path, OutputOf(job)) {}

CJobInProgress::CJobInProgress(std::string path, std::pair<std::string, std::string> output)
    : path_(std::move(path)), output_(std::move(output)) {
  std::lock_guard lock(g_csIncoming);
  ++g_jobsInProgress[path_];
  if (!output_.second.empty()) ++g_outputsInProgress[output_];
  held_ = true;
}

CJobInProgress& CJobInProgress::operator=(CJobInProgress&& other) noexcept {
  if (this != &other) {
    Leave();
    path_ = std::move(other.path_);
    output_ = std::move(other.output_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void CJobInProgress::Leave() {
  if (!held_) return;
  held_ = false;
  std::lock_guard lock(g_csIncoming);
  const auto it = g_jobsInProgress.find(path_);
  if (it != g_jobsInProgress.end() && --it->second <= 0) g_jobsInProgress.erase(it);
  if (output_.second.empty()) return;
  const auto out = g_outputsInProgress.find(output_);
  if (out != g_outputsInProgress.end() && --out->second <= 0) g_outputsInProgress.erase(out);
}

bool OutputNameInProgress(const std::string& folder, const std::string& name) {
  std::lock_guard lock(g_csIncoming);
  return g_outputsInProgress.count({folder, name}) != 0;
}

std::size_t JobsInProgressCount() {
  std::lock_guard lock(g_csIncoming);
  std::size_t count = 0;
  for (const auto& [path, jobs] : g_jobsInProgress) count += static_cast<std::size_t>(jobs);
  return count;
}

std::set<std::string> PathsHeldByJobs() {
  // One after the other, in the locks' order: std::scoped_lock may take them
  // the other way round when the second is busy, which the locks refuse.
  std::lock_guard queues(g_csQueues);
  std::lock_guard incoming(g_csIncoming);
  std::set<std::string> paths;
  for (const auto* list : {&g_incomingJobs, &g_ticketJobs}) {
    for (const JobPtr& job : *list) {
      if (!job) continue;
      paths.insert(job->file_path);
      // A document whose job is a per-job ticket is that job's input too.
      if (!job->document_path.empty()) paths.insert(job->document_path);
      // A ticket dropped into a folder stays there as the ticket copy of the
      // jobs made from it.
      if (!job->ticket_copy.empty()) paths.insert(job->ticket_copy);
    }
  }
  for (const CJobQueue* queue : {&g_creatorQueue, &g_smallQueue, &g_largeQueue}) {
    for (const auto& [key, job] : *queue) {
      paths.insert(job->file_path);
      if (!job->ticket_copy.empty()) paths.insert(job->ticket_copy);
    }
  }
  for (const auto& [path, jobs] : g_jobsInProgress) paths.insert(path);
  return paths;
}

bool CJobQueue::Add(uint32_t key, JobPtr&& job) {
  if (!job || Contains(key)) return false;
  jobs_.emplace(key, std::move(job));
  g_jobsChanged.Notify();
  return true;
}

uint32_t CJobQueue::FirstFreeKey(uint32_t key) const {
  for (auto it = jobs_.lower_bound(key); it != jobs_.end() && it->first == key; ++it) ++key;
  return key;
}

const _JOB_RECORD* CJobQueue::PeekFirst(uint32_t* key) const {
  if (jobs_.empty()) return nullptr;
  if (key) *key = jobs_.begin()->first;
  return jobs_.begin()->second.get();
}

JobPtr CJobQueue::TakeFirst(uint32_t* key) {
  if (jobs_.empty()) return nullptr;
  auto node = jobs_.extract(jobs_.begin());
  if (key) *key = node.key();
  return std::move(node.mapped());
}

JobPtr TakeHeadIfStill(CJobQueue& queue, uint32_t key, const std::function<bool(const _JOB_RECORD&)>& same) {
  std::lock_guard lock(g_csQueues);
  uint32_t nowKey = 0;
  const _JOB_RECORD* head = queue.PeekFirst(&nowKey);
  if (head == nullptr || nowKey != key || !same(*head)) return nullptr;
  return queue.TakeFirst(&nowKey);
}

JobPtr CJobQueue::Take(uint32_t key) {
  auto node = jobs_.extract(key);
  if (node.empty()) return nullptr;
  return std::move(node.mapped());
}

bool AppendIncomingJob(JobPtr&& job) {
  if (!job) return false;
  if (const char* field = FindOverlongJobPath(*job)) {
    const std::string line = "Error: Filename=\"" + job->file_path + "\", Path too long (" + field + ")";
    g_pLog->WriteLine(line);
    g_pErrorLog->WriteLine(line);
    return false;
  }
  {
    std::lock_guard lock(g_csIncoming);
    g_incomingJobs.push_back(std::move(job));
  }
  g_incomingChanged.Notify();
  return true;
}

namespace {

// The text after the last "." of the path, or the whole path when it has
// none, lower-cased: the rule the key and the filing share.
bool IsPdfPath(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  return platform::EqualsNoCase(ext, "pdf");
}

}  // namespace

CJobQueue& SelectJobQueue(const _JOB_RECORD& job) {
  if (!IsPdfPath(job.file_path)) return g_creatorQueue;
  // In 64 bits, so a boundary of 4 GB or more does not wrap to a small one.
  const int64_t boundary = int64_t{std::max(g_nSizeBoundary, 0)} * 1048576;
  return int64_t{job.file_size} < boundary ? g_smallQueue : g_largeQueue;
}

uint32_t JobKeyForTime(const platform::LocalTime& now, int32_t priority) {
  const int64_t digits = int64_t{now.month % 10} * 100000000 + int64_t{now.day} * 1000000 + int64_t{now.hour} * 10000 +
                         int64_t{now.minute} * 100 + now.second;
  // 64-bit arithmetic so that any priority wraps as the unsigned key it becomes.
  return static_cast<uint32_t>(digits - int64_t{priority} * 10000);
}

uint32_t MakeJobKey(const _JOB_RECORD* job) {
  std::lock_guard lock(g_csQueues);
  uint32_t key = JobKeyForTime(platform::Clock().Local(), job->priority);
  const CJobQueue& queue = SelectJobQueue(*job);
  return queue.FirstFreeKey(key);
}
