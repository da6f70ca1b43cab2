/*
 * Keeps threads from deadlocking by having each take its locks in order of rank. A thread-local
 * list records the locks held and their depth; it is checked before a mutex is taken and updated
 * after.
 */
#include "server/core/jobs/JobLock.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct HeldLock {
  const CJobLock* lock;
  int depth;
};

// Locks held by this thread, in the order taken.
thread_local std::vector<HeldLock> t_held;

std::vector<HeldLock>::iterator FindHeld(const CJobLock* lock) {
  return std::find_if(t_held.begin(), t_held.end(), [lock](const HeldLock& h) { return h.lock == lock; });
}

}  // namespace

bool CJobLock::IsHeldByCurrentThread() const {
  return std::any_of(t_held.begin(), t_held.end(), [this](const HeldLock& h) { return h.lock == this; });
}

void CJobLock::CheckOrder() const {
  // Taking a held lock again passes, even under a higher-ranked one.
  if (IsHeldByCurrentThread()) return;
  for (const HeldLock& h : t_held) {
    // Holding rank 2, a thread may take 2 or 3; 1 throws.
    if (h.lock->Rank() > rank_) {
      throw std::logic_error(std::string("lock order violated: ") + name_ + " taken while " + h.lock->Name() +
                             " is held");
    }
  }
}

void CJobLock::NoteTaken() {
  auto it = FindHeld(this);
  if (it != t_held.end()) {
    ++it->depth;
  } else {
    t_held.push_back({this, 1});
  }
}

void CJobLock::lock() {
  // Throws before the mutex is touched, so nothing needs undoing.
  CheckOrder();
  mutex_.lock();
  NoteTaken();
}

bool CJobLock::try_lock() {
  CheckOrder();
  if (!mutex_.try_lock()) return false;
  NoteTaken();
  return true;
}

void CJobLock::unlock() {
  auto it = FindHeld(this);
  // After two locks the depth goes 2, 1, 0, and only at 0 does the entry go.
  if (it != t_held.end() && --it->depth == 0) t_held.erase(it);
  mutex_.unlock();
}
