// Descriptors 0 to 2 that the caller closed would go to the first files opened, so that an input
// could take the place of standard output, or a picture be written into a file a library opened.
// A read-only, empty file of our own holds each of them instead: writing to it fails as writing to
// a closed descriptor does, and a target whose name leads to it (/dev/stdout, /proc/self/fd/1) is
// known by its inode and refused, not written into nothing as a success.
#pragma once

#include <string>
#include <sys/stat.h>

namespace tamzu {

struct StandardDescriptors {
    bool bClosed[3] = {false, false, false};
    bool bKnown = false; // the holder's identity, when it could be made
    dev_t nDev = 0;
    ino_t nIno = 0;

    bool IsFiller(const struct stat& st) const { return bKnown && st.st_dev == nDev && st.st_ino == nIno; }
    // Whether the target sOut ("-" for standard output) leads to a descriptor the caller closed.
    bool LeadsToClosed(const std::string& sOut) const;
};

// Fills the closed standard descriptors, first thing in main; pName names the holder in /proc. A
// descriptor that cannot be filled ends the process with nExitOnFailure.
StandardDescriptors FillStandardDescriptors(const char* pName, int nExitOnFailure);

} // namespace tamzu
