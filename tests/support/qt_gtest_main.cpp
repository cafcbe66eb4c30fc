// Test main for tests that need a QApplication: the offscreen platform unless one is chosen, and a
// runtime directory of the run's own when the environment gives none (Qt warns without one).
#include "framework/RuntimeDir.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const fw::CPrivateRuntimeDir runtime("tamzu-test-runtime-");
    int nResult = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        nResult = RUN_ALL_TESTS();
    }
    return nResult;
}
