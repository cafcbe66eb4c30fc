// Files for tests: a directory of the test's own, and whole files read and written in one call.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tamzu::test {

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const char* pPrefix = "tamzu-test") {
        std::string tmpl = std::string("/tmp/") + pPrefix + "-XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) m_s = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_s.empty()) std::filesystem::remove_all(m_s, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_s; }
    std::string operator/(const std::string& name) const { return m_s + "/" + name; }

private:
    std::string m_s;
};

// The whole file, empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The whole file as bytes, empty when it cannot be read.
inline std::vector<unsigned char> SlurpBytes(const std::string& path) {
    const std::string s = Slurp(path);
    return std::vector<unsigned char>(s.begin(), s.end());
}

template <class Container> void PutFile(const std::string& path, const Container& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names in dir, sorted, hidden ones included: a temporary left behind must show.
inline std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tamzu::test
