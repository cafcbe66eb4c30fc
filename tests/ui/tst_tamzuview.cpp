// The view's picture on an image: grid, trace points, markers and labels where the plot's arithmetic
// puts them, the titles' white background, the computation at the first drawing after a load, and
// the printed page's stretch.
#include "framework/Printing.h"
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/Resources.h"
#include "ui/Fonts.h"
#include "ui/Panels.h"
#include "ui/TamzuView.h"
#include "wave/state/WaveLoad.h"
#include "wave/state/WaveWrite.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The view draws its words from the application's string table, as in the program.
class AppResources : public ::testing::Environment {
public:
    void SetUp() override { fw::SetResources(&res::AppResources()); }
};
const ::testing::Environment* const kAppResources = ::testing::AddGlobalTestEnvironment(new AppResources);

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);

QImage White(int w = 640, int h = 420) {
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(Qt::white);
    return im;
}

QImage RenderPanel(const CTamzuView& view, int x, int y, const tamzu::SampleBuffer& samples, int bDoubled) {
    QImage im = White();
    QPainter painter(&im);
    painter.setFont(JapaneseUiFont());
    fw::CDrawSurface dc(&painter);
    view.DrawWave(&dc, x, y, samples, bDoubled);
    EXPECT_EQ(dc.GetBkColor(), fw::RGB(255, 255, 255)); // reset after the markers
    return im;
}

QImage RenderView(CTamzuView& view) {
    QImage im = White();
    QPainter painter(&im);
    painter.setFont(JapaneseUiFont());
    fw::CDrawSurface dc(&painter);
    view.OnDraw(&dc);
    return im;
}

tamzu::SampleBuffer Buffer(const std::vector<double>& v) {
    tamzu::SampleBuffer b = tamzu::SampleBuffer::Zeroed(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        b[i] = v[i];
    return b;
}

// A view holding a loaded input of the given samples (channel 0), as a load leaves it.
void Fill(CTamzuView& view, const std::vector<double>& left, int nVMax = 10000) {
    view.m_nFrames = static_cast<int>(left.size());
    ASSERT_TRUE(view.AllocInput());
    for (std::size_t i = 0; i < left.size(); ++i)
        view.m_pInL[i] = left[i];
    view.m_nVMax = nVMax;
    view.m_nBitsPerSample = 16;
    view.m_bLoaded = 1;
    view.m_bComputed = 0;
}

// The marker of the point at (px, py): its left column is blue whatever the next segment covers.
void ExpectMarker(const QImage& im, int px, int py, const char* what) {
    for (int dy = -1; dy <= 1; ++dy)
        EXPECT_EQ(im.pixel(px - 1, py + dy), kBlue) << what << " at " << px << "," << py;
    EXPECT_NE(im.pixel(px - 2, py), kBlue) << what << " at " << px << "," << py;
    EXPECT_NE(im.pixel(px - 1, py - 2), kBlue) << what << " at " << px << "," << py;
    EXPECT_NE(im.pixel(px - 1, py + 2), kBlue) << what << " at " << px << "," << py;
}

TEST(TamzuViewLabels, FormatsFullScaleAndTimesAsThePrintfFormatsDo) {
    struct Case {
        int nVMax;
        double dRate;
        const char *top, *bottom, *middle, *end;
    };
    const Case cases[] = {
        {10000, 22050.0, "  10000", "-10000", " 0.0014", " 0.0028"},
        {10000, 44100.0, "  10000", "-10000", " 0.0007", " 0.0014"},
        {100, 11025.0, "    100", "  -100", " 0.0028", " 0.0056"},
        {0, 22050.0, "      0", "     0", " 0.0014", " 0.0028"},
        {-500, 22050.0, "   -500", "   500", " 0.0014", " 0.0028"},
        {2147483647, 1.0, "2147483647", "-2147483647", "31.0000", "62.0000"},
        {-2147483647 - 1, 22050.0, "-2147483648", "2147483648", " 0.0014", " 0.0028"},
        {100, 1e-3, "    100", "  -100", "31000.0000", "62000.0000"},
    };
    // The same texts in a comma-decimal locale, as Qt sets the user's at start; the test needs that
    // locale (scripts/install-deps makes it) rather than passing without it.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* pszLocale : {"C", "de_DE.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, pszLocale), nullptr) << pszLocale << " is not installed";
        if (std::string(pszLocale) != "C") {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%.1f", 0.5);
            EXPECT_STREQ(buf, "0,5") << "not a comma-decimal locale";
        }
        for (const Case& c : cases) {
            const PanelLabels l = FormatLabels(c.nVMax, c.dRate);
            EXPECT_EQ(l.top, c.top) << c.nVMax << " " << pszLocale;
            EXPECT_EQ(l.bottom, c.bottom) << c.nVMax << " " << pszLocale;
            EXPECT_EQ(l.zero, "0");
            EXPECT_EQ(l.middleTime, c.middle) << c.dRate << " " << pszLocale;
            EXPECT_EQ(l.endTime, c.end) << c.dRate << " " << pszLocale;
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TamzuViewLabels, StartMovesWithinTheFileAndTheSpanSaysWhere) {
    // A panel shows 63 input frames, so the last panel's worth of 1000 frames starts at 937.
    const struct {
        std::int64_t nNow, nBy;
        int nFrames;
        std::int64_t nMoved;
    } cases[] = {
        {0, -1, 1000, 0},        {0, 1, 1000, 1},     {0, INT32_MAX, 1000, 937},
        {5, INT32_MIN, 1000, 0}, {990, 1, 1000, 990}, {990, -1, 1000, 989}, // past the last panel
        {1000, 62, 1000, 1000},  {0, 1, 10, 0},       {0, 1, 0, 0},         // shorter than a panel
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovedStart(c.nNow, c.nBy, c.nFrames), c.nMoved) << c.nNow << " by " << c.nBy;
    EXPECT_EQ(SpanText(22050, 44100, 22050.0), QStringLiteral("1.0000 s – 1.0028 s / 2.0000 s"));
    EXPECT_EQ(SpanText(5, 10, 0.0), QStringLiteral("0.0000 s – 0.0000 s / 0.0000 s")); // no rate
}

TEST(TamzuViewPlot, GridIsEightDottedGreenLinesAroundThePanel) {
    CTamzuView view;
    Fill(view, std::vector<double>(100, 0.0));
    const QImage im = RenderPanel(view, 80, 80, view.m_pInL, 0);
    const auto dotted = [&](auto pixelAt, int n, const char* what) {
        int nOn = 0;
        for (int i = 0; i < n; ++i) {
            const QRgb c = pixelAt(i);
            EXPECT_TRUE(c == kGreen || c == kWhite) << what << " " << i;
            nOn += c == kGreen;
        }
        EXPECT_GE(nOn, n * 3 / 10) << what;
        EXPECT_LE(nOn, n * 7 / 10) << what;
    };
    // Top and bottom lines, x 80 to 580.
    dotted([&](int i) { return im.pixel(80 + i, 40); }, 500, "top");
    dotted([&](int i) { return im.pixel(80 + i, 120); }, 500, "bottom");
    // Left edge, quarters and right edge, above the trace on the centre line.
    for (int xk : {80, 205, 330, 455, 580})
        dotted([&](int i) { return im.pixel(xk, 41 + i); }, 36, "vertical");
    // Nothing green just outside the lines.
    for (int x = 82; x < 579; x += 7) {
        EXPECT_EQ(im.pixel(x, 39), kWhite) << x;
        EXPECT_EQ(im.pixel(x, 121), kWhite) << x;
    }
    for (int y = 41; y < 77; y += 5) {
        EXPECT_EQ(im.pixel(78, y), kWhite) << y;
        EXPECT_EQ(im.pixel(204, y), kWhite) << y;
        EXPECT_EQ(im.pixel(206, y), kWhite) << y;
        EXPECT_EQ(im.pixel(581, y), kWhite) << y;
    }
}

TEST(TamzuViewPlot, TracePointsAndMarkersSitAtTruncatedClampedOffsets) {
    struct Case {
        double v;
        int nOffset;
    };
    // Full scale 10000: the product first, then the quotient, truncated toward zero, then clamped.
    const Case cases[] = {
        {0.0, 0},      {10000.0, -40}, {-10000.0, 40}, {2500.0, -10}, {2600.0, -10}, {-2600.0, 10},
        {9999.0, -39}, {20000.0, -40}, {-20000.0, 40}, {-1e300, 40},  {1e300, -40},  {249.0, 0},
    };
    std::vector<double> v(100, 0.0);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        v[i + 1] = cases[i].v;
    CTamzuView view;
    Fill(view, v);
    const QImage im = RenderPanel(view, 80, 80, view.m_pInL, 0);
    // The first point, sample 0, carries no marker.
    EXPECT_EQ(im.pixel(80, 80), kGreen);
    EXPECT_NE(im.pixel(79, 79), kBlue);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ExpectMarker(im, 80 + 8 * static_cast<int>(i + 1), 80 + cases[i].nOffset, "sample");
    // The last of 62 segments ends at x + 496; nothing is drawn beyond.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            EXPECT_EQ(im.pixel(576 + dx, 80 + dy), kBlue);
    for (int x = 578; x < 640; ++x)
        EXPECT_NE(im.pixel(x, 79), kBlue) << x;
}

TEST(TamzuViewPlot, NegativeFullScaleMirrorsAndZeroFullScaleFlattens) {
    std::vector<double> v(100, 0.0);
    v[1] = 2600.0;
    v[2] = -10000.0;
    for (const auto& [nVMax, nOff1, nOff2] : {std::tuple{-10000, 10, -40}, std::tuple{0, 0, 0}}) {
        CTamzuView view;
        Fill(view, v, nVMax);
        const QImage im = RenderPanel(view, 80, 80, view.m_pInL, 0);
        ExpectMarker(im, 88, 80 + nOff1, "first");
        ExpectMarker(im, 96, 80 + nOff2, "second");
    }
}

TEST(TamzuViewPlot, StartPointIsTruncatedFromTheProductAndDoubledBeforeTruncation) {
    struct Case {
        int nFrames, nPct, bDoubled;
        std::size_t start; // the sample drawn first
    };
    const Case cases[] = {
        {1001, 50, 0, 500}, {1001, 50, 1, 1001}, {100, 29, 0, 28}, {100, 29, 1, 57}, {100, 0, 1, 0},
    };
    for (const Case& c : cases) {
        CTamzuView view;
        Fill(view, std::vector<double>(static_cast<std::size_t>(c.nFrames), 0.0));
        view.m_nStartPct = c.nPct;
        std::vector<double> v(static_cast<std::size_t>(2 * c.nFrames + 1000), 0.0);
        v[c.start] = 9999.0;      // first point, 39 above the centre, off the dotted edge
        v[c.start + 1] = -2600.0; // first marker, 10 below the centre
        v[c.start + 2] = 10000.0; // second marker, on the top line
        const tamzu::SampleBuffer samples = Buffer(v);
        const QImage im = RenderPanel(view, 80, 80, samples, c.bDoubled);
        const int step = c.bDoubled ? 4 : 8;
        EXPECT_EQ(im.pixel(80, 41), kGreen) << c.nFrames << " " << c.nPct;
        ExpectMarker(im, 80 + step, 90, "first marker");
        ExpectMarker(im, 80 + 2 * step, 40, "second marker");
    }
}

TEST(TamzuViewPlot, DoubledPanelDrawsOneHundredTwentyFourSegments) {
    CTamzuView view;
    Fill(view, std::vector<double>(100, 0.0));
    std::vector<double> v(1200, 0.0);
    for (std::size_t i = 0; i < v.size(); i += 2)
        v[i] = 10000.0; // alternating top line and centre
    const tamzu::SampleBuffer samples = Buffer(v);
    const QImage im = RenderPanel(view, 80, 210, samples, 1);
    int nMarkers = 0;
    for (int l = 1; l <= 124; ++l) {
        const int py = l % 2 == 0 ? 170 : 210;
        ExpectMarker(im, 80 + 4 * l, py, "doubled");
        nMarkers += im.pixel(80 + 4 * l - 1, py) == kBlue;
    }
    EXPECT_EQ(nMarkers, 124);
    for (int x = 578; x < 640; ++x)
        EXPECT_NE(im.pixel(x, 169), kBlue) << x;
}

TEST(TamzuViewPlot, NeverReadsPastTheBufferAndDrawsMissingSamplesAsZero) {
    // Ten frames: the input buffer holds 20 samples, the panel reaches for 63 from each start.
    std::vector<double> v(10, 5000.0);
    for (int nPct : {0, 100}) {
        CTamzuView view;
        Fill(view, v);
        view.m_nStartPct = nPct;
        const QImage im = RenderPanel(view, 80, 80, view.m_pInL, 0);
        for (int l = 1; l <= 62; ++l) {
            // Start 0: samples 1 to 9 are data (offset -20), the rest is the tail and beyond: 0.
            const int py = nPct == 0 && l <= 9 ? 60 : 80;
            ExpectMarker(im, 80 + 8 * l, py, nPct == 0 ? "from 0" : "from 100");
        }
    }
    CTamzuView view;
    Fill(view, v);
    const tamzu::SampleBuffer missing; // a buffer that could not be obtained
    const QImage im = RenderPanel(view, 80, 80, missing, 1);
    for (int l = 1; l <= 124; ++l)
        ExpectMarker(im, 80 + 4 * l, 80, "missing");
}

TEST(TamzuViewPlot, LabelsAreTheFormattedTextsAtTheirCorners) {
    CTamzuView view;
    Fill(view, std::vector<double>(100, 0.0), 10000);
    view.m_dSampleRate = 22050.0;
    const QImage panel = RenderPanel(view, 80, 80, view.m_pInL, 0);
    const PanelLabels l = FormatLabels(10000, 22050.0);
    ASSERT_EQ(l.top, "  10000");
    struct Label {
        int x, y;
        std::string text;
    };
    for (const Label& lab : {Label{25, 32, l.top}, Label{25, 112, l.bottom}, Label{60, 72, l.zero},
                             Label{300, 128, l.middleTime}, Label{550, 128, l.endTime}}) {
        const auto alone = [&](fw::Rgb bk) {
            QImage im = White();
            QPainter painter(&im);
            painter.setFont(JapaneseUiFont());
            {
                fw::CDrawSurface dc(&painter);
                dc.SetBkColor(bk);
                dc.TextOut(lab.x, lab.y, QString::fromStdString(lab.text));
            }
            return im;
        };
        const QImage boxed = alone(fw::RGB(255, 0, 0)); // shows the text's box
        const QImage plain = alone(fw::RGB(255, 255, 255));
        int nBox = 0, nDark = 0;
        for (int y = lab.y; y < lab.y + 20; ++y)
            for (int x = lab.x; x < lab.x + 60 && x < boxed.width(); ++x) {
                if (boxed.pixel(x, y) == kWhite) continue; // outside the box
                ++nBox;
                nDark += qGray(plain.pixel(x, y)) < 128;
                EXPECT_EQ(panel.pixel(x, y), plain.pixel(x, y)) << lab.text << " at " << x << "," << y;
            }
        EXPECT_GT(nBox, 40) << lab.text;
        EXPECT_GT(nDark, 3) << lab.text;
    }
}

// The full scales of the wider formats and beyond: every amplitude label ends before the panel's
// frame at x = 80; one of six digits or fewer stays where the design puts it, at x − 55.
TEST(TamzuViewPlot, AmplitudeLabelsOfSevenOrMoreDigitsEndBeforeTheFrame) {
    for (const int nVMax : {100000, 999999, 1000000, 2560000, 655360000, INT32_MIN}) {
        CTamzuView view;
        Fill(view, std::vector<double>(100, 0.0), nVMax);
        view.m_dSampleRate = 22050.0;
        const QImage panel = RenderPanel(view, 80, 80, view.m_pInL, 0);
        const PanelLabels l = FormatLabels(nVMax, 22050.0);
        const QFontMetrics fm(JapaneseUiFont());
        for (const auto& [nTop, text] : {std::pair{32, l.top}, std::pair{112, l.bottom}}) {
            // The text's own pixels: neither the white behind it nor the grid's green.
            int nRight = -1;
            for (int y = nTop; y < nTop + fm.height(); ++y)
                for (int x = 0; x < 200; ++x)
                    if (const QRgb p = panel.pixel(x, y); p != kWhite && p != kGreen)
                        nRight = std::max(nRight, x);
            ASSERT_GE(nRight, 0) << text;
            EXPECT_LT(nRight, 80) << text;
            if (IsWideLabel(text)) continue;
            QImage alone = White();
            {
                QPainter painter(&alone);
                painter.setFont(JapaneseUiFont());
                fw::CDrawSurface dc(&painter);
                dc.TextOut(25, nTop, QString::fromStdString(text));
            }
            EXPECT_TRUE(panel.copy(0, nTop, 80, fm.height()) == alone.copy(0, nTop, 80, fm.height())) << text;
        }
    }
    EXPECT_FALSE(IsWideLabel("-999999"));
    EXPECT_TRUE(IsWideLabel("1000000"));
}

TEST(TamzuViewDraw, IntroductionWhileNothingIsLoaded) {
    CTamzuView view;
    const QImage im = RenderView(view);
    EXPECT_EQ(view.m_bComputed, 0);
    // Five lines from (50, 50), 30 apart; nothing green or blue anywhere.
    for (int nLine = 0; nLine < 5; ++nLine) {
        int nDark = 0;
        for (int y = 50 + 30 * nLine; y < 50 + 30 * nLine + 14; ++y)
            for (int x = 50; x < 400; ++x)
                nDark += qGray(im.pixel(x, y)) < 100;
        EXPECT_GT(nDark, 20) << nLine;
    }
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb c = im.pixel(x, y);
            ASSERT_FALSE(c == kGreen || c == kBlue) << x << "," << y;
            if (y < 48 || y > 190 || x < 48) {
                ASSERT_EQ(c, kWhite) << x << "," << y;
            }
        }
}

TEST(TamzuViewDraw, ThreeTitledPanelsOnWhiteAfterALoad) {
    CTamzuView view;
    std::vector<double> v(200);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = i % 2 ? 8000.0 : -8000.0;
    Fill(view, v);
    const QImage im = RenderView(view);
    EXPECT_EQ(view.m_bComputed, 1);
    // Each title's box starts at its corner on white, not on the blue that the markers left.
    for (const QPoint title : {QPoint(100, 20), QPoint(100, 150), QPoint(100, 280)}) {
        EXPECT_EQ(im.pixel(title), kWhite);
        int nDark = 0;
        for (int y = title.y(); y < title.y() + 14; ++y)
            for (int x = title.x(); x < title.x() + 60; ++x) {
                const QRgb c = im.pixel(x, y);
                EXPECT_NE(c, kBlue) << x << "," << y;
                nDark += qGray(c) < 100;
            }
        EXPECT_GT(nDark, 20) << title.y();
    }
    // Panels at (80, 80), (80, 210), (80, 340): the right edge of each frame, dotted.
    for (int y : {80, 210, 340}) {
        int nOn = 0;
        for (int dy = -39; dy < -2; ++dy)
            nOn += im.pixel(580, y + dy) == kGreen;
        EXPECT_GT(nOn, 10) << y;
    }
    // Input panel: the samples themselves; -8000 at sample 0, 8000 at sample 1 (offsets 32, -32).
    EXPECT_EQ(im.pixel(80, 112), kGreen);
    ExpectMarker(im, 88, 48, "input");
    // Interpolated panel: every second sample is an inserted zero.
    ExpectMarker(im, 84, 210, "inserted zero");
    ExpectMarker(im, 88, 178, "second input sample, 8000");
    // Output panel: the filter's response to the alternating input, points 1 to 124 (4 units
    // apart) at these offsets from the centre line, worked out from the filter table's decimals:
    // the start-up up to the peak at point 48, then the odd outputs settle at +-3761.9 (offset 15)
    // while the even ones die away to nothing.
    // clang-format off
    const int kOutputOffsets[124] = {
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   1,   0,  -1,   0,   1,   1,  -2,  -1,   2,   2,  -3,  -4,   4,   5,
         -5,  -8,   6,  12,  -7, -18,   7,  39,  23, -18, -22,  12,  21,  -8, -20,   5,  19,  -4, -18,   2,
         18,  -1, -17,   1,  16,   0, -16,   0,  16,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,
         15,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,
         15,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,  15,   0, -15,   0,
         15,   0, -15,   0,
    };
    // clang-format on
    for (int l = 1; l <= 124; ++l)
        ExpectMarker(im, 80 + 4 * l, 340 + kOutputOffsets[l - 1], "output");
}

// A 16-bit mono wave file of the given samples.
void WriteWave(const std::string& path, const std::vector<std::int16_t>& samples) {
    const auto le = [](std::ofstream& f, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::ofstream f(path, std::ios::binary);
    const auto nData = static_cast<std::uint32_t>(samples.size() * 2);
    f.write("RIFF", 4);
    le(f, 36 + nData, 4);
    f.write("WAVEfmt ", 8);
    le(f, 16, 4);
    le(f, 1, 2);     // PCM
    le(f, 1, 2);     // one channel
    le(f, 22050, 4); // rate
    le(f, 44100, 4); // byte rate
    le(f, 2, 2);     // block align
    le(f, 16, 2);    // bits
    f.write("data", 4);
    le(f, nData, 4);
    for (std::int16_t s : samples)
        le(f, static_cast<std::uint16_t>(s), 2);
}

TEST(TamzuViewDraw, ComputesOnceAfterEachLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = dir.filePath(QStringLiteral("first.wav")).toStdString();
    const std::string second = dir.filePath(QStringLiteral("second.wav")).toStdString();
    WriteWave(first, std::vector<std::int16_t>(300, 6000));
    WriteWave(second, std::vector<std::int16_t>(100, -6000));

    CTamzuView view;
    ASSERT_TRUE(tamzu::LoadWaveFile(first, view).ok());
    ASSERT_EQ(view.m_bComputed, 0);
    (void)RenderView(view);
    ASSERT_EQ(view.m_bComputed, 1);
    ASSERT_EQ(view.m_pIntpL.size(), 2u * 300 + 1000);
    EXPECT_EQ(view.m_pIntpL[0], 6000.0);
    // A later drawing only plots: a value planted in the output survives it and is drawn.
    view.m_pOutL[1] = 10000.0;
    const QImage again = RenderView(view);
    EXPECT_EQ(view.m_pOutL[1], 10000.0);
    ExpectMarker(again, 84, 300, "planted");

    // The next load clears the flag; the next drawing, here a printed page, recomputes for the new
    // length, and the screen after it does not.
    ASSERT_TRUE(tamzu::LoadWaveFile(second, view).ok());
    ASSERT_EQ(view.m_bComputed, 0);
    QImage page = White(3400, 2900);
    {
        QPainter painter(&page);
        fw::CDrawSurface dc(&painter);
        fw::CPrintInfo info;
        view.OnPrint(&dc, &info);
    }
    EXPECT_EQ(view.m_bComputed, 1);
    EXPECT_EQ(view.m_pIntpL.size(), 2u * 100 + 1000);
    EXPECT_EQ(view.m_pIntpL[0], -6000.0);
    EXPECT_NE(view.m_pOutL[1], 10000.0);
    view.m_pOutL[1] = 10000.0;
    (void)RenderView(view);
    EXPECT_EQ(view.m_pOutL[1], 10000.0);
}

QRect BoxOf(const QImage& im, QRgb c, const QRect& within) {
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (im.pixel(x, y) == c) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(TamzuViewPrint, PageIsThePictureStretchedFiveAndAHalfAcrossAndSevenDown) {
    CTamzuView view;
    Fill(view, std::vector<double>(100, 0.0));
    QImage page = White(3400, 2900);
    QPainter painter(&page);
    painter.setFont(JapaneseUiFont());
    {
        fw::CDrawSurface dc(&painter);
        fw::CFont* pFont = dc.GetCurrentFont();
        fw::CPrintInfo info;
        view.OnPrint(&dc, &info);
        EXPECT_EQ(dc.GetCurrentFont(), pFont); // the print font is selected out again
    }
    painter.end();
    // Input panel, flat trace: markers from logical (87, 79) to (578, 82), that is device x 478.5
    // to 3179 and y 553 to 574.
    const QRect blue = BoxOf(page, kBlue, QRect(0, 0, 3400, 1000));
    EXPECT_NEAR(blue.left(), 478.5, 1.0);
    EXPECT_NEAR(blue.right() + 1, 3179.0, 1.0);
    EXPECT_EQ(blue.top(), 553);
    EXPECT_EQ(blue.bottom() + 1, 574);
    // Top line of the input frame, logical y 40: device rows 280 to 286, dotted across.
    int nOn = 0;
    for (int x = 440; x < 3190; ++x)
        nOn += page.pixel(x, 283) == kGreen;
    EXPECT_GT(nOn, 2750 * 3 / 10);
    EXPECT_LT(nOn, 2750 * 7 / 10);
    EXPECT_EQ(page.pixel(1000, 278), kWhite);
    EXPECT_EQ(page.pixel(1000, 288), kWhite);
    // The title at logical (100, 20) in the print font, 12 units high: ink from device (550, 140)
    // within 84 rows.
    const QRect ink = [&] {
        QRect box;
        for (int y = 100; y < 300; ++y)
            for (int x = 500; x < 1500; ++x)
                if (qGray(page.pixel(x, y)) < 100) box |= QRect(x, y, 1, 1);
        return box;
    }();
    EXPECT_GE(ink.left(), 550);
    EXPECT_LT(ink.left(), 560);
    EXPECT_GE(ink.top(), 140);
    EXPECT_LE(ink.bottom(), 140 + 84);
    EXPECT_GT(ink.height(), 40); // the print font, not a 9-point font at one unit per pixel
}

} // namespace

namespace {

// The view answers print, direct print and preview itself, for the framework runs a print job through
// the active view's hooks; print set-up (57606) and 57610 are not the view's and must reach the
// application.
TEST(TamzuViewCommands, TableHoldsTheFrameworksPrintCommands) {
    const CTamzuView view;
    for (int nID : {57607, 57608, 57609})
        EXPECT_TRUE(view.HasCmd(static_cast<fw::CmdId>(nID))) << nID;
    for (int nID : {57606, 57610, 0})
        EXPECT_FALSE(view.HasCmd(static_cast<fw::CmdId>(nID))) << nID;
}

} // namespace
