// The overview strip below the panels: the shown channel's envelope over the whole wave, whole or
// held open, a loud second where it lies in the file, the span marked, and a click or a drag that
// moves the start point where the pointer is.
#include "res/ResourceIds.h"
#include "support/AppFixture.h"
#include "support/FormatWaves.h"
#include "ui/MainFrm.h"
#include "ui/Overview.h"
#include "ui/TamzuView.h"
#include "wave/state/Overview.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

using tamzu::test::WaitFor;

constexpr int kRate = 22050;
constexpr int kSeconds = 20;

// Quiet everywhere but one loud second from nLoudFrom frames on, in channel nLoud of nChannels.
tamzu::test::Bytes LoudSecond(int nChannels, int nLoud, int nLoudFrom) {
    return tamzu::test::FormatWave(
        {"s16", 1, static_cast<std::uint32_t>(nChannels), 16}, kSeconds * kRate, [=](int i, int c) {
            const bool bLoud = c == nLoud && i >= nLoudFrom && i < nLoudFrom + kRate;
            return (bLoud ? 0.6 : 0.01) * std::sin(i * 0.05);
        });
}

class Overview : public tamzu::test::AppFrame {
protected:
    void Load(const tamzu::test::Bytes& bytes, bool bHeld) {
        QFile f(m_dir.filePath(QStringLiteral("loud.wav")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        f.close();
        const std::optional<tamzu::test::ViewMemoryBudget> budget =
            bHeld ? std::optional<tamzu::test::ViewMemoryBudget>(std::in_place, "1") : std::nullopt;
        ASSERT_TRUE(m_pView->LoadWaveFrom(f.fileName()));
        ASSERT_EQ(m_pView->HoldsFileOpen(), bHeld);
        m_pView->Invalidate();
        tamzu::test::DeliverPending();
    }
    // The strip once its overview is exact.
    QImage Strip() {
        EXPECT_TRUE(WaitFor([this] {
            tamzu::test::DeliverPending();
            const tamzu::OverviewJob* pJob = m_pView->Overview();
            return pJob != nullptr && pJob->Done();
        }));
        m_pFrame->m_pOverview->update();
        tamzu::test::DeliverPending();
        return m_pFrame->m_pOverview->grab().toImage();
    }
    // The strip's columns where the envelope reaches past a quarter of its half height.
    static std::pair<int, int> LoudColumns(const QImage& strip) {
        int nFirst = -1, nLast = -1;
        for (int x = 0; x < strip.width(); ++x) {
            int nGreen = 0;
            for (int y = 0; y < strip.height(); ++y)
                nGreen += qGreen(strip.pixel(x, y)) > 100 && qRed(strip.pixel(x, y)) < 100 &&
                          qBlue(strip.pixel(x, y)) < 100;
            if (nGreen > strip.height() / 4) {
                if (nFirst < 0) nFirst = x;
                nLast = x;
            }
        }
        return {nFirst, nLast};
    }
    QTemporaryDir m_dir;
};

TEST_F(Overview, ALoudSecondAtSeventyPercentShowsThereAndAClickThereMovesTheStartThere) {
    const int nFrames = kSeconds * kRate;
    for (const bool bHeld : {false, true}) {
        const std::string what = bHeld ? "held open" : "whole";
        Load(LoudSecond(1, 0, nFrames * 7 / 10), bHeld);
        COverviewStrip* pStrip = m_pFrame->m_pOverview;
        ASSERT_NE(pStrip, nullptr);
        ASSERT_TRUE(pStrip->isVisible());
        const int w = pStrip->width();
        // The strip runs across the window, below the panels.
        EXPECT_GE(w, m_pView->width()) << what;
        EXPECT_GT(pStrip->mapTo(m_pFrame, QPoint()).y(), m_pView->mapTo(m_pFrame, QPoint(0, 400)).y())
            << what;

        const auto [nFirst, nLast] = LoudColumns(Strip());
        EXPECT_NEAR(nFirst, 0.70 * w, 1.0) << what;
        EXPECT_NEAR(nLast + 1, 0.75 * w, 1.0) << what;

        // A click there: the start point at the frame under the pointer, within a column's frames.
        const int x = static_cast<int>(std::lround(0.70 * w));
        QTest::mouseClick(pStrip, Qt::LeftButton, Qt::NoModifier, QPoint(x, pStrip->height() / 2));
        tamzu::test::DeliverPending();
        EXPECT_EQ(m_pView->ShownFrom(0), pStrip->FrameAt(x)) << what;
        EXPECT_NEAR(static_cast<double>(m_pView->ShownFrom(0)), 0.70 * nFrames,
                    static_cast<double>(nFrames) / w)
            << what;
        EXPECT_TRUE(m_pFrame->IndicatorText(res::kStrIndicatorSpan).startsWith(QStringLiteral("14.0")))
            << what;
        // The span is marked where it now is.
        const QImage marked = pStrip->grab().toImage();
        EXPECT_EQ(marked.pixel(pStrip->XOf(m_pView->ShownFrom(0)), 2), qRgb(0, 0, 255)) << what;

        // A drag follows the pointer; the keys stay the view's.
        QTest::mousePress(pStrip, Qt::LeftButton, Qt::NoModifier, QPoint(w / 4, 10));
        const QPoint half(w / 2, 10);
        QMouseEvent move(QEvent::MouseMove, half, pStrip->mapToGlobal(half), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(pStrip, &move);
        QTest::mouseRelease(pStrip, Qt::LeftButton, Qt::NoModifier, QPoint(w / 2, 10));
        tamzu::test::DeliverPending();
        EXPECT_EQ(m_pView->ShownFrom(0), pStrip->FrameAt(w / 2)) << what;
        EXPECT_EQ(pStrip->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(Overview, ItFollowsTheChannelShown) {
    const int nFrames = kSeconds * kRate;
    Load(LoudSecond(2, 1, nFrames * 3 / 10), false);
    EXPECT_EQ(LoudColumns(Strip()).first, -1);
    ASSERT_TRUE(m_pView->SetChannel(1));
    m_pView->Invalidate();
    tamzu::test::DeliverPending();
    const int w = m_pFrame->m_pOverview->width();
    EXPECT_NEAR(LoudColumns(Strip()).first, 0.30 * w, 1.0);
}

} // namespace
