// The panels' zoom: zoom 0 draws the picture it always drew, for every format, whole or held open;
// wider spans draw each pixel column's smallest and largest sample, on the screen, on paper and in
// --plot, the labels follow the span, and the keys and the wheel step the zoom.
#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "support/FocusedView.h"
#include "support/FormatWaves.h"
#include "support/ViewPicture.h"
#include "ui/Fonts.h"
#include "ui/MainFrm.h"
#include "ui/Panels.h"
#include "ui/TamzuView.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

class AppResources : public ::testing::Environment {
public:
    void SetUp() override { fw::SetResources(&res::AppResources()); }
};
const ::testing::Environment* const kAppResources = ::testing::AddGlobalTestEnvironment(new AppResources);

using tamzu::test::WaveFormat;

using tamzu::test::Put;

// The digests of the pictures drawn before the zoom existed, from the first frame, from frame 1234
// and from the range dialog's 37 %, of 3000 frames of noise within the first full scale.
struct Digests {
    const char* pFrom0;
    const char* pFrom1234;
    const char* pFrom37Pct;
};
struct Baseline {
    WaveFormat format;
    Digests digests;
};

// clang-format off
// Integers of every width and floats draw as their 16-bit twin, so they share one set of digests.
constexpr Digests kTwin = {"e51f246378efc9db", "97345e61b53c56d8", "5a593b605e24fb63"};
const Baseline kBaselines[] = {
    {{"u8-mono",        1, 1, 8},        {"921bd5b453849314", "36a9de3d5ecb9081", "f442ec2e860c90c2"}},
    {{"s16-mono",       1, 1, 16},       kTwin},
    {{"s16-stereo",     1, 2, 16},       kTwin},
    {{"s24-stereo",     1, 2, 24},       kTwin},
    {{"s32-mono",       1, 1, 32},       kTwin},
    {{"f32-stereo",     3, 2, 32},       kTwin},
    {{"f64-mono",       3, 1, 64},       kTwin},
    {{"mulaw-mono",     7, 1, 8},        {"c38569ade857e5ef", "4f480eecc2fd5b48", "1bd352d8171c2876"}},
    {{"alaw-stereo",    6, 2, 8},        {"99e2007db2151f81", "0e7d5f2378b2385a", "56ce4c103c39382d"}},
    {{"s24-6ch-ext",    1, 6, 24, true}, kTwin},
    {{"s16-stereo-ext", 1, 2, 16, true}, kTwin},
};
// clang-format on

TEST(ZoomZero, PicturesAreTodaysPixelForPixelForEveryFormatWholeOrHeldOpen) {
    const QTemporaryDir dir;
    for (const Baseline& b : kBaselines) {
        const QString path = Put(dir, QString::fromLatin1(b.format.pName) + QStringLiteral(".wav"),
                                 tamzu::test::FormatWave(b.format, 3000, [](int i, int c) {
                                     return 0.3 * tamzu::test::Noise(i, c);
                                 }));
        for (const bool bHeld : {false, true}) {
            const std::string what = std::string(b.format.pName) + (bHeld ? " held open" : " whole");
            CTamzuView view;
            const auto load = [&] {
                const std::optional<tamzu::test::ViewMemoryBudget> budget =
                    bHeld ? std::optional<tamzu::test::ViewMemoryBudget>(std::in_place, "1") : std::nullopt;
                return view.LoadFile(path).ok() && view.HoldsFileOpen() == bHeld;
            };
            const auto digest = [&] {
                return tamzu::test::TraceDigest(tamzu::test::ViewScreen(view)).toStdString();
            };
            ASSERT_TRUE(load()) << what;
            EXPECT_EQ(digest(), b.digests.pFrom0) << what;
            view.SetStartFrame(1234);
            EXPECT_EQ(digest(), b.digests.pFrom1234) << what;
            ASSERT_TRUE(load()) << what;
            view.m_nStartPct = 37;
            EXPECT_EQ(digest(), b.digests.pFrom37Pct) << what;
        }
    }
}

// The range of samples [nFirst, nFirst + n) of a signal given by its value at each index.
tamzu::SampleRange Extremes(const std::function<double(std::ptrdiff_t)>& value, std::ptrdiff_t nFirst,
                            std::size_t n) {
    std::vector<double> v;
    for (std::size_t k = 0; k < n; ++k)
        v.push_back(value(nFirst + static_cast<std::ptrdiff_t>(k)));
    return tamzu::RangeOf(v.data(), v.size());
}

// The rows of column x that are green between the panel's top and bottom lines (those lines and the
// dotted centre line left out: the grid is green there whatever the trace does).
std::vector<int> GreenRows(const QImage& im, int x, int y) {
    std::vector<int> rows;
    for (int r = y - kHalfHeight + 1; r < y + kHalfHeight; ++r)
        if (r != y && im.pixel(x, r) == qRgb(0, 255, 0)) rows.push_back(r);
    return rows;
}

// The same rows as a column's line from the range's top to its bottom would make them.
std::vector<int> RowsOf(const tamzu::SampleRange& range, int y, int nVMax) {
    const int yHi = SampleOffset(range.dHi, nVMax), yLo = SampleOffset(range.dLo, nVMax);
    std::vector<int> rows;
    for (int r = y + std::min(yHi, yLo); r <= y + std::max(yHi, yLo); ++r)
        if (r > y - kHalfHeight && r < y + kHalfHeight && r != y) rows.push_back(r);
    return rows;
}

// 300050 frames: 1 % starts the doubled panels at an odd sample (6001), between the input's.
constexpr int kLongFrames = 300050;

int Ramp(std::ptrdiff_t i) {
    return -9000 + static_cast<int>(i % 6000) * 3;
}
int Square(std::ptrdiff_t i) {
    return (i / 700) % 2 != 0 ? 8000 : -8000;
}

TEST(ZoomColumns, EachColumnSpansExactlyTheSmallestAndLargestOfItsSamples) {
    const QTemporaryDir dir;
    const struct {
        const char* pName;
        int (*signal)(std::ptrdiff_t);
    } rules[] = {{"ramp", &Ramp}, {"square", &Square}};
    for (const auto& sig : rules) {
        const auto signal = sig.signal;
        const char* const pName = sig.pName;
        const QString path = Put(dir, QStringLiteral("in.wav"),
                                 tamzu::test::FormatWave({"s16", 1, 1, 16}, kLongFrames,
                                                         [&](int i, int) { return signal(i) / 32767.0; }));
        // The rule's values, which the file holds exactly, and the output as the whole buffers hold it.
        const auto input = [&](std::ptrdiff_t i) { return i >= 0 && i < kLongFrames ? signal(i) : 0.0; };
        const auto interpolated = [&](std::ptrdiff_t j) { return j % 2 == 0 ? input(j / 2) : 0.0; };
        CTamzuView whole;
        ASSERT_TRUE(whole.LoadFile(path).ok());
        ASSERT_TRUE(whole.ComputeSignals());
        const auto output = [&](std::ptrdiff_t j) { return whole.m_pOutL.At(j); };
        for (const bool bHeld : {false, true}) {
            CTamzuView view;
            const auto load = [&] {
                const std::optional<tamzu::test::ViewMemoryBudget> budget =
                    bHeld ? std::optional<tamzu::test::ViewMemoryBudget>(std::in_place, "1") : std::nullopt;
                return view.LoadFile(path).ok() && view.HoldsFileOpen() == bHeld;
            };
            ASSERT_TRUE(load());
            for (const int nZoom : {3, 4, 9, 12}) {
                for (const bool bByPercent : {false, true}) {
                    // The zoom stays through a load, which starts the panels from the percentage.
                    view.SetZoom(nZoom);
                    if (bByPercent) {
                        ASSERT_TRUE(load());
                        view.m_nStartPct = 1;
                    } else {
                        view.SetStartFrame(1000);
                    }
                    const std::string what = std::string(pName) + (bHeld ? " held open" : " whole") +
                                             ", zoom " + std::to_string(nZoom) +
                                             (bByPercent ? ", from 1 %" : ", from 1000");
                    const QImage im = tamzu::test::ViewScreen(view);
                    const struct {
                        int y, bDoubled;
                        std::function<double(std::ptrdiff_t)> value;
                    } panels[] = {{80, 0, input}, {210, 1, interpolated}, {340, 1, output}};
                    for (const auto& panel : panels) {
                        const PanelScale scale = ScaleOf(panel.bDoubled, nZoom);
                        if (scale.nStep != 0) continue; // zoom 3 draws its input point by point
                        const std::size_t nShown = SamplesShown(panel.bDoubled, nZoom);
                        const std::ptrdiff_t nFrom = view.ShownFrom(panel.bDoubled);
                        int nWrong = 0;
                        std::string first;
                        for (std::size_t c = 0; c * scale.nPerColumn < nShown; ++c) {
                            const int x = 80 + static_cast<int>(c);
                            if ((x - 80) % 125 == 0) continue; // a dotted grid line
                            const tamzu::SampleRange range = Extremes(
                                panel.value, nFrom + static_cast<std::ptrdiff_t>(c * scale.nPerColumn),
                                std::min(scale.nPerColumn, nShown - c * scale.nPerColumn));
                            if (GreenRows(im, x, panel.y) != RowsOf(range, panel.y, view.m_nVMax) &&
                                nWrong++ == 0)
                                first = "column " + std::to_string(c) + " of " + std::to_string(range.dLo) +
                                        " to " + std::to_string(range.dHi);
                        }
                        EXPECT_EQ(nWrong, 0) << what << ", panel at " << panel.y << ": " << first;
                        // Nothing beyond the last column, which holds the span's last sample.
                        for (int x = 80 + kPanelWidth - 3; x < 80 + kPanelWidth; ++x)
                            EXPECT_EQ(GreenRows(im, x, panel.y), std::vector<int>()) << what << " at " << x;
                    }
                }
            }
        }
    }
}

TEST(ZoomLabels, TheTimesAreThoseOfTheSpanAtTheZoomInTheDesignsFormat) {
    const struct {
        int nZoom;
        double dRate;
        const char *pMiddle, *pEnd;
    } cases[] = {
        {0, 22050.0, " 0.0014", " 0.0028"},   {1, 22050.0, " 0.0028", " 0.0056"},
        {4, 44100.0, " 0.0112", " 0.0225"},   {10, 22050.0, " 1.4396", " 2.8793"},
        {16, 22050.0, "92.1368", "184.2736"}, {16, 96000.0, "21.1627", "42.3253"},
    };
    for (const auto& c : cases) {
        const PanelLabels l = FormatLabels(10000, c.dRate, c.nZoom);
        EXPECT_EQ(l.middleTime, c.pMiddle) << c.nZoom;
        EXPECT_EQ(l.endTime, c.pEnd) << c.nZoom;
        EXPECT_EQ(l.top, "  10000");
    }
    // In the picture, where the design puts them: below the panel, at its middle and its end.
    CTamzuView view;
    view.m_nFrames = 100000;
    ASSERT_TRUE(view.AllocInput());
    view.m_bLoaded = 1;
    view.SetZoom(10);
    const QImage picture = tamzu::test::ViewScreen(view);
    for (const auto& [nX, text] : {std::pair{300, " 1.4396"}, std::pair{550, " 2.8793"}}) {
        QImage alone(640, 420, QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter painter(&alone);
            painter.setFont(JapaneseUiFont());
            fw::CDrawSurface dc(&painter);
            dc.TextOut(nX, 128, QString::fromLatin1(text));
        }
        int nDark = 0;
        for (int y = 128; y < 146; ++y)
            for (int x = nX; x < nX + 60; ++x) {
                nDark += qGray(alone.pixel(x, y)) < 128;
                EXPECT_EQ(picture.pixel(x, y), alone.pixel(x, y)) << text << " at " << x << "," << y;
            }
        EXPECT_GT(nDark, 10) << text;
    }
}

TEST(ZoomColumns, MarkersOnlyWherePointsLieFourUnitsApartAndTheSpanStaysWhereItWas) {
    CTamzuView view;
    view.m_nFrames = 5000;
    ASSERT_TRUE(view.AllocInput());
    for (int i = 0; i < 5000; ++i)
        view.m_pInL[static_cast<std::size_t>(i)] = i % 2 != 0 ? 5000.0 : -5000.0;
    view.m_bLoaded = 1;
    const auto blueIn = [](const QImage& im, int y) {
        int n = 0;
        for (int r = y - 41; r <= y + 41; ++r)
            for (int x = 78; x < 584; ++x)
                n += im.pixel(x, r) == qRgb(0, 0, 255);
        return n;
    };
    // Zoom 1: input points 4 units apart keep their 124 markers; the doubled ones, 2 apart, have none.
    view.SetZoom(1);
    QImage im = tamzu::test::ViewScreen(view);
    for (int l = 1; l <= 124; ++l)
        EXPECT_EQ(im.pixel(80 + 4 * l - 1, 80 + (l % 2 != 0 ? -20 : 20)), qRgb(0, 0, 255)) << l;
    EXPECT_EQ(blueIn(im, 210) + blueIn(im, 340), 0);
    // Zoom 3: one unit apart, the trace alone, ending at x + 496.
    view.SetZoom(3);
    im = tamzu::test::ViewScreen(view);
    EXPECT_EQ(blueIn(im, 80) + blueIn(im, 210) + blueIn(im, 340), 0);
    EXPECT_GT(GreenRows(im, 80 + 495, 80).size(), 30u); // the last segment, from -5000 to 5000
    EXPECT_EQ(GreenRows(im, 80 + 498, 80), std::vector<int>());

    // The middle stays: from frame 1000 at zoom 0 (frames 1000 to 1062), zoom 2 spans 907 to 1155.
    const struct {
        std::int64_t nNow;
        int nFrom, nTo, nFrames;
        std::int64_t nStart;
    } cases[] = {
        {1000, 0, 2, 5000, 907},  {907, 2, 0, 5000, 1000}, {10, 0, 3, 5000, 0},
        {4990, 3, 0, 5000, 5000}, {0, 16, 15, 10, 10}, // within the file
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomedStart(c.nNow, c.nFrom, c.nTo, c.nFrames), c.nStart)
            << c.nNow << " " << c.nFrom << " to " << c.nTo;
    // A panel's worth at zoom 4 is 992 frames: the last one of 5000 frames starts at 4007.
    EXPECT_EQ(MovedStart(0, INT32_MAX, 5000, 4), 4007);
    EXPECT_EQ(SpanText(22050, 44100, 22050.0, 4), QStringLiteral("1.0000 s – 1.0450 s / 2.0000 s"));
}

TEST(ZoomColumns, ThePrintedPageDrawsTheSameColumnsStretched) {
    CTamzuView view;
    view.m_nFrames = 100000;
    ASSERT_TRUE(view.AllocInput());
    for (int i = 0; i < 100000; ++i)
        view.m_pInL[static_cast<std::size_t>(i)] = Ramp(i);
    view.m_bLoaded = 1;
    view.SetZoom(9); // 64 input frames to a column
    view.SetStartFrame(0);
    QImage page(3400, 2900, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        fw::CDrawSurface dc(&painter);
        fw::CPrintInfo info;
        view.OnPrint(&dc, &info);
    }
    // Column 10 holds frames 640 to 703: -7080 to -6891, offsets 28 and 27 from the centre, 5.5 units
    // across and 7 down each: device rows 7 * (80 + 27) to 7 * (80 + 29), x from 5.5 * 90.
    const int xDev = static_cast<int>(5.5 * 90 + 2);
    int nTop = -1, nBottom = -1;
    for (int y = 7 * 60; y < 7 * 119; ++y)
        if (page.pixel(xDev, y) == qRgb(0, 255, 0)) {
            if (nTop < 0) nTop = y;
            nBottom = y;
        }
    EXPECT_EQ(nTop, 7 * 107);
    EXPECT_EQ(nBottom + 1, 7 * 109);
}

class ZoomWindow : public tamzu::test::FocusedView {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        if (HasFatalFailure()) return;
        // 3 s at 22050 Hz
        const tamzu::test::Bytes ramp =
            tamzu::test::FormatWave({"s16", 1, 1, 16}, 66150, [](int i, int) { return Ramp(i) / 32767.0; });
        ASSERT_TRUE(m_pView->LoadWaveFrom(Put(m_dir, QStringLiteral("ramp.wav"), ramp)));
        FocusView();
    }
    void Wheel(int nDelta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, nDelta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &e);
        tamzu::test::DeliverPending();
    }
    // The span, in its pane of the status bar.
    QString StatusLine() const { return m_pFrame->IndicatorText(res::kStrIndicatorSpan); }
    QTemporaryDir m_dir;
};

TEST_F(ZoomWindow, KeysAndTheCtrlWheelStepTheZoomAboutTheMiddleAndTheStatusLineFollows) {
    m_pView->SetStartFrame(22050); // 1 s
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int nZoom;
        std::int64_t nStart;
    } steps[] = {
        {Qt::Key_Minus, Qt::NoModifier, 1, 22019},    {Qt::Key_Minus, Qt::KeypadModifier, 2, 21957},
        {Qt::Key_Plus, Qt::ShiftModifier, 1, 22019},  {Qt::Key_Equal, Qt::NoModifier, 0, 22050},
        {Qt::Key_Plus, Qt::KeypadModifier, 0, 22050}, {Qt::Key_Down, Qt::ControlModifier, 1, 22019},
        {Qt::Key_Up, Qt::ControlModifier, 0, 22050},  {Qt::Key_Minus, Qt::ControlModifier, 0, 22050},
        {Qt::Key_Up, Qt::NoModifier, 0, 22050},
    };
    for (const auto& s : steps) {
        Key(s.key, s.mods);
        EXPECT_EQ(m_pView->Zoom(), s.nZoom) << QKeySequence(s.key).toString().toStdString();
        EXPECT_EQ(m_pView->ShownFrom(0), s.nStart) << QKeySequence(s.key).toString().toStdString();
    }
    // The wheel with Ctrl: down widens, up narrows; without it, it moves by the zoom's panel.
    Wheel(-120, Qt::ControlModifier);
    Wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(m_pView->Zoom(), 2);
    EXPECT_EQ(StatusLine(), QStringLiteral("0.9958 s – 1.0070 s / 3.0000 s"));
    Wheel(120, Qt::ControlModifier);
    EXPECT_EQ(m_pView->Zoom(), 1);
    EXPECT_EQ(m_pView->ShownFrom(0), 22019);
    Wheel(-120, Qt::NoModifier);
    EXPECT_EQ(m_pView->ShownFrom(0), 22019 + 124);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(m_pView->ShownFrom(0), 22019);
    // The end's panel is the zoom's: 248 frames at zoom 2.
    Key(Qt::Key_Minus);
    Key(Qt::Key_End);
    EXPECT_EQ(m_pView->ShownFrom(0), 66150 - 249);
    EXPECT_EQ(StatusLine(), QStringLiteral("2.9887 s – 3.0000 s / 3.0000 s"));
    // The zoom ends at 16 and 0.
    for (int i = 0; i < 20; ++i)
        Key(Qt::Key_Minus);
    EXPECT_EQ(m_pView->Zoom(), kMaxZoom);
    EXPECT_EQ(m_pView->ShownFrom(0), 0); // the span is longer than the file
    EXPECT_EQ(StatusLine(), QStringLiteral("0.0000 s – 184.2736 s / 3.0000 s"));
    for (int i = 0; i < 20; ++i)
        Key(Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_EQ(m_pView->Zoom(), 0);
}

TEST(ZoomOptions, PlotAndPrintTakeTheZoom) {
    const QString tamzu = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu");
    if (!QFile::exists(tamzu)) GTEST_SKIP() << "not staged";
    const QTemporaryDir dir;
    const QString in = Put(dir, QStringLiteral("in.wav"),
                           tamzu::test::FormatWave({"s16", 1, 2, 16}, 100000, [](int i, int c) {
                               return c == 0 ? Square(i) / 32767.0 : 0.0;
                           }));
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(tamzu, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    const QString png = dir.filePath(QStringLiteral("out.png"));
    for (const auto& [nZoom, dStart] : {std::pair{7, -1.0}, std::pair{12, 0.5}, std::pair{0, 0.5}}) {
        QStringList args{QStringLiteral("--plot"), QStringLiteral("--zoom"), QString::number(nZoom), in, png};
        if (dStart >= 0) args << QStringLiteral("--start") << QString::number(dStart);
        ASSERT_EQ(run(args), 0) << nZoom;
        CTamzuView view;
        ASSERT_TRUE(view.LoadFile(in).ok());
        view.SetZoom(nZoom);
        if (dStart >= 0) view.SetStartFrame(11025); // 0.5 s, as asked, whatever the zoom
        EXPECT_EQ(tamzu::test::TraceDigest(QImage(png)),
                  tamzu::test::TraceDigest(tamzu::test::ViewScreen(view)))
            << nZoom;
    }
    EXPECT_EQ(run({QStringLiteral("--print-pdf"), QStringLiteral("--zoom"), QStringLiteral("16"), in,
                   dir.filePath(QStringLiteral("out.pdf"))}),
              0);
    for (const char* pBad : {"17", "-1", "x", "1.5"})
        EXPECT_EQ(
            run({QStringLiteral("--plot"), QStringLiteral("--zoom"), QString::fromLatin1(pBad), in, png}), 1)
            << pBad;
    EXPECT_EQ(run({QStringLiteral("--zoom"), QStringLiteral("3"), in}), 1);
}

} // namespace
