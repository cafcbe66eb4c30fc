// Shell command lines for tests that run the installed programs as a user would.
#pragma once

#include "support/Files.h"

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

} // namespace tamzu::test
