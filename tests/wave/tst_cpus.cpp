// The CPUs a process may use: cgroup quotas read from directory trees made here, as the kernel
// lays them out for v1 and v2, and the affinity mask set on this thread.
#include "support/Files.h"
#include "wave/base/Cpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sched.h>
#include <string>
#include <vector>

using namespace tamzu;

namespace {

struct File {
    const char* pPath; // under the tree's root
    const char* pText;
};

// One cgroup layout and the quota it must give. nWant is in whole CPUs, and 0 means that no limit
// was found.
struct Case {
    const char* pName;
    const char* pSelf; // the text of /proc/self/cgroup
    std::vector<File> files;
    int nWant;
};

} // namespace

// Each quota is divided by its period, the smallest on the path wins, and a fraction counts as a
// whole CPU: 150000 over 100000 is 1.5 and gives 2. In the case with the tighter ancestor the
// groups allow 4, no limit and 100000 over 50000, so the answer is 2. Of the malformed files only
// the root's is readable, hence 7.
TEST(Cpus, QuotaIsTheSmallestOnTheWayUpRoundedUp) {
    const Case cases[] = {
        {"v2, none", "0::/user.slice/session\n", {{"user.slice/session/cpu.max", "max 100000\n"}}, 0},
        {"v2, own group", "0::/a/b\n", {{"a/b/cpu.max", "150000 100000\n"}}, 2},
        {"v2, an ancestor is tighter",
         "0::/a/b/c\n",
         {{"a/b/c/cpu.max", "400000 100000\n"},
          {"a/b/cpu.max", "max 100000\n"},
          {"a/cpu.max", "100000 50000\n"}},
         2},
        {"v2, a child is tighter",
         "0::/a/b\n",
         {{"a/b/cpu.max", "50000 100000"}, {"a/cpu.max", "800000 100000"}},
         1},
        // A container's own group is the root of what it sees, while its path names the host's.
        {"v2, namespaced root", "0::/docker/abc\n", {{"cpu.max", "300000 100000\n"}}, 3},
        {"v2, root only", "0::/\n", {{"cpu.max", "250000 100000\n"}}, 3},
        {"v1, cpu mount",
         "1:cpu:/g\n2:cpuacct:/g\n",
         {{"cpu/g/cpu.cfs_quota_us", "200000\n"}, {"cpu/g/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, joint mount and an ancestor",
         "4:cpu,cpuacct:/kube/pod/c\n",
         {{"cpu,cpuacct/kube/pod/c/cpu.cfs_quota_us", "-1\n"},
          {"cpu,cpuacct/kube/pod/c/cpu.cfs_period_us", "100000\n"},
          {"cpu,cpuacct/kube/pod/cpu.cfs_quota_us", "350000\n"},
          {"cpu,cpuacct/kube/pod/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1 and v2 lines, v1 tighter",
         "1:cpu:/g\n0::/g\n",
         {{"g/cpu.max", "600000 100000\n"},
          {"cpu/g/cpu.cfs_quota_us", "100000\n"},
          {"cpu/g/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1, quota without a period", "1:cpu:/g\n", {{"cpu/g/cpu.cfs_quota_us", "100000\n"}}, 0},
        {"other controllers only",
         "3:memory:/g\n",
         {{"memory/g/cpu.cfs_quota_us", "100000\n"}, {"memory/g/cpu.cfs_period_us", "100000\n"}},
         0},
        // What cannot be read sets no limit, and hides none that can.
        {"malformed files",
         "0::/a/b/c/d/e/f\n",
         {{"a/b/c/d/e/f/cpu.max", "lots 100000\n"},
          {"a/b/c/d/e/cpu.max", "100000\n"},
          {"a/b/c/d/cpu.max", "100000 0\n"},
          {"a/b/c/cpu.max", ""},
          {"a/b/cpu.max", "-5 100000\n"},
          {"a/cpu.max", "100000x 100000\n"},
          {"cpu.max", "700000 100000\n"}},
         7},
        {"malformed self", "garbage\n::\n0:/nopath\n", {{"cpu.max", "100000 100000\n"}}, 0},
        {"empty self", "", {{"cpu.max", "100000 100000\n"}}, 0},
        {"no files at all", "0::/a\n1:cpu:/a\n", {}, 0},
    };
    for (const Case& c : cases) {
        // A new tree for each case, since a cpu.max left by an earlier one could set a limit the
        // next doesn't expect.
        test::TempDir root("tamzu-cgroup");
        for (const File& f : c.files) {
            const std::filesystem::path p = root / f.pPath;
            // The groups are nested, so the directories must exist before the file is put there.
            // For a file directly under the root this has nothing to create, which is no error.
            std::filesystem::create_directories(p.parent_path());
            test::PutFile(p.string(), std::string(f.pText));
        }
        EXPECT_EQ(CgroupCpuQuota(root.path(), c.pSelf), c.nWant) << c.pName;
    }
}

TEST(Cpus, UsableCpusFollowTheAffinityMaskAndTheQuota) {
    // Kept to restore the thread's mask at the end. A pid of 0 in the calls below means the
    // calling thread.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int nAll = CPU_COUNT(&saved);
    ASSERT_EQ(AffinityCpus(), nAll);
    test::TempDir root("tamzu-cgroup");
    // 100000 over 100000 is a quota of exactly one CPU. It counts only when the self text leads to
    // it: the "0::/" line does, the memory line doesn't.
    test::PutFile(root / "cpu.max", std::string("100000 100000\n"));
    EXPECT_EQ(UsableCpus(root.path(), "0::/\n"), 1) << "a quota of one CPU";
    EXPECT_EQ(UsableCpus(root.path(), "1:memory:/\n"), nAll) << "no quota: the whole mask";
    // The lowest CPU this thread may use. CPU 0 can lie outside the process's cpuset, and pinning
    // to it would then fail. The loop ends because a mask read from the kernel has at least one
    // CPU set.
    std::size_t nFirst = 0;
    while (!CPU_ISSET(nFirst, &saved))
        ++nFirst;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(nFirst, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Both results are taken while pinned but checked only after the mask is restored, so later
    // tests in this process get all their CPUs back.
    const int nPinned = UsableCpus(root.path(), "1:memory:/\n");
    const int nPinnedQuota = UsableCpus(root.path(), "0::/\n");
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(nPinned, 1) << "a mask of one CPU";
    EXPECT_EQ(nPinnedQuota, 1);
    // Without arguments the answer depends on the machine running the test, so only the lower
    // bound can be checked.
    EXPECT_GE(UsableCpus(), 1);
}
