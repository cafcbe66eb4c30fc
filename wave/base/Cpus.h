// How many CPUs this process may use: its affinity mask and its control group's CPU quota, not the
// machine's total, so that a container or a `taskset` gets as many threads as it has CPUs.
#pragma once

#include <string>

namespace tamzu {

// The CPUs that the cgroup CPU quota allows, rounded up (a quota of 1.5 CPUs gives 2); 0 when no
// quota applies. sRoot is where the cgroup file systems are mounted (normally /sys/fs/cgroup);
// sSelfCgroup is the text of /proc/self/cgroup. Every ancestor of the process's own group counts,
// up to the root, and the smallest quota wins: cgroup v2's cpu.max, v1's cpu.cfs_quota_us over
// cpu.cfs_period_us (under sRoot/cpu or under the directory named for its controller list). A file
// that is missing, says "max" or -1, or cannot be read as numbers sets no limit.
int CgroupCpuQuota(const std::string& sRoot, const std::string& sSelfCgroup);

// The CPUs in this thread's affinity mask; 0 when it cannot be read.
int AffinityCpus();

// The smaller of the affinity mask's and the quota's counts (the ones known), at least 1; from
// the hardware's thread count when neither is known. sRoot and sSelfCgroup as for CgroupCpuQuota.
int UsableCpus(const std::string& sRoot, const std::string& sSelfCgroup);

// UsableCpus for this process, from /sys/fs/cgroup and /proc/self/cgroup, read once.
int UsableCpus();

} // namespace tamzu
