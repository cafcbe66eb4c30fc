// The spectrum panels in the window, on paper and in --plot: a sine's peak and its image where they
// belong, the filter's response through points computed here from the coefficient table, the image
// band, the gain under the mouse, and the waveform picture as it was once the panels come back.
#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "support/FocusedView.h"
#include "support/FormatWaves.h"
#include "support/ViewPicture.h"
#include "ui/MainFrm.h"
#include "ui/SpectrumPanels.h"
#include "ui/TamzuView.h"
#include "wave/dsp/Coefficients.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

class AppResources : public ::testing::Environment {
public:
    void SetUp() override { fw::SetResources(&res::AppResources()); }
};
const ::testing::Environment* const kAppResources = ::testing::AddGlobalTestEnvironment(new AppResources);

constexpr double kRate = 22050.0;
// On bin 1950 of the 4096-frame block, just below the input's Nyquist frequency, where the filter
// leaves some of the image.
constexpr double kSine = 1950 * kRate / 4096;

using tamzu::test::Put;

// A half-scale sine at kSine in channel 1 of two, the other silent.
tamzu::test::Bytes SineWave() {
    return tamzu::test::FormatWave({"s16", 1, 2, 16}, 30000, [](int i, int c) {
        return c == 0 ? 0.5 * std::sin(2.0 * std::numbers::pi * kSine * i / kRate) : 0.0;
    });
}

// The filter's gain at f (the doubled rate's Nyquist frequency being kRate) relative to 0 Hz, in dB.
double TableGainDb(double f) {
    double dRe = 0.0, dIm = 0.0, dDc = 0.0;
    for (int k = 0; k < tamzu::kTaps; ++k) {
        dRe += tamzu::kCoefficients[k] * std::cos(std::numbers::pi * f / kRate * k);
        dIm -= tamzu::kCoefficients[k] * std::sin(std::numbers::pi * f / kRate * k);
        dDc += tamzu::kCoefficients[k];
    }
    return 20.0 * std::log10(std::hypot(dRe, dIm) / std::abs(dDc));
}

// The highest row of colour in column x between the rows yTop and yBottom; -1 for none.
int TopOf(const QImage& im, int x, int yTop, int yBottom, QRgb colour) {
    for (int y = yTop; y <= yBottom; ++y)
        if (im.pixel(x, y) == colour) return y;
    return -1;
}

const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

// Where a level is drawn on the panel centred on row y: 0 dB on the top line, -120 on the bottom.
int RowOf(int y, double dDb) {
    return y - 40 + static_cast<int>(std::lround(std::min(-dDb, 120.0) * 80.0 / 120.0));
}

class SpectrumWindow : public tamzu::test::FocusedView {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_pView->LoadWaveFrom(Put(m_dir, QStringLiteral("sine.wav"), SineWave())));
        FocusView();
    }
    QTemporaryDir m_dir;
};

TEST_F(SpectrumWindow, CtrlFShowsTheSineItsImageAndTheFilterAndBringsTheWaveformsBack) {
    m_pView->SetStartFrame(1000);
    const QImage waveforms = tamzu::test::ViewScreen(*m_pView);
    Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(m_pView->ShowsSpectrum());
    const QImage im = tamzu::test::ViewScreen(*m_pView);

    // The sine at -6 dB of full scale; halved by the zeros, with its mirror image beside it.
    const double dSine = 20.0 * std::log10(0.5 * 32767.0 / 32768.0);
    const int xInput = 80 + static_cast<int>(std::lround(kSine / (kRate / 2) * 500));
    const int xLow = 80 + static_cast<int>(std::lround(kSine / kRate * 500));
    const int xImage = 80 + static_cast<int>(std::lround((kRate - kSine) / kRate * 500));
    const struct {
        const char* pWhat;
        int x, yPanel;
        double dDb;
    } peaks[] = {
        {"input", xInput, 80, dSine},
        {"zero-inserted", xLow, 210, dSine - 6.02},
        {"zero-inserted image", xImage, 210, dSine - 6.02},
        {"output", xLow, 340, dSine + TableGainDb(kSine)},
        {"output image", xImage, 340, dSine + TableGainDb(kRate - kSine)},
    };
    for (const auto& p : peaks) {
        int nTop = 1000, xTop = -1;
        for (int x = p.x - 3; x <= p.x + 3; ++x)
            // Inside the frame, whose dotted top line is green too.
            if (const int y = TopOf(im, x, p.yPanel - 39, p.yPanel + 39, kGreen); y >= 0 && y < nTop) {
                nTop = y;
                xTop = x;
            }
        EXPECT_LE(std::abs(xTop - p.x), 1) << p.pWhat;
        EXPECT_LE(std::abs(nTop - RowOf(p.yPanel, p.dDb)), 1) << p.pWhat;
    }
    // The response, in red on the output panel alone, through the table's own gains.
    for (const int c : {0, 100, 200, 230, 245, 250, 255, 262, 300, 400, 499}) {
        const int nRow = RowOf(340, TableGainDb(kRate * c / 500.0));
        EXPECT_EQ(im.pixel(80 + c, nRow), kRed) << c;
        EXPECT_EQ(TopOf(im, 80 + c, 0, 270, kRed), -1) << c;
    }
    // The image band, from the input's Nyquist frequency to its rate, on the doubled panels only.
    const QRgb shade = im.pixel(80 + 400, 210 + 20);
    EXPECT_NE(shade, qRgb(255, 255, 255));
    EXPECT_EQ(im.pixel(80 + 400, 340 + 20), shade);
    EXPECT_EQ(im.pixel(80 + 100, 210 + 20), qRgb(255, 255, 255));
    EXPECT_EQ(im.pixel(80 + 400, 80 + 20), qRgb(255, 255, 255));

    // The gain under the mouse: at the input's Nyquist frequency on the output panel, and at a
    // quarter of the input panel.
    const struct {
        QPoint at;
        const char* pNote;
    } notes[] = {{{80 + 250, 340}, "11.025 kHz でのﾌｨﾙﾀの特性: -12.6 dB"},
                 {{80 + 125, 100}, "2.756 kHz でのﾌｨﾙﾀの特性: 0.0 dB"}};
    for (const auto& n : notes) {
        QMouseEvent move(QEvent::MouseMove, n.at, m_pView->mapToGlobal(n.at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_pView, &move);
        EXPECT_EQ(m_pFrame->MessageText(), QString::fromUtf8(n.pNote));
    }

    // The printed page draws the same panels, stretched 5.5 across and 7 down.
    QImage page(3400, 2900, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        fw::CDrawSurface dc(&painter);
        fw::CPrintInfo info;
        m_pView->OnPrint(&dc, &info);
    }
    for (const int c : {100, 250, 300}) {
        const int nRow = RowOf(340, TableGainDb(kRate * c / 500.0));
        // Within a unit: the steep stretch of the curve crosses several rows within a column.
        EXPECT_NE(TopOf(page, static_cast<int>(5.5 * (80 + c) + 1), 7 * (nRow - 1), 7 * (nRow + 2), kRed), -1)
            << c;
    }
    EXPECT_EQ(page.pixel(static_cast<int>(5.5 * 480), 7 * 230), shade);

    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(m_pView->ShowsSpectrum());
    EXPECT_EQ(m_pFrame->MessageText(), fw::LoadText(res::kStrIdle));
    EXPECT_EQ(tamzu::test::ViewScreen(*m_pView), waveforms);
}

TEST(SpectrumHeldOpen, AFileHeldOpenDrawsTheSpectraOfItsBuffers) {
    const QTemporaryDir dir;
    const QString in = Put(dir, QStringLiteral("in.wav"), SineWave());
    CTamzuView whole, held;
    ASSERT_TRUE(whole.LoadFile(in).ok());
    {
        const tamzu::test::ViewMemoryBudget budget("1");
        ASSERT_TRUE(held.LoadFile(in).ok());
    }
    ASSERT_FALSE(whole.HoldsFileOpen());
    ASSERT_TRUE(held.HoldsFileOpen());
    for (CTamzuView* pView : {&whole, &held}) {
        pView->SetSpectrum(true);
        pView->SetStartFrame(29000); // the block runs past the end, into zeros
    }
    EXPECT_EQ(tamzu::test::ViewScreen(held), tamzu::test::ViewScreen(whole));
}

TEST(SpectrumOptions, PlotAndPrintDrawWhatTheWindowShows) {
    const QString tamzu = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu");
    if (!QFile::exists(tamzu)) GTEST_SKIP() << "not staged";
    const QTemporaryDir dir;
    const QString in = Put(dir, QStringLiteral("in.wav"), SineWave());
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(tamzu, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    const QString png = dir.filePath(QStringLiteral("out.png"));
    const struct {
        int nZoom, nChannel;
        double dStart;
    } cases[] = {{0, 1, -1.0}, {12, 1, 0.5}, {3, 2, 0.25}};
    for (const auto& c : cases) {
        QStringList args{QStringLiteral("--plot"),
                         QStringLiteral("--spectrum"),
                         QStringLiteral("--zoom"),
                         QString::number(c.nZoom),
                         QStringLiteral("--channel"),
                         QString::number(c.nChannel),
                         in,
                         png};
        if (c.dStart >= 0) args << QStringLiteral("--start") << QString::number(c.dStart);
        ASSERT_EQ(run(args), 0) << c.nZoom;
        CTamzuView view;
        ASSERT_TRUE(view.LoadFile(in).ok());
        ASSERT_TRUE(view.SetChannel(c.nChannel - 1));
        view.SetZoom(c.nZoom);
        if (c.dStart >= 0) view.SetStartFrame(std::llround(c.dStart * kRate));
        view.SetSpectrum(true);
        EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), tamzu::test::ViewScreen(view))
            << c.nZoom;
    }
    EXPECT_EQ(run({QStringLiteral("--print-pdf"), QStringLiteral("--spectrum"), in,
                   dir.filePath(QStringLiteral("out.pdf"))}),
              0);
    EXPECT_EQ(run({QStringLiteral("--spectrum"), in}), 1);
    QProcess help;
    help.start(tamzu, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_TRUE(help.readAllStandardOutput().contains("--spectrum"));
}

} // namespace
