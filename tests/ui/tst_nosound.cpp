// Without a sound server: the play items are disabled, their keys say why in the status line and
// change nothing else, and the window works as before. The picture and print paths and the
// converter never ask for sound at all.
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/FormatWaves.h"

#include <QApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using tamzu::test::WaitFor;

// Where no server listens, and no client starts one of its own.
class NoServer : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("none"))).toUtf8());
        QFile conf(m_dir.filePath(QStringLiteral("client.conf")));
        if (conf.open(QIODevice::WriteOnly)) conf.write("autospawn = no\n");
        qputenv("PULSE_CLIENTCONFIG", conf.fileName().toUtf8());
    }
    QTemporaryDir m_dir;
};
NoServer* const g_pNoServer = static_cast<NoServer*>(::testing::AddGlobalTestEnvironment(new NoServer));

using tamzu::test::Put;

tamzu::test::Bytes Sine() {
    return tamzu::test::FormatWave({"s16", 1, 2, 16}, 22050,
                                   [](int i, int c) { return 0.5 * std::sin(i * (c + 1) * 0.01); });
}

class NoSound : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        m_pFrame->show();
        ASSERT_TRUE(WaitFor([this] { return QApplication::focusWidget() == m_pView; }));
    }
    void Key(Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        tamzu::test::DeliverPending();
    }
    QString Span() const { return m_pFrame->IndicatorText(res::kStrIndicatorSpan); }
    QTemporaryDir m_dir;
};

TEST_F(NoSound, PlayItemsAreDisabledTheirKeysSayWhyAndTheWindowWorksAsBefore) {
    ASSERT_TRUE(m_pView->LoadWaveFrom(Put(m_dir, QStringLiteral("sine.wav"), Sine())));
    m_pView->GoToFrame(1000);
    const QString span = Span();

    QMenu* pView = m_pFrame->menuBar()->actions()[3]->menu();
    emit pView->aboutToShow();
    for (QAction* pItem : pView->actions()) {
        if (pItem->isSeparator()) continue;
        const auto nID = pItem->data().toUInt();
        const bool bPlay = nID >= res::kCmdPlay && nID <= res::kCmdPlaySwitch;
        EXPECT_EQ(pItem->isEnabled(), !bPlay && nID != res::kCmdToolBar) << nID;
    }
    emit pView->aboutToHide();

    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Tab}) {
        m_pFrame->SetMessageText(QString());
        Key(key);
        EXPECT_EQ(m_pFrame->MessageText(), QStringLiteral("音声の出力デバイスがないため、再生できません。"))
            << key;
        EXPECT_FALSE(m_pView->IsPlaying());
        EXPECT_EQ(Span(), span);
    }
    // The view's own keys as before.
    Key(Qt::Key_Right);
    EXPECT_EQ(m_pView->ShownFrom(0), 1001);
    Key(Qt::Key_End);
    EXPECT_NE(Span(), span);
}

// A socket that counts who comes: the picture, the print and the converter never ask a sound server
// anything, where asking the server's tool for its news does come.
TEST(NoSoundAsked, PlotPrintAndConverterNeverConnectToTheSoundServer) {
    const QString bin = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/");
    if (!QFile::exists(bin + QStringLiteral("tamzu"))) GTEST_SKIP() << "not staged";
    QTemporaryDir dir;
    QLocalServer server;
    ASSERT_TRUE(server.listen(dir.filePath(QStringLiteral("pulse"))));
    int nComers = 0;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* pSocket = server.nextPendingConnection()) {
            ++nComers;
            pSocket->abort();
            pSocket->deleteLater();
        }
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + server.fullServerName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto run = [&](const QString& program, const QStringList& args, int nMs = 60000) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        // Turned meanwhile, so that a comer is counted while it waits.
        const bool bDone = WaitFor([&p] { return p.state() == QProcess::NotRunning; }, nMs);
        if (!bDone) p.kill();
        p.waitForFinished();
        tamzu::test::DeliverPending();
        return bDone && p.exitCode() == 0;
    };
    const QString in = Put(dir, QStringLiteral("sine.wav"), Sine());
    EXPECT_TRUE(run(bin + QStringLiteral("tamzu"),
                    {QStringLiteral("--plot"), in, dir.filePath(QStringLiteral("a.png"))}));
    EXPECT_TRUE(run(bin + QStringLiteral("tamzu"),
                    {QStringLiteral("--print-pdf"), in, dir.filePath(QStringLiteral("a.pdf"))}));
    EXPECT_TRUE(run(bin + QStringLiteral("tamzu-convert"), {in, dir.filePath(QStringLiteral("b.wav"))}));
    EXPECT_EQ(nComers, 0);
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) return;
    (void)run(QStringLiteral("pactl"), {QStringLiteral("info")}, 1000);
    EXPECT_GT(nComers, 0) << "the socket would not have told";
}

} // namespace
