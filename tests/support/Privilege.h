// Root without the capabilities that let it read and write whatever a file's mode says, so that a
// test of a refusal that the modes make runs as root too.
#pragma once

#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace tamzu::test {

// For a shell command line: runs the program after it without those capabilities as root (who gets
// them back at every exec otherwise); nothing for another user, whom the modes bind anyway.
inline std::string ModesBind() {
    return geteuid() == 0 ? "setpriv --inh-caps=-dac_override,-dac_read_search "
                            "--bounding-set=-dac_override,-dac_read_search "
                          : "";
}

// While it lives, the calling thread works without them (capabilities are the thread's own), and
// gets them back when it goes. Whether they were dropped: false only where the system refused.
class ModesBindThisThread {
public:
    ModesBindThisThread() {
        if (Get(m_saved) != 0) return;
        __user_cap_data_struct data[2] = {m_saved[0], m_saved[1]};
        constexpr unsigned kMask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective &= ~kMask;
        m_bDropped = Set(data) == 0;
    }
    ~ModesBindThisThread() {
        if (m_bDropped) (void)Set(m_saved);
    }
    ModesBindThisThread(const ModesBindThisThread&) = delete;
    ModesBindThisThread& operator=(const ModesBindThisThread&) = delete;
    bool Dropped() const { return m_bDropped; }

private:
    static long Get(__user_cap_data_struct* pData) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capget, &header, pData);
    }
    static long Set(__user_cap_data_struct* pData) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return syscall(SYS_capset, &header, pData);
    }

    __user_cap_data_struct m_saved[2]{};
    bool m_bDropped = false;
};

} // namespace tamzu::test
