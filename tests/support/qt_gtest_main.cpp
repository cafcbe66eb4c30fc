// Test main for tests that need a QApplication: the offscreen platform unless one is chosen, and a
// runtime directory of the run's own when the environment gives none (Qt warns without one).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Made 0700 by mkdtemp, as Qt wants a runtime directory; removed with everything in it once the
// QApplication is gone.
class RuntimeDir {
public:
    RuntimeDir() {
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
        const char* pszTmp = std::getenv("TMPDIR");
        std::string pattern = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/tamzu-test-runtime-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        m_path = pattern;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_path));
    }
    ~RuntimeDir() {
        if (m_path.empty()) return;
        qunsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;

private:
    std::string m_path;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const RuntimeDir runtime;
    int nResult = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        nResult = RUN_ALL_TESTS();
    }
    return nResult;
}
