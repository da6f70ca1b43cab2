/*
 * Exercises the key rule, the choice of queue, the lock order and the path limit, mainly on the
 * process-wide queues and lists. These outlive a test, so the fixture empties them and puts the
 * size boundary back to 5 MB before and after each one. Tests of the order of work fix the clock,
 * file jobs through a helper that makes the key and adds the job under one hold of g_csQueues,
 * then take the jobs back lowest key first.
 */
#include "server/core/jobs/JobQueue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/core/log/ServerLog.h"
#include "testsupport/TestSupport.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

platform::LocalTime At(int month, int day, int hour, int minute, int second) {
  // The year does not matter for the keys: JobKeyForTime reads only the month down to the second.
  return {2026, month, day, hour, minute, second};
}

JobPtr MakeJob(std::string path, uint32_t size = 0, int32_t priority = 0) {
  auto job = std::make_unique<_JOB_RECORD>();
  job->file_path = std::move(path);
  job->file_size = size;
  job->priority = priority;
  return job;
}

class JobQueueTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    // Rank 1 before rank 2: taken the other way round, the second lock would throw.
    std::lock_guard q(g_csQueues);
    std::lock_guard i(g_csIncoming);
    g_creatorQueue.Clear();
    g_smallQueue.Clear();
    g_largeQueue.Clear();
    g_incomingJobs.clear();
    g_ticketJobs.clear();
    g_nSizeBoundary = 5;
  }
  // Files the job the way the dispatcher does: key and filing under one lock.
  static uint32_t File(JobPtr job) {
    // MakeJobKey takes this lock again, which works because it is re-entrant. Without the outer
    // hold another thread could file under the returned key first, and Add would refuse this job.
    std::lock_guard lock(g_csQueues);
    const uint32_t key = MakeJobKey(job.get());
    // Add takes an rvalue reference, so std::move empties nothing by itself: SelectJobQueue can
    // still read the record, and the pointer is moved from inside Add once the key is accepted.
    EXPECT_TRUE(SelectJobQueue(*job).Add(key, std::move(job)));
    return key;
  }
};

struct KeyCase {
  platform::LocalTime time;
  int32_t priority;
  uint32_t key;
};

TEST_F(JobQueueTest, KeyDigitsFollowMonthDayHourMinuteSecondLessPriority) {
  // The first row adds up as 300000000 + 7000000 + 90000 + 500 + 3 = 307090503. The last one goes
  // below zero, 101000000 - 200000000 = -99000000, which as unsigned 32 bits is 4195967296.
  const KeyCase cases[] = {
      {At(3, 7, 9, 5, 3), 0, 307090503u},
      {At(3, 7, 9, 5, 3), 2, 307070503u},  // two hours "older"
      {At(12, 25, 23, 59, 59), 0, 225235959u},
      {At(1, 2, 0, 0, 0), 0, 102000000u},    // January sorts before the December above
      {At(10, 31, 12, 0, 0), 0, 31120000u},  // October's digit is 0
      {At(11, 1, 0, 0, 0), 0, 101000000u},   // November shares January's digit
      {At(1, 1, 0, 0, 0), 1, 100990000u},
      {At(1, 1, 0, 0, 0), 20000, static_cast<uint32_t>(int64_t{101000000} - 200000000)},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(JobKeyForTime(c.time, c.priority), c.key)
        << c.time.month << "-" << c.time.day << " " << c.time.hour << ":" << c.time.minute << ":" << c.time.second
        << " priority " << c.priority;
  }
  // A priority that drives the difference below zero sorts after every ordinary key.
  EXPECT_GT(JobKeyForTime(At(1, 1, 0, 0, 0), 20000), 999999999u);
  // Any priority, however large, gives a key and no arithmetic fault.
  EXPECT_EQ(JobKeyForTime(At(1, 1, 0, 0, 0), INT32_MIN),
            static_cast<uint32_t>(int64_t{101000000} - int64_t{INT32_MIN} * 10000));
}

TEST_F(JobQueueTest, JobsOfOneSecondGetConsecutiveKeysAndHigherPriorityGoesFirst) {
  platform::FakeClock clock(At(3, 7, 9, 5, 3));
  platform::ScopedClock scoped(clock);

  // At 10 bytes all three are below the boundary and share g_smallQueue, so each key is raised
  // past the ones filed before it.
  const uint32_t a = File(MakeJob("/in/a.pdf", 10));
  const uint32_t b = File(MakeJob("/in/b.pdf", 10));
  const uint32_t c = File(MakeJob("/in/c.pdf", 10));
  EXPECT_EQ(a, 307090503u);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  // Another queue has its own key space.
  EXPECT_EQ(File(MakeJob("/in/a.doc")), 307090503u);
  // A job with priority 1 arriving later in the same second is taken first.
  const uint32_t urgent = File(MakeJob("/in/urgent.pdf", 10, 1));
  // 307090503 less 10000 for one unit of priority; that key is free, so it is not raised.
  EXPECT_EQ(urgent, 307080503u);

  std::vector<std::string> order;
  std::lock_guard lock(g_csQueues);
  while (JobPtr job = g_smallQueue.TakeFirst()) order.push_back(job->file_path);
  EXPECT_EQ(order, (std::vector<std::string>{"/in/urgent.pdf", "/in/a.pdf", "/in/b.pdf", "/in/c.pdf"}));
}

TEST_F(JobQueueTest, AKeyTakenByAnEarlierJobIsSkippedToTheFirstGap) {
  platform::FakeClock clock(At(3, 7, 9, 5, 3));
  platform::ScopedClock scoped(clock);
  const uint32_t base = 307090503u;
  {
    std::lock_guard lock(g_csQueues);
    // Leaves a hole at base + 2 in the run of used keys.
    for (uint32_t used : {base, base + 1, base + 3})
      ASSERT_TRUE(g_smallQueue.Add(used, MakeJob("/in/old" + std::to_string(used) + ".pdf")));
  }
  EXPECT_EQ(File(MakeJob("/in/next.pdf")), base + 2);
  // The hole was filled just above, so the walk now finds base to base + 3 in use and stops at
  // base + 4.
  EXPECT_EQ(File(MakeJob("/in/after.pdf")), base + 4);
}

TEST_F(JobQueueTest, KeysOfLaterSecondsSortAfter) {
  platform::FakeClock clock(At(12, 31, 23, 59, 59));
  platform::ScopedClock scoped(clock);
  // Keyed 231235959, as only the last digit of month 12 counts. The January job below gets
  // 102000000 and is taken first although it is filed later.
  File(MakeJob("/in/december.pdf"));
  clock.Set(At(1, 2, 0, 0, 0));
  File(MakeJob("/in/january.pdf"));
  std::lock_guard lock(g_csQueues);
  EXPECT_EQ(g_smallQueue.TakeFirst()->file_path, "/in/january.pdf");
  EXPECT_EQ(g_smallQueue.TakeFirst()->file_path, "/in/december.pdf");
  EXPECT_EQ(g_smallQueue.TakeFirst(), nullptr);
}

TEST_F(JobQueueTest, QueueChosenByExtensionAndSizeBoundary) {
  struct Case {
    const char* path;
    uint32_t size;
    int boundaryMb;
    const CJobQueue* queue;
  };
  // 5 MB is 5242880 bytes, and a file of exactly that size is large. The extension is what follows
  // the last dot of the whole path, so "/in.pdf/noext" gives "pdf/noext", which is no PDF. In the
  // last row 4096 MB is 4294967296, one more than the largest size a record can hold.
  const Case cases[] = {
      {"/in/a.pdf", 5u * 1048576u - 1u, 5, &g_smallQueue},
      {"/in/a.pdf", 5u * 1048576u, 5, &g_largeQueue},
      {"/in/A.PDF", 0, 5, &g_smallQueue},
      {"/in/a.tik", 0, 5, &g_creatorQueue},
      {"/in/a.doc", 0, 5, &g_creatorQueue},
      {"/in/noext", 0, 5, &g_creatorQueue},
      {"/in.pdf/noext", 0, 5, &g_creatorQueue},         // the folder's extension is not the file's
      {"/in/a.pdf", 0, 0, &g_largeQueue},               // no boundary: every PDF is large
      {"/in/a.pdf", 0xFFFFFFFFu, 4096, &g_smallQueue},  // a 4 GB boundary must not wrap to 0
  };
  for (const Case& c : cases) {
    g_nSizeBoundary = c.boundaryMb;
    _JOB_RECORD job;
    job.file_path = c.path;
    job.file_size = c.size;
    // Compares addresses: the function returns a reference to one of the global queues.
    EXPECT_EQ(&SelectJobQueue(job), c.queue) << c.path << " size " << c.size << " boundary " << c.boundaryMb;
  }
}

TEST_F(JobQueueTest, QueueRefusesTakenKeyAndHandsOutLowestFirst) {
  CJobQueue queue;
  ASSERT_TRUE(queue.Add(30, MakeJob("/c")));
  ASSERT_TRUE(queue.Add(10, MakeJob("/a")));
  ASSERT_TRUE(queue.Add(20, MakeJob("/b")));
  JobPtr dup = MakeJob("/dup");
  EXPECT_FALSE(queue.Add(20, std::move(dup)));
  ASSERT_NE(dup, nullptr);  // the refused job stays with the caller
  EXPECT_EQ(dup->file_path, "/dup");
  EXPECT_EQ(queue.Count(), 3u);

  uint32_t key = 0;
  ASSERT_NE(queue.PeekFirst(&key), nullptr);
  EXPECT_EQ(key, 10u);
  EXPECT_EQ(queue.Count(), 3u);
  // Taking from the middle leaves the other keys as they are, so TakeFirst goes on with 10 and
  // then 30.
  EXPECT_EQ(queue.Take(20)->file_path, "/b");
  EXPECT_EQ(queue.Take(20), nullptr);
  EXPECT_EQ(queue.TakeFirst(&key)->file_path, "/a");
  EXPECT_EQ(key, 10u);
  EXPECT_EQ(queue.TakeFirst(&key)->file_path, "/c");
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(queue.TakeFirst(), nullptr);
}

TEST_F(JobQueueTest, LocksMayOnlyBeTakenQueuesFirst) {
  {
    std::lock_guard q(g_csQueues);
    std::lock_guard i(g_csIncoming);
    // Rank 1 is below the rank 2 just taken; this passes only because the thread already holds
    // g_csQueues.
    std::lock_guard again(g_csQueues);  // re-entrant for the holder
    EXPECT_TRUE(g_csIncoming.IsHeldByCurrentThread());
  }
  EXPECT_FALSE(g_csQueues.IsHeldByCurrentThread());
  {
    std::lock_guard i(g_csIncoming);
    // Called without a guard, since a refused lock is not held and there is nothing to release.
    EXPECT_THROW(g_csQueues.lock(), std::logic_error);
    // A key needs the queue lock, so asking for one while holding only the
    // incoming lock is the same fault.
    _JOB_RECORD job;
    EXPECT_THROW((void)MakeJobKey(&job), std::logic_error);
  }
  // After the refusal the locks still work normally.
  std::lock_guard q(g_csQueues);
  std::lock_guard i(g_csIncoming);
}

TEST_F(JobQueueTest, LocksExcludeOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kJobs = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int n = 0; n < kJobs; ++n) {
        // Jobs keyed in the same second compete for one run of keys. Holding the lock from the key
        // to the filing is what keeps two threads from getting the same key and having an Add
        // refused.
        std::lock_guard q(g_csQueues);
        _JOB_RECORD probe;
        probe.file_path = "/in/x.pdf";
        const uint32_t key = MakeJobKey(&probe);
        EXPECT_TRUE(g_smallQueue.Add(key, MakeJob("/in/x.pdf")));
        // Taken second, with g_csQueues still held; the guards release in reverse order at the end
        // of each round.
        std::lock_guard i(g_csIncoming);
        g_ticketJobs.push_back(MakeJob("/in/x.tik"));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::lock_guard q(g_csQueues);
  // 4 threads with 500 jobs each make 2000; a key given out twice would leave the count short.
  EXPECT_EQ(g_smallQueue.Count(), std::size_t{kThreads * kJobs});
  EXPECT_EQ(g_ticketJobs.size(), std::size_t{kThreads * kJobs});
}

std::string ReadOnlyFile(const std::filesystem::path& dir) {
  // Returns in the first round, and directory order is unspecified, so the folder must hold a
  // single file for the result to be definite. An empty folder gives an empty string.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  return {};
}

TEST_F(JobQueueTest, OverlongPathsAreRefusedNotCut) {
  const testsupport::TempDir logDir("jobs");
  // Sends the error log to a temporary folder, where the refusal line can be read back.
  g_pErrorLog.Reset(std::make_shared<CServerLog>(logDir.path().string(), CServerLog::kErrorLog));

  const std::string fits(kJobPathMax, 'a');
  const std::string tooLong(kJobPathMax + 1, 'b');
  std::string field = "/old";
  EXPECT_TRUE(SetJobPath(field, fits));
  EXPECT_EQ(field, fits);
  EXPECT_FALSE(SetJobPath(field, tooLong));
  EXPECT_EQ(field, fits);

  JobPtr job = MakeJob("/in/a.pdf");
  EXPECT_EQ(FindOverlongJobPath(*job), nullptr);
  job->ticket_copy = tooLong;
  EXPECT_STREQ(FindOverlongJobPath(*job), "ticket_copy");
  // The record is checked before the pointer is moved from, so job can be mended and handed in
  // again below.
  EXPECT_FALSE(AppendIncomingJob(std::move(job)));
  ASSERT_NE(job, nullptr);
  {
    std::lock_guard i(g_csIncoming);
    EXPECT_TRUE(g_incomingJobs.empty());
  }
  // Lets go of the log before its file is read, and before logDir goes at the end of the test.
  g_pErrorLog.Reset();
  const std::string logged = ReadOnlyFile(logDir.path());
  EXPECT_NE(logged.find("Error: Filename=\"/in/a.pdf\", Path too long (ticket_copy)"), std::string::npos) << logged;

  job->ticket_copy = fits;
  // On success the list owns the record and job is null, so the path is checked through the list,
  // under its lock.
  EXPECT_TRUE(AppendIncomingJob(std::move(job)));
  std::lock_guard i(g_csIncoming);
  ASSERT_EQ(g_incomingJobs.size(), 1u);
  EXPECT_EQ(g_incomingJobs.front()->ticket_copy, fits);
}

}  // namespace
