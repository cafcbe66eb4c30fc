// The channel shown: any channel of a stereo or a six-channel file, whole or held open, drawn as the
// file that holds that channel alone draws; chosen by Ctrl and its number or by the dialog of the
// view menu, named in the status line, and taken by --plot --channel N.
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "support/FocusedView.h"
#include "support/FormatWaves.h"
#include "support/ViewPicture.h"
#include "support/WhenModal.h"
#include "ui/DlgChannel.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuView.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

class AppResources : public ::testing::Environment {
public:
    void SetUp() override { fw::SetResources(&res::AppResources()); }
};
const ::testing::Environment* const kAppResources = ::testing::AddGlobalTestEnvironment(new AppResources);

using tamzu::test::WaveFormat;

using tamzu::test::Put;

// Each channel another signal: a ramp, a square wave, a sine, then noise, at levels that differ.
double Channel(int i, int c) {
    switch (c) {
    case 0:
        return (i % 500) / 1000.0 - 0.25;
    case 1:
        return (i / 40) % 2 != 0 ? 0.2 : -0.2;
    case 2:
        return 0.28 * std::sin(i / 9.0);
    default:
        return (0.05 + 0.04 * c) * tamzu::test::Noise(i, c);
    }
}

constexpr int kFrames = 40000;

const WaveFormat kStereo{"s16-stereo", 1, 2, 16};
const WaveFormat kSix{"s24-6ch", 1, 6, 24, true};

// The file that holds channel c of f alone, in f's own sample format.
tamzu::test::Bytes Alone(const WaveFormat& f, int c) {
    return tamzu::test::FormatWave({f.pName, f.nTag, 1, f.nBits}, kFrames,
                                   [c](int i, int) { return Channel(i, c); });
}

TEST(Channels, EachChannelDrawsAsTheFileOfThatChannelAloneWholeOrHeldOpen) {
    const QTemporaryDir dir;
    for (const WaveFormat& f : {kStereo, kSix}) {
        const QString path =
            Put(dir, QStringLiteral("many.wav"), tamzu::test::FormatWave(f, kFrames, Channel));
        for (const bool bHeld : {false, true}) {
            CTamzuView view;
            {
                const std::optional<tamzu::test::ViewMemoryBudget> budget =
                    bHeld ? std::optional<tamzu::test::ViewMemoryBudget>(std::in_place, "1") : std::nullopt;
                ASSERT_TRUE(view.LoadFile(path).ok());
            }
            ASSERT_EQ(view.HoldsFileOpen(), bHeld);
            if (!bHeld) {
                // Held whole, the file is not read again: a file gone draws every channel all the same.
                ASSERT_TRUE(QFile::remove(path));
            }
            EXPECT_EQ(view.Channel(), 0);
            EXPECT_FALSE(view.SetChannel(static_cast<int>(f.nChannels)));
            EXPECT_FALSE(view.SetChannel(-1));
            for (int c = static_cast<int>(f.nChannels) - 1; c >= 0; --c) {
                const QString alonePath = Put(dir, QStringLiteral("alone.wav"), Alone(f, c));
                CTamzuView alone;
                ASSERT_TRUE(alone.LoadFile(alonePath).ok());
                ASSERT_TRUE(view.SetChannel(c));
                for (const int nZoom : {0, 9}) {
                    const std::string what = std::string(f.pName) + (bHeld ? " held open" : " whole") +
                                             ", channel " + std::to_string(c + 1) + ", zoom " +
                                             std::to_string(nZoom);
                    view.SetZoom(nZoom);
                    alone.SetZoom(nZoom);
                    view.SetStartFrame(1234);
                    alone.SetStartFrame(1234);
                    EXPECT_TRUE(tamzu::test::ViewScreen(view) == tamzu::test::ViewScreen(alone)) << what;
                }
                view.SetZoom(0);
            }
            if (!bHeld) {
                // Put back for the run held open.
                (void)Put(dir, QStringLiteral("many.wav"), tamzu::test::FormatWave(f, kFrames, Channel));
            }
        }
    }
}

class ChannelWindow : public tamzu::test::FocusedView {
protected:
    void Load(const WaveFormat& f) {
        ASSERT_TRUE(m_pView->LoadWaveFrom(
            Put(m_dir, QStringLiteral("many.wav"), tamzu::test::FormatWave(f, kFrames, Channel))));
        tamzu::test::DeliverPending();
        FocusView();
    }
    // The span, in its pane of the status bar.
    QString StatusLine() const { return m_pFrame->IndicatorText(res::kStrIndicatorSpan); }
    QTemporaryDir m_dir;
};

TEST_F(ChannelWindow, CtrlAndANumberOrTheDialogChooseTheChannelAndTheStatusLineNamesIt) {
    Load(kSix);
    Key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(m_pView->Channel(), 2);
    EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 0.0028 s / 1.8141 s, ch 3/6"));
    // Past the file's channels nothing changes; the keypad's digits are the same keys.
    Key(Qt::Key_7, Qt::ControlModifier);
    EXPECT_EQ(m_pView->Channel(), 2);
    Key(Qt::Key_6, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(m_pView->Channel(), 5);
    // The zoom keeps the channel in the line.
    Key(Qt::Key_Minus, Qt::NoModifier);
    EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 0.0056 s / 1.8141 s, ch 6/6"));

    // The view menu's dialog: a number out of range is refused with the range and the dialog stays;
    // OK with one in range shows it.
    QString message;
    bool bOpenAfter = false;
    const tamzu::test::Armed answer = tamzu::test::WhenShown<CDlgChannel>([&](CDlgChannel* pDlg) {
        auto* pEdit = qobject_cast<QLineEdit*>(pDlg->GetDlgItem(res::kCtlChannelEdit));
        auto* pOk = qobject_cast<QPushButton*>(pDlg->GetDlgItem(res::kCtlOk));
        EXPECT_EQ(pEdit->text(), QStringLiteral("6"));
        pEdit->setText(QStringLiteral("7"));
        const tamzu::test::Armed box =
            tamzu::test::WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                   [&](QWidget* w) {
                                       message = static_cast<QMessageBox*>(w)->text();
                                       static_cast<QMessageBox*>(w)->accept();
                                   });
        pOk->click();
        bOpenAfter = pDlg->isVisible();
        pEdit->setText(QStringLiteral("2"));
        pOk->click();
    });
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdChannel));
    tamzu::test::DeliverPending();
    EXPECT_EQ(message, QStringLiteral("1 から 6 までのﾁｬﾝﾈﾙ番号を入力してください。"));
    EXPECT_TRUE(bOpenAfter);
    EXPECT_EQ(m_pView->Channel(), 1);
    EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 0.0056 s / 1.8141 s, ch 2/6"));

    // A new load shows its first channel; a mono file's line names none.
    Load(kStereo);
    EXPECT_EQ(m_pView->Channel(), 0);
    Key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 0.0056 s / 1.8141 s, ch 2/2"));
    Load({"s16-mono", 1, 1, 16});
    Key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 0.0056 s / 1.8141 s"));
}

TEST(ChannelOptions, PlotAndPrintTakeTheChannelFromOne) {
    const QString tamzu = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu");
    if (!QFile::exists(tamzu)) GTEST_SKIP() << "not staged";
    const QTemporaryDir dir;
    const QString in = Put(dir, QStringLiteral("six.wav"), tamzu::test::FormatWave(kSix, kFrames, Channel));
    QString err;
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(tamzu, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    };
    const QString png = dir.filePath(QStringLiteral("out.png"));
    for (const int c : {1, 5}) {
        ASSERT_EQ(
            run({QStringLiteral("--plot"), QStringLiteral("--channel"), QString::number(c + 1), in, png}), 0);
        CTamzuView alone;
        ASSERT_TRUE(alone.LoadFile(Put(dir, QStringLiteral("alone.wav"), Alone(kSix, c))).ok());
        EXPECT_EQ(tamzu::test::TraceDigest(QImage(png)),
                  tamzu::test::TraceDigest(tamzu::test::ViewScreen(alone)))
            << c;
    }
    EXPECT_EQ(run({QStringLiteral("--print-pdf"), QStringLiteral("--channel"), QStringLiteral("6"), in,
                   dir.filePath(QStringLiteral("out.pdf"))}),
              0);
    EXPECT_EQ(run({QStringLiteral("--plot"), QStringLiteral("--channel"), QStringLiteral("7"), in, png}), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("has 6 channels; --channel 7 is not one of them")))
        << err.toStdString();
    for (const char* pBad : {"0", "x", "-2"})
        EXPECT_EQ(
            run({QStringLiteral("--plot"), QStringLiteral("--channel"), QString::fromLatin1(pBad), in, png}),
            1)
            << pBad;
    EXPECT_EQ(run({QStringLiteral("--channel"), QStringLiteral("2"), in}), 1);
}

} // namespace
