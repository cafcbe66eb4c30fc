// The window with a display that cannot be reached, X11 or Wayland: one line and exit 2, before Qt
// is asked to start, as with no display at all.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case {
    const char* pszEnv; // NAME=VALUE pairs, space-separated
    const char* pszShown;
};

TEST(Display, UnreachableDisplayIsOneLineAndExit2) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const Case cases[] = {
        {"DISPLAY=:151", ":151"},
        {"DISPLAY=:151 WAYLAND_DISPLAY=wayland-151", ":151"},
        // Wayland alone: no compositor there, and here perhaps no Wayland platform either.
        {"WAYLAND_DISPLAY=wayland-151", "wayland-151"},
        {"WAYLAND_DISPLAY=wayland-151 XDG_SESSION_TYPE=wayland", "wayland-151"},
        {"QT_QPA_PLATFORM=xcb DISPLAY=:151", ":151"},
        {"QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-151", "wayland-151"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszEnv);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* pszName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                    "XDG_SESSION_TYPE", "XAUTHORITY"})
            env.remove(QString::fromLatin1(pszName));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        for (const QString& pair : QString::fromLatin1(c.pszEnv).split(u' ')) {
            const qsizetype at = pair.indexOf(u'=');
            env.insert(pair.left(at), pair.mid(at + 1));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TAMZU_BINARY_DIR "/ui/tamzu"), QStringList{});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardError()),
                  QStringLiteral("tamzu: cannot connect to the display %1; --plot and --print-pdf work "
                                 "without one\n")
                      .arg(QLatin1String(c.pszShown)));
    }
}

} // namespace
