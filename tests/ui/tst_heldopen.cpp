// The file held open: a file whose buffers would pass the memory budget is drawn, printed and saved
// from the file itself, the same pictures and bytes as from the buffers.
#include "framework/FrameWindow.h"
#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/ViewPicture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include "ui/DlgWrErr.h"
#include "ui/Fonts.h"
#include "ui/MainFrm.h"
#include "ui/TamzuView.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tamzu::test::Bytes;
using tamzu::test::WhenShown;

// Noise over the whole range of the width, so that the filter's sums clip somewhere.
Bytes NoiseFile(std::uint32_t nBits, std::uint32_t nChannels, int nFrames) {
    return tamzu::test::NoiseWave(nBits, nChannels, nFrames, 987654321);
}

using tamzu::test::Put;

// A file that cannot be opened and an empty one both give empty bytes. A caller comparing two
// results must first check that one of them is not empty, or two failed reads would pass as equal.
Bytes ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

using Budget = tamzu::test::ViewMemoryBudget;

QImage Page(CTamzuView& view) {
    QImage im(3400, 2900, QImage::Format_RGB32);
    // A new QImage's pixels are uninitialised. Without the fill, whatever the printing leaves
    // untouched would differ at random between two pages that should match.
    im.fill(Qt::white);
    QPainter painter(&im);
    painter.setFont(JapaneseUiFont());
    fw::CDrawSurface dc(&painter);
    fw::CPrintInfo info;
    view.OnPrint(&dc, &info);
    return im;
}

TEST(HeldOpen, PicturesArePixelForPixelThoseOfTheBuffers) {
    const QTemporaryDir dir;
    const struct {
        std::uint32_t nBits, nChannels;
        int nFrames;
        std::vector<int> starts; // percent; 99 of 100 frames is the last frame
    } cases[] = {
        {8, 1, 3000, {0, 50, 100}},  {8, 2, 3000, {0, 50, 100}},  {16, 1, 3000, {0, 50, 100}},
        {16, 2, 3000, {0, 50, 100}}, {24, 1, 3000, {0, 50, 100}}, {24, 2, 3000, {0, 50, 100}},
        {8, 1, 100, {0, 99}},        {16, 2, 100, {0, 99}},       {24, 2, 100, {0, 99}},
        {16, 1, 1, {0, 100}},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.nBits) + "-bit, " + std::to_string(c.nChannels) +
                                 " channels, " + std::to_string(c.nFrames) + " frames";
        const QString path = Put(dir, QStringLiteral("in.wav"), NoiseFile(c.nBits, c.nChannels, c.nFrames));
        CTamzuView buffers;
        ASSERT_TRUE(buffers.LoadFile(path).ok()) << what;
        ASSERT_FALSE(buffers.HoldsFileOpen()) << what;
        CTamzuView held;
        {
            const Budget budget("1");
            ASSERT_TRUE(held.LoadFile(path).ok()) << what;
        }
        ASSERT_TRUE(held.HoldsFileOpen()) << what;
        EXPECT_EQ(held.m_nFrames, c.nFrames) << what;
        EXPECT_EQ(held.m_nVMax, buffers.m_nVMax) << what;
        // Qt rasterises a text's first drawing at a size apart from its cached glyphs, a few pixels
        // off: a drawing of each kind first, so that the compared ones draw alike.
        (void)tamzu::test::ViewScreen(buffers);
        (void)Page(buffers);
        for (const int nPct : c.starts) {
            buffers.m_nStartPct = nPct;
            held.m_nStartPct = nPct;
            EXPECT_TRUE(tamzu::test::ViewScreen(held) == tamzu::test::ViewScreen(buffers))
                << what << " at " << nPct << " %";
            EXPECT_TRUE(Page(held) == Page(buffers)) << what << " at " << nPct << " % on paper";
        }
        // Each drawing computed only what it showed: the whole signals never were.
        EXPECT_EQ(held.m_bComputed, 0) << what;
        EXPECT_EQ(held.m_bInAlloc + held.m_bIntpAlloc + held.m_bOutAlloc, 0) << what;
    }

    // The headless picture of the installed program, with and without the budget.
    const QString tamzu = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu");
    if (!QFile::exists(tamzu)) GTEST_SKIP() << "not staged";
    const QString in = Put(dir, QStringLiteral("plot.wav"), NoiseFile(16, 2, 5000));
    QProcess plain;
    plain.start(tamzu, {QStringLiteral("--plot"), in, dir.filePath(QStringLiteral("plain.png"))});
    ASSERT_TRUE(plain.waitForFinished(60000));
    QProcess forced;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMZU_VIEW_MEMORY"), QStringLiteral("1"));
    forced.setProcessEnvironment(env);
    forced.start(tamzu, {QStringLiteral("--plot"), in, dir.filePath(QStringLiteral("held.png"))});
    ASSERT_TRUE(forced.waitForFinished(60000));
    const QImage a(dir.filePath(QStringLiteral("plain.png")));
    ASSERT_FALSE(a.isNull()) << plain.readAllStandardError().toStdString();
    EXPECT_TRUE(a == QImage(dir.filePath(QStringLiteral("held.png"))));
}

TEST(HeldOpen, TheDefaultBudgetHoldsLongFilesOpenAndShortOnesWhole) {
    const QTemporaryDir dir;
    // 2^28 stereo frames (1 GiB of samples, 20 GiB of buffers), sparse.
    tamzu::test::WaveFields w;
    w.nChannels = 2;
    w.nDataSize = 0x40000000;
    const QString longPath = Put(dir, QStringLiteral("long.wav"), tamzu::test::MakeWave(w));
    // Growing the file adds zeros after the 44 header bytes. At 4 bytes a stereo frame, 0x40000000
    // bytes make 2^28 frames.
    ASSERT_TRUE(QFile::resize(longPath, 44 + 0x40000000));
    // 2 GiB of mono data after a streaming placeholder: past the 32-bit data size.
    w.nChannels = 1;
    w.nDataSize = 0xFFFFFFFF;
    const QString hugePath = Put(dir, QStringLiteral("huge.wav"), tamzu::test::MakeWave(w));
    // The shift is done in 64 bits because 2^31 does not fit an int. At 2 bytes a mono frame this
    // gives 2^30 frames, a count that still fits.
    ASSERT_TRUE(QFile::resize(hugePath, 44 + (qint64{1} << 31)));
    const QString shortPath = Put(dir, QStringLiteral("short.wav"), NoiseFile(16, 2, 22050));

    // One view takes all three files in turn, so each load must also replace the state of the one
    // before, the last going from a held file back to buffers.
    CTamzuView view;
    ASSERT_TRUE(view.LoadFile(longPath).ok());
    EXPECT_TRUE(view.HoldsFileOpen());
    EXPECT_EQ(view.m_nFrames, 1 << 28);
    EXPECT_EQ(view.m_nDataSize, 0x40000000);
    view.m_nStartPct = 50;
    const QImage flat = tamzu::test::ViewScreen(view);
    EXPECT_FALSE(flat.isNull());

    ASSERT_TRUE(view.LoadFile(hugePath).ok());
    EXPECT_TRUE(view.HoldsFileOpen());
    EXPECT_EQ(view.m_nFrames, 1 << 30);
    EXPECT_EQ(view.m_nDataSize, INT32_MAX);             // the 32-bit member holds what fits it
    EXPECT_TRUE(tamzu::test::ViewScreen(view) == flat); // silence, drawn the same at any length

    ASSERT_TRUE(view.LoadFile(shortPath).ok());
    EXPECT_FALSE(view.HoldsFileOpen());
    EXPECT_EQ(view.m_bInAlloc, 1);
    EXPECT_EQ(view.m_pInL.size(), 2u * 22050);
}

// In the window: the status line, the save and its refusals.
class HeldOpenWindow : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        AppFrame::SetUp();
    }
    // The ASSERT leaves only this helper, not the test that called it. The grab draws the view
    // once, so the status line a test reads next already reflects a drawing of the intact file.
    void LoadHeld(const QString& path) {
        const Budget budget("1");
        m_pView->LoadWaveFrom(path);
        ASSERT_TRUE(m_pView->HoldsFileOpen());
        (void)m_pView->grab();
    }
    QString Status() const { return m_pFrame->MessageText(); }

    QTemporaryDir m_dir;
};

TEST_F(HeldOpenWindow, TheSaveWritesTheConvertersBytes) {
    const QString converter = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert");
    const struct { std::uint32_t nBits, nChannels; } cases[] = {{8, 1}, {16, 2}, {24, 2}};
    for (const auto& c : cases) {
        const QString in = Put(m_dir, QStringLiteral("in.wav"), NoiseFile(c.nBits, c.nChannels, 20000));
        LoadHeld(in);
        const QString out = m_dir.filePath(QStringLiteral("out.wav"));
        // From the second case on, out.wav is still there from the case before, so this save also
        // replaces an existing file.
        m_pView->WriteWaveTo(out);
        const Bytes held = ReadAll(out);
        ASSERT_FALSE(held.empty()) << c.nBits;
        // The first mode's save of the same file.
        m_pView->LoadWaveFrom(in);
        ASSERT_FALSE(m_pView->HoldsFileOpen());
        const QString whole = m_dir.filePath(QStringLiteral("whole.wav"));
        m_pView->WriteWaveTo(whole);
        EXPECT_EQ(held, ReadAll(whole)) << c.nBits;
        if (QFile::exists(converter)) {
            const QString conv = m_dir.filePath(QStringLiteral("conv.wav"));
            EXPECT_EQ(QProcess::execute(converter, {QStringLiteral("-q"), QStringLiteral("-f"), in, conv}),
                      0);
            EXPECT_EQ(held, ReadAll(conv)) << c.nBits;
        }
    }
}

TEST_F(HeldOpenWindow, WhatTheFilterDoesIsSaidOnceTheBackgroundPassHasRunAsAfterAWholeComputation) {
    const QString in = Put(m_dir, QStringLiteral("in.wav"), NoiseFile(16, 2, 30000));
    m_pView->LoadWaveFrom(in);
    ASSERT_FALSE(m_pView->HoldsFileOpen());
    (void)m_pView->grab();
    ASSERT_TRUE(tamzu::test::WaitFor([this] { return m_pView->m_bComputed != 0; }));
    const QString whole = Status();
    ASSERT_TRUE(whole.contains(QStringLiteral("クリップしました"))) << whole.toStdString();

    LoadHeld(in);
    // The pass's note arrives as an event, while the window goes on.
    EXPECT_TRUE(tamzu::test::WaitFor([&] { return Status() == whole; })) << Status().toStdString();

    // A note that arrives after a save leaves the save's word in the line: here the pass ends while
    // no event is taken, and its note is taken after the save.
    LoadHeld(in);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    m_pView->WriteWaveTo(m_dir.filePath(QStringLiteral("out.wav")));
    const QString saved = Status();
    EXPECT_TRUE(saved.startsWith(QStringLiteral("out.wav を書き込みました。"))) << saved.toStdString();
    (void)tamzu::test::WaitFor([] { return false; }, 300);
    EXPECT_EQ(Status(), saved);
}

TEST_F(HeldOpenWindow, AFileCutOrDeletedWhileShownIsDrawnAsFarAsItGoesAndNotSaved) {
    const QString changed = fw::LoadText(res::kStrViewFileChanged);
    const QString refused = fw::LoadText(res::kStrWriteSourceChanged);
    for (const bool bDelete : {false, true}) {
        const QString in = Put(m_dir, QStringLiteral("in.wav"), NoiseFile(16, 2, 4000));
        LoadHeld(in);
        EXPECT_NE(Status(), changed);
        // The cut leaves 2000 of the 4000 frames, at 4 bytes each, so the 75 % start below falls
        // on frame 3000, past the end. A deleted file's data may still be readable through an open
        // handle, yet the same message is expected.
        if (bDelete)
            ASSERT_TRUE(QFile::remove(in));
        else
            ASSERT_TRUE(QFile::resize(in, 44 + 4 * 2000));
        // A start past the half that is left: the panels show zeros there.
        m_pView->m_nStartPct = 75;
        (void)m_pView->grab();
        EXPECT_EQ(Status(), changed) << bDelete;

        QString shown;
        {
            // The box is modal and holds WriteWaveTo until it is closed, so the handler must be in
            // place before the call. If no box appears, shown stays empty and the comparison below
            // fails.
            const auto close = WhenShown<QMessageBox>([&shown](QMessageBox* m) {
                shown = m->text();
                m->accept();
            });
            m_pView->WriteWaveTo(m_dir.filePath(QStringLiteral("out.wav")));
        }
        EXPECT_EQ(shown, refused) << bDelete;
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("out.wav")))) << bDelete;
        // Hidden files are listed too, so that a temporary file left by the refused save would be
        // found, whatever its name.
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, bDelete ? QStringList() : QStringList{QStringLiteral("in.wav")}) << bDelete;
    }
}

} // namespace

namespace {

TEST_F(HeldOpenWindow, ALongSaveShowsItsProgressAndItsCancelLeavesNoFile) {
    // 2^26 stereo frames of silence, sparse: a write of 512 MiB, stopped long before its end.
    tamzu::test::WaveFields w;
    w.nChannels = 2;
    w.nDataSize = 0x10000000;
    const QString in = Put(m_dir, QStringLiteral("in.wav"), tamzu::test::MakeWave(w));
    ASSERT_TRUE(QFile::resize(in, 44 + 0x10000000));
    m_pView->LoadWaveFrom(in);
    ASSERT_TRUE(m_pView->HoldsFileOpen());
    qputenv("TAMZU_PROGRESS_DELAY", "0");
    int nShown = 0;
    int nErrors = 0;
    {
        const auto cancel = WhenShown<QProgressDialog>([&nShown](QProgressDialog* d) {
            ++nShown;
            d->cancel();
        });
        const auto box = WhenShown<QMessageBox>([&nErrors](QMessageBox* m) {
            ++nErrors;
            m->accept();
        });
        const auto error = WhenShown<CDlgWrErr>([&nErrors](CDlgWrErr* d) {
            ++nErrors;
            d->reject();
        });
        m_pView->WriteWaveTo(m_dir.filePath(QStringLiteral("out.wav")));
    }
    qunsetenv("TAMZU_PROGRESS_DELAY");
    EXPECT_GE(nShown, 1);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("in.wav")});
    EXPECT_EQ(nErrors, 0); // a cancel is the user's choice: no error is reported, only what it did
    EXPECT_EQ(Status(), QStringLiteral("書き込みをキャンセルしました。"));
}

} // namespace
