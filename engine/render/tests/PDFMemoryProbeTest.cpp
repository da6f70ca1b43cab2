/*
 * Checks how a memory load in percent is worked out from Linux's meminfo text and cgroup files.
 * The plain functions are fed text and numbers directly, while the fixture writes a small proc and
 * sys tree into a temporary folder and hands its path to the probe as the root. MemoryLoad changes
 * only through Refresh in these tests, so files are written first, then refreshed, then read. The
 * highest load among the machine and the cgroups on the process's path is expected.
 */
#include "engine/render/PDFMemoryProbe.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// MemFree is fixed at 1 kB so that using it in place of MemAvailable would show: with a total of
// 1000 it would give 99.
std::string Meminfo(unsigned long totalKB, unsigned long availableKB) {
  return "MemTotal:       " + std::to_string(totalKB) +
         " kB\nMemFree:        1 kB\nMemAvailable:   " + std::to_string(availableKB) + " kB\nSwapTotal:      0 kB\n";
}

TEST(MemoryProbe, MachineLoadFromMeminfo) {
  EXPECT_EQ(MemoryLoadFromMeminfo(Meminfo(1000, 200)), 80u);
  EXPECT_EQ(MemoryLoadFromMeminfo(Meminfo(1000, 189)), 81u);  // rounded down
  EXPECT_EQ(MemoryLoadFromMeminfo(Meminfo(1000, 1000)), 0u);
  EXPECT_EQ(MemoryLoadFromMeminfo(Meminfo(1000, 5000)), 0u);  // never below nothing
  // Without MemAvailable there is no load; MemFree is not used instead. A total of zero also gives
  // 0 rather than a division by zero.
  EXPECT_EQ(MemoryLoadFromMeminfo("MemTotal: 1000 kB\nMemFree: 10 kB\n"), 0u);
  EXPECT_EQ(MemoryLoadFromMeminfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n"), 0u);
  EXPECT_EQ(MemoryLoadFromMeminfo(""), 0u);
  EXPECT_EQ(LoadPercent(UINT64_MAX, UINT64_MAX / 2), 100u);  // capped, no overflow
  // Multiplying this used amount by 100 would overflow 64 bits; the exact share is just under
  // half, hence 49.
  EXPECT_EQ(LoadPercent(UINT64_MAX / 2, UINT64_MAX), 49u);
}

class MemoryProbeTree : public ::testing::Test {
 protected:
  testsupport::TempDir root;
  void Write(const std::string& path, const std::string& text) {
    testsupport::WriteFileMakingFolders(root / path, text);
  }
};

TEST_F(MemoryProbeTree, MachineLoadWithoutCgroupLimits) {
  C_PDF_MemoryProbe probe(root.path().string());
  EXPECT_EQ(probe.MemoryLoad(), 0u);
  probe.Refresh();
  EXPECT_EQ(probe.MemoryLoad(), 0u);  // nothing readable: no load
  Write("proc/meminfo", Meminfo(1000, 500));
  Write("proc/self/cgroup", "4:memory:/jobs/one\n0::/\n");
  // Measured against so large a limit, a usage of 900 is about 0 percent, so the machine's own 50
  // stands.
  Write("sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "9223372036854771712\n");
  Write("sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "900\n");
  probe.Refresh();
  EXPECT_EQ(probe.MemoryLoad(), 50u);
}

TEST_F(MemoryProbeTree, AVersionOneLimitOnAnAncestorCounts) {
  Write("proc/meminfo", Meminfo(1000000, 900000));
  Write("proc/self/cgroup", "9:name=systemd:/\n4:memory:/jobs/one\n3:cpuset:/\n");
  Write("sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "9223372036854771712\n");
  Write("sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "900\n");
  Write("sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "1000\n");
  Write("sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "950\n");
  // The hierarchical total_inactive_file is the one subtracted; using inactive_file would give 94.
  Write("sys/fs/cgroup/memory/jobs/memory.stat", "cache 500\ntotal_inactive_file 140\ninactive_file 1\n");
  C_PDF_MemoryProbe probe(root.path().string());
  probe.Refresh();
  EXPECT_EQ(probe.MemoryLoad(), 81u);  // (950 - 140) of 1000
}

TEST_F(MemoryProbeTree, TheUnifiedHierarchyCountsItsLimitAndItsCache) {
  Write("proc/meminfo", Meminfo(1000000, 900000));
  Write("proc/self/cgroup", "0::/a/b\n");
  Write("sys/fs/cgroup/a/b/memory.max", "max\n");
  Write("sys/fs/cgroup/a/b/memory.current", "700\n");
  Write("sys/fs/cgroup/a/memory.max", "1000\n");
  Write("sys/fs/cgroup/a/memory.current", "900\n");
  // The child has no limit, so its parent decides: (900 - 100) of 1000 is 80, above the machine's
  // 10.
  Write("sys/fs/cgroup/a/memory.stat", "anon 600\nfile 300\ninactive_file 100\n");
  C_PDF_MemoryProbe probe(root.path().string());
  probe.Refresh();
  EXPECT_EQ(probe.MemoryLoad(), 80u);

  // The same hierarchy beside version 1 controllers.
  Write("proc/self/cgroup", "0::/c\n");
  // No memory.stat exists here, so nothing is subtracted: 1900 of 2000 is 95.
  Write("sys/fs/cgroup/unified/c/memory.max", "2000\n");
  Write("sys/fs/cgroup/unified/c/memory.current", "1900\n");
  probe.Refresh();
  EXPECT_EQ(probe.MemoryLoad(), 95u);
}

// The real system's load is unknown, so only the upper bound can be checked.
TEST(MemoryProbe, TheRunningSystemGivesAPercentage) {
  C_PDF_MemoryProbe probe;
  probe.Refresh();
  EXPECT_LE(probe.MemoryLoad(), 100u);
}

}  // namespace
