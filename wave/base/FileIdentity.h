// What a file was when it was opened, so that a later look can tell whether it still is: removed,
// replaced, resized or written to.
#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace tamzu {

struct FileIdentity {
    std::uint64_t nDev = 0, nIno = 0;
    std::int64_t nSize = 0, nMtimeSec = 0, nMtimeNsec = 0;
    bool bLinked = false; // some name still leads to it

    static FileIdentity Of(const struct stat& st) {
        return {static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
                static_cast<std::int64_t>(st.st_mtim.tv_nsec), st.st_nlink > 0};
    }
    bool SameFile(const FileIdentity& o) const { return nDev == o.nDev && nIno == o.nIno; }
    // The same file, still linked, with the same size and modification time.
    bool Unchanged(const FileIdentity& o) const {
        return SameFile(o) && o.bLinked && nSize == o.nSize && nMtimeSec == o.nMtimeSec &&
               nMtimeNsec == o.nMtimeNsec;
    }
};

} // namespace tamzu
