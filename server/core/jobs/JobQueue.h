#pragma once
// The job containers and the key rule.
//
// A new job is appended to the incoming list; the dispatcher files it under a
// key into one of three queues (or the ticket list), and the takers always
// take the lowest key, so the key decides the order of work.
//
// Locks: g_csQueues guards the three queues, g_csIncoming the incoming list,
// the ticket list and the inputs of the jobs in progress. A thread that needs
// both takes g_csQueues first; the reverse order is refused at run time (see
// CJobLock).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/sync/WorkSignal.h"
#include "server/core/jobs/JobLock.h"
#include "server/core/jobs/JobRecord.h"

// Jobs filed under unique keys, handed out lowest key first.
class CJobQueue {
 public:
  using Map = std::map<uint32_t, JobPtr>;

  [[nodiscard]] bool Contains(uint32_t key) const { return jobs_.count(key) != 0; }
  // The lowest key at or above `key` that no job uses. Walks the run of used
  // keys in one pass, so many jobs keyed in the same second stay cheap.
  [[nodiscard]] uint32_t FirstFreeKey(uint32_t key) const;
  // Files `job` under `key` and takes it; when the key is already used the
  // queue is left as it was, `job` still owns the record and false is returned.
  [[nodiscard]] bool Add(uint32_t key, JobPtr&& job);
  // The job with the lowest key, left in the queue; nullptr when empty.
  [[nodiscard]] const _JOB_RECORD* PeekFirst(uint32_t* key = nullptr) const;
  // Removes and returns the job with the lowest key; nullptr when empty.
  JobPtr TakeFirst(uint32_t* key = nullptr);
  // Removes and returns the job under `key`; nullptr when there is none.
  JobPtr Take(uint32_t key);
  void Clear() { jobs_.clear(); }

  [[nodiscard]] std::size_t Count() const { return jobs_.size(); }
  [[nodiscard]] bool IsEmpty() const { return jobs_.empty(); }
  // Ascending key order, for the waiting-list save and the jobs dialog.
  [[nodiscard]] Map::const_iterator begin() const { return jobs_.begin(); }
  [[nodiscard]] Map::const_iterator end() const { return jobs_.end(); }

 private:
  Map jobs_;
};

extern CJobLock g_csQueues;    // taken first
extern CJobLock g_csIncoming;  // taken second

extern std::deque<JobPtr> g_incomingJobs;  // arrival order: append at the end, take from the front
extern std::deque<JobPtr> g_ticketJobs;    // jobs whose input is a job ticket
extern CJobQueue g_creatorQueue;           // documents to be made into PDFs

// Takes the head of `queue`, under g_csQueues, only while it is still the job
// that was looked at without the lock: filed under `key` and accepted by
// `same`. Another thread may have taken or replaced it meanwhile; nullptr then.
JobPtr TakeHeadIfStill(CJobQueue& queue, uint32_t key, const std::function<bool(const _JOB_RECORD&)>& same);
extern CJobQueue g_smallQueue;             // PDFs below the size boundary
extern CJobQueue g_largeQueue;             // PDFs at or above it

// Rung when there is new work for the job threads: a job filed into a queue,
// a worker freed, the stop. The threads wait on it between passes, so a job
// starts as soon as it can.
extern platform::WorkSignal g_jobsChanged;
// Rung when an entry is appended to the incoming list, and at the stop: the
// dispatcher's doorbell.
extern platform::WorkSignal g_incomingChanged;
// Rung when a job is filed in the ticket list, and at the stop: the ticket
// thread's doorbell.
extern platform::WorkSignal g_ticketJobsChanged;

// The SizeBoundary setting in MB; the configuration loader assigns it.
extern int g_nSizeBoundary;

// Appends `job` to the incoming list under g_csIncoming. A record with a path
// longer than the record allows is refused: a line naming the file and the
// field goes to the log and the error log, false is returned and `job` still
// owns the record.
[[nodiscard]] bool AppendIncomingJob(JobPtr&& job);

// The queue a job is filed in: PDFs by size against g_nSizeBoundary, every
// other file (job tickets included) the creator queue.
CJobQueue& SelectJobQueue(const _JOB_RECORD& job);

// The time part of a key: nine digits month (last digit only), day, hour,
// minute, second, less priority times 10,000 (each unit of priority makes the
// job look one hour older), taken as unsigned 32 bits.
[[nodiscard]] uint32_t JobKeyForTime(const platform::LocalTime& now, int32_t priority);

// The key under which `job` is to be filed now: the time part for the clock's
// current local time, raised by one until it is free in the job's target
// queue. The caller holds g_csQueues from here until the job is filed, or the
// key may be taken by someone else in between.
[[nodiscard]] uint32_t MakeJobKey(const _JOB_RECORD* job);

// The input of a job that has left the lists and queues to be worked on (the
// dispatcher's entries in hand, a conversion taken for an engine): while the
// token lives, the path counts as held by a job, so a rescan of its folder
// makes no second job of it. Entered as the job leaves its list or queue,
// under the lock guarding that list, and left when the token goes, whichever
// way the job ends. Both take g_csIncoming: never build or drop a token while
// holding the worker pool's lock.
//
// A job taken to be made into a PDF also holds its output name: until its
// PDF is there, no other job may be given that name in its result folder.
class CJobInProgress {
 public:
  CJobInProgress() = default;
  explicit CJobInProgress(const std::string& path);
  // The job's input, and its output name in its result folder when it has one.
  explicit CJobInProgress(const _JOB_RECORD& job);
  ~CJobInProgress() { Leave(); }
  CJobInProgress(CJobInProgress&& other) noexcept
      : path_(std::move(other.path_)), output_(std::move(other.output_)), held_(other.held_) {
    other.held_ = false;
  }
  CJobInProgress& operator=(CJobInProgress&& other) noexcept;
  CJobInProgress(const CJobInProgress&) = delete;
  CJobInProgress& operator=(const CJobInProgress&) = delete;

  // The path is no longer held by this token; nothing when it holds none.
  void Leave();
  [[nodiscard]] bool Holds() const { return held_; }

 private:
  CJobInProgress(std::string path, std::pair<std::string, std::string> output);

  std::string path_;
  // Result folder (without trailing separators) and output name; empty
  // folder and name when the token holds none.
  std::pair<std::string, std::string> output_;
  bool held_ = false;
};

// A job in progress holds output name `name` in result folder `folder`
// (trailing separators removed). Takes g_csIncoming.
[[nodiscard]] bool OutputNameInProgress(const std::string& folder, const std::string& name);

// How many jobs are in progress (entries of the registry the tokens fill).
[[nodiscard]] std::size_t JobsInProgressCount();

// Every input path a job holds right now: the incoming list, the ticket list
// (with the documents its per-job tickets were written for), the three queues
// and the jobs in progress, with the ticket copies of the listed and queued
// jobs (a ticket dropped into a folder is that of the jobs made from it). Paths are whole and compared exactly. Takes
// g_csQueues, then g_csIncoming.
[[nodiscard]] std::set<std::string> PathsHeldByJobs();
