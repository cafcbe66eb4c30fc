// Shell command lines for tests that run the installed programs as a user would.
#pragma once

#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tamzu::test {

// s in single quotes, for a shell command line.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct ShellRun {
    int nExit = -1;   // the exit status, or -1 when a signal ended it
    std::string sOut; // its standard output
    std::string sErr; // its standard error
};

// Runs line under /bin/sh, its standard output and error kept in files of scratchDir.
inline ShellRun RunShell(const std::string& line, const std::string& scratchDir) {
    const std::string out = scratchDir + "/.out", err = scratchDir + "/.err";
    const std::string cmd = "{ " + line + " ; } >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(cmd.c_str());
    ShellRun r;
    if (WIFEXITED(status)) r.nExit = WEXITSTATUS(status);
    r.sOut = Slurp(out);
    r.sErr = Slurp(err);
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    return r;
}

// The converter's standard error without its reports of clipping, which a loud input gives
// alongside whatever else a test looks for.
inline std::string WithoutClipReports(const std::string& s) {
    std::string kept;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t nEnd = std::min(s.find('\n', at), s.size() - 1) + 1;
        const std::string line = s.substr(at, nEnd - at);
        if (line.find(" clipped (first at ") == std::string::npos) kept += line;
        at = nEnd;
    }
    return kept;
}

// Runs line under bash in a mount namespace of its own, where it may mount what it needs and where
// its mounts go with it: root's, or else a user namespace's where the system allows one. When
// neither can be had, or line exits 77 (a mount it needs refused), nExit is 77 and sErr says why in
// one line.
inline ShellRun RunWithOwnMounts(const std::string& line, const std::string& scratchDir) {
    for (const char* pUnshare : {"unshare -m", "unshare -rm"}) {
        if (RunShell(std::string(pUnshare) + " true", scratchDir).nExit != 0) continue;
        ShellRun r = RunShell(std::string(pUnshare) + " bash -c " + Quote(line), scratchDir);
        if (r.nExit == 77) r.sErr = std::string(pUnshare) + ": a mount was refused: " + r.sErr;
        return r;
    }
    ShellRun r;
    r.nExit = 77;
    r.sErr = "no mount namespace of our own: unshare -m needs CAP_SYS_ADMIN, and no user namespace is "
             "allowed either";
    return r;
}

} // namespace tamzu::test
