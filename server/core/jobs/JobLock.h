#pragma once
// The job containers' locks. They are re-entrant for the thread that holds
// them, and each carries a rank: a thread may only take a lock whose rank is
// not below one it already holds (other than re-taking a lock it has). Taking
// them in the wrong order is refused with std::logic_error at once, so a
// deadlock that would show only under load shows in the first test that walks
// that path.

#include <mutex>

class CJobLock {
 public:
  CJobLock(const char* name, int rank) : name_(name), rank_(rank) {}
  CJobLock(const CJobLock&) = delete;
  CJobLock& operator=(const CJobLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  [[nodiscard]] const char* Name() const { return name_; }
  [[nodiscard]] int Rank() const { return rank_; }
  // True when the calling thread holds this lock.
  [[nodiscard]] bool IsHeldByCurrentThread() const;

 private:
  void CheckOrder() const;
  void NoteTaken();

  std::recursive_mutex mutex_;
  const char* name_;
  int rank_;
};
