// The dependency rule, one way only: wave includes neither Qt nor the layers above it; framework
// never includes wave; the converter stays free of Qt. Inside wave, its rooms go one way too:
// base <- format, dsp <- stream <- state. A layer or room that is not where the rule looks fails
// it, so that a renamed folder cannot switch its rule off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Offences(const std::string& dir, const std::regex& banned) {
    std::vector<std::string> found;
    const fs::path root = fs::path(TAMZU_SOURCE_DIR) / dir;
    if (!fs::is_directory(root)) return {root.string() + ": no such layer"};
    std::size_t nSources = 0;
    const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        ++nSources;
        std::ifstream f(e.path());
        std::string line;
        int n = 0;
        while (std::getline(f, line)) {
            ++n;
            std::smatch m;
            if (std::regex_search(line, m, include) && std::regex_search(m[1].str(), banned))
                found.push_back(e.path().string() + ":" + std::to_string(n) + ": " + line);
        }
    }
    if (nSources == 0) found.push_back(root.string() + ": a layer without sources");
    return found;
}

struct Rule {
    const char* pDir;
    const char* pBanned; // what no include of that folder may name
};

void ExpectNoOffences(std::initializer_list<Rule> rules) {
    for (const Rule& r : rules) {
        const std::vector<std::string> found = Offences(r.pDir, std::regex(r.pBanned));
        std::string text;
        for (const std::string& s : found)
            text += s + "\n";
        EXPECT_TRUE(found.empty()) << text;
    }
}

} // namespace

TEST(Layering, EachLayerIncludesOnlyWhatLiesBelowIt) {
    ExpectNoOffences({
        {"wave", R"(^(Q|qt|framework/|ui/|res/|cli/))"},
        {"framework", R"(^(wave/|ui/|res/|cli/))"},
        {"cli", R"(^(Q|qt|framework/|ui/|res/))"},
        {"res", R"(^(wave/|ui/|cli/))"},
        {"ui", R"(^cli/)"},
    });
}

TEST(Layering, EachRoomOfTheCoreIncludesOnlyTheRoomsBeforeIt) {
    ExpectNoOffences({
        {"wave/base", R"(^wave/(format|dsp|stream|state)/)"},
        {"wave/format", R"(^wave/(dsp|stream|state)/)"},
        {"wave/dsp", R"(^wave/(format|stream|state)/)"},
        {"wave/stream", R"(^wave/state/)"},
        {"wave/state", R"(^wave/[^/]+\.h$)"},
    });
    // Every source lives in a room.
    for (const auto& e : fs::directory_iterator(fs::path(TAMZU_SOURCE_DIR) / "wave")) {
        const std::string ext = e.path().extension().string();
        EXPECT_FALSE(e.is_regular_file() && (ext == ".h" || ext == ".cpp")) << e.path() << " is in no room";
    }
}
