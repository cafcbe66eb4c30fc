// Folder trees converted in parallel (-r): every wave file under each input folder into the same
// relative path under the output folder, several files at once, with one progress line for the
// run and a summary at its end.
#pragma once

#include "cli/Convert.h"
#include "cli/Report.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct TreeRun {
    Settings settings;
    int nJobs = 0; // files at once; 0: as many as the files' sizes suit
    ReportSink* pReport = nullptr;
    FILE* pText = stdout; // the summary
};

// Converts every wave file under the folders (or the files) of inputs into sOutDir, which is made
// when missing; the exit status: 2 when any file was refused or failed, else 0.
int ConvertTrees(const std::vector<std::string>& inputs, const std::string& sOutDir, const TreeRun& run);

} // namespace cli
