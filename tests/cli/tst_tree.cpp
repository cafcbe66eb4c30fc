// Folder trees through the installed converter (-r): what is converted, skipped and refused,
// every output the bytes of its conversion alone whatever the files at once, and an interrupted
// run that leaves only whole outputs.
#include "support/Files.h"
#include "support/Shell.h"
#include "support/WaveBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tamzu::test;

namespace {

const std::string kProgram = TAMZU_BINARY_DIR "/stage/bin/tamzu-convert";

class Tree : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return m_dir / name; }
    ShellRun Sh(const std::string& line) const {
        return RunShell("cd " + Quote(m_dir.path()) + " && " + line, m_dir.path());
    }
    ShellRun Convert(const std::string& args) const { return Sh(Quote(kProgram) + " " + args); }
    void Put(const std::string& name, const Bytes& b) const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        PutFile(Path(name), b);
    }
    // The output of name converted alone.
    std::string Alone(const std::string& name) const {
        EXPECT_EQ(Convert("-q -f " + Quote(name) + " alone.wav").nExit, 0) << name;
        return Slurp(Path("alone.wav"));
    }
    // Every file under dir, relative to it, sorted.
    std::vector<std::string> Files(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Path(dir)))
            if (!e.is_directory()) names.push_back(std::filesystem::relative(e.path(), Path(dir)).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir m_dir{"tamzu-tree"};
};

} // namespace

TEST_F(Tree, EveryWaveUnderTheFoldersByContentTheRestSkippedOrRefused) {
    Put("in/top.wav", NoiseWave(16, 2, 3000, 1));
    Put("in/deep/er/mono.wav", NoiseWave(16, 1, 2000, 2));
    Put("in/deep/eight.data", NoiseWave(8, 1, 1000, 3)); // a wave whatever its extension
    Put("in/notes.txt", Bytes{'h', 'i', '\n'});
    Put("in/deep/bad.wav", MakeWave(FormatFields(2, 1, 4, 22050, Bytes(64, 0)))); // ADPCM: refused
    Put("elsewhere/linked.wav", NoiseWave(16, 1, 500, 4));
    ASSERT_EQ(::symlink("../elsewhere/linked.wav", Path("in/link.wav").c_str()), 0);
    ASSERT_EQ(::symlink("../elsewhere", Path("in/folder-link").c_str()), 0);
    for (const char* pJobs : {"-j 1", "-j 4", ""}) {
        std::filesystem::remove_all(Path("out"));
        const ShellRun r = Convert(std::string(pJobs) + " -r -o out --report report.jsonl -f in");
        EXPECT_EQ(r.nExit, 2) << pJobs << r.sErr; // the refused wave fails the run
        EXPECT_EQ(Files("out"),
                  (std::vector<std::string>{"deep/eight.data", "deep/er/mono.wav", "link.wav", "top.wav"}))
            << pJobs;
        for (const char* pName : {"deep/eight.data", "deep/er/mono.wav", "link.wav", "top.wav"})
            EXPECT_EQ(Slurp(Path("out/") + pName), Alone(std::string("in/") + pName))
                << pJobs << " " << pName;
        EXPECT_EQ(r.sOut.rfind("4 converted, 2 skipped, 1 refused or failed, ", 0), 0u) << r.sOut;
        EXPECT_NE(r.sOut.find(" clipped\n  in/deep/bad.wav: ADPCM"), std::string::npos) << r.sOut;
        // The report: a line for every file met, the skipped ones with their reasons.
        std::istringstream lines(Slurp(Path("report.jsonl")));
        std::map<std::string, std::string> status;
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json j = nlohmann::json::parse(line);
            status[j["input"]] = j["status"];
        }
        EXPECT_EQ(status, (std::map<std::string, std::string>{{"in/deep/bad.wav", "refused"},
                                                              {"in/deep/eight.data", "converted"},
                                                              {"in/deep/er/mono.wav", "converted"},
                                                              {"in/folder-link", "skipped"},
                                                              {"in/link.wav", "converted"},
                                                              {"in/notes.txt", "skipped"},
                                                              {"in/top.wav", "converted"}}));
    }
    // Without -f the outputs that exist are kept, each refused as -o refuses it.
    const ShellRun again = Convert("-q -r -o out in");
    EXPECT_EQ(again.nExit, 2);
    EXPECT_NE(again.sErr.find("out/top.wav: exists; use -f to replace it"), std::string::npos) << again.sErr;
}

TEST_F(Tree, OneOutputForEachNameAndTheOutputFolderNeverWalked) {
    Put("a/same.wav", NoiseWave(16, 1, 300, 1));
    Put("b/same.wav", NoiseWave(16, 1, 300, 2));
    Put("b/other.wav", NoiseWave(16, 1, 300, 3));
    // Two folders whose files map to one output: the first is converted, the second refused.
    const ShellRun r = Convert("-q -r -o out a b");
    EXPECT_EQ(r.nExit, 2);
    EXPECT_NE(r.sErr.find("b/same.wav: maps to the same output as a/same.wav"), std::string::npos) << r.sErr;
    EXPECT_EQ(Slurp(Path("out/same.wav")), Alone("a/same.wav"));
    EXPECT_EQ(Files("out"), (std::vector<std::string>{"other.wav", "same.wav"}));
    // An output folder inside the input one, made by the run: its outputs are not inputs the next time.
    EXPECT_EQ(Convert("-q -r -o a/converted a").nExit, 0);
    EXPECT_EQ(Convert("-q -f -r -o a/converted a").nExit, 0);
    EXPECT_EQ(Files("a"), (std::vector<std::string>{"converted/same.wav", "same.wav"}));
    // Usage: -r needs -o, and -j needs -r.
    EXPECT_EQ(Convert("-r a").nExit, 1);
    EXPECT_EQ(Convert("-j 2 -o out a/same.wav").nExit, 1);
    EXPECT_EQ(Convert("-r -j 0 -o out a").nExit, 1);
}

TEST_F(Tree, AnInterruptedRunLeavesOnlyWholeOutputs) {
    // The first file is long and, on the plain scalar path, slow; the others are done meanwhile.
    Put("in/a-long.wav", NoiseWave(16, 2, 6000000, 9));
    for (int i = 0; i < 6; ++i)
        Put("in/short-" + std::to_string(i) + ".wav", NoiseWave(16, 1, 4000, static_cast<std::uint32_t>(i)));
    // SIGINT as a terminal's Ctrl+C sends it: a shell's background job would ignore it otherwise.
    const ShellRun r = Sh("env --default-signal=INT TAMZU_SIMD=portable " + Quote(kProgram) +
                          " -q -j 2 -r -o " + Quote(Path("out")) + " " + Quote(Path("in")) +
                          " & pid=$!; for i in $(seq 200); do [ -e " + Quote(Path("out/short-5.wav")) +
                          " ] && break; sleep 0.05; done; kill -INT $pid; wait $pid; echo $?");
    EXPECT_EQ(r.sOut, "130\n") << "not ended by SIGINT: " << r.sErr;
    const std::vector<std::string> names = Files("out");
    EXPECT_EQ(std::find(names.begin(), names.end(), "a-long.wav"), names.end());
    EXPECT_EQ(names.size(), 6u) << ::testing::PrintToString(names); // no temporary, hidden or not
    for (const std::string& name : names)
        EXPECT_EQ(Slurp(Path("out/" + name)), Alone("in/" + name)) << name;
}

TEST_F(Tree, TheReadmesRecipeForManyMachinesGivesTheTreesOutputs) {
    // The recipe as the README gives it, with this machine (":") as the only host.
    const std::string readme = Slurp(TAMZU_SOURCE_DIR "/README.md");
    const std::size_t nAt = readme.find("cd /shared/in && find");
    ASSERT_NE(nAt, std::string::npos) << "the README has no recipe for GNU parallel";
    std::string recipe = readme.substr(nAt, readme.find("\n```", nAt) - nAt);
    const auto replace = [&recipe](const std::string& from, const std::string& to) {
        for (std::size_t at; (at = recipe.find(from)) != std::string::npos;)
            recipe.replace(at, from.size(), to);
    };
    replace("\\\n", " ");
    replace("/shared/in", Path("in"));
    replace("/shared/out", Path("parallel"));
    replace("host1,host2,:", ":");
    Put("in/a.wav", NoiseWave(16, 2, 3000, 1));
    Put("in/sub/b.wav", NoiseWave(8, 1, 2000, 2));
    Put("in/sub/deeper/c.wav", NoiseWave(16, 1, 1000, 3));
    const ShellRun p = Sh("PATH=" + Quote(TAMZU_BINARY_DIR "/stage/bin") +
                          ":$PATH HOME=" + Quote(m_dir.path()) + " bash -c " + Quote(recipe));
    EXPECT_EQ(p.nExit, 0) << recipe << "\n" << p.sErr;
    EXPECT_EQ(Convert("-q -r -o tree in").nExit, 0);
    EXPECT_EQ(Files("parallel"), (std::vector<std::string>{"a.wav", "sub/b.wav", "sub/deeper/c.wav"}));
    EXPECT_EQ(Files("parallel"), Files("tree"));
    for (const std::string& name : Files("tree"))
        EXPECT_EQ(Slurp(Path("parallel/" + name)), Slurp(Path("tree/" + name))) << name;
}
