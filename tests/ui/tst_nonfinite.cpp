// Samples that are no finite number, as the window shows them: an infinity at the end of the
// panel's scale, as the largest finite values are, so that a broken file never looks silent; a NaN
// at zero, and the status line counting the NaN samples after the load, held open as loaded whole.
#include "support/UserFrame.h"

#include <QImage>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using tamzu::test::Bytes;
using Budget = tamzu::test::ViewMemoryBudget;

// A float file of nChannels holding the samples, frame by frame.
Bytes FloatFile(std::uint32_t nChannels, const std::vector<float>& samples) {
    Bytes data;
    for (const float f : samples)
        tamzu::test::PutLong(data, std::bit_cast<std::uint32_t>(f));
    return tamzu::test::MakeWave(tamzu::test::FormatFields(3, nChannels, 32, 22050, std::move(data)));
}

// The input, zero-inserted and output panels of a picture, without their labels.
std::vector<QImage> Panels(const QImage& picture) {
    std::vector<QImage> panels;
    for (const int y : {80, 210, 340})
        panels.push_back(picture.copy(120, y - 42, 463, 85));
    return panels;
}

class NonFinite : public tamzu::test::UserFrame {
protected:
    // The panels that the window shows for a file of samples, loaded through the menu.
    std::vector<QImage> PanelsOf(const QString& name, std::uint32_t nChannels,
                                 const std::vector<float>& samples, bool bHeld) {
        const QString path = Put(name, FloatFile(nChannels, samples));
        {
            const Budget budget(bHeld ? "1" : "1G");
            Load(path);
        }
        EXPECT_EQ(View()->HoldsFileOpen(), bHeld);
        return Panels(Shown());
    }
    QString Status() const { return m_pFrame->MessageText(); }
};

TEST_F(NonFinite, InfinitiesDrawAtTheEndsOfTheScaleAsTheLargestFiniteValuesDo) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const auto alternating = [](float v) {
        std::vector<float> samples;
        samples.reserve(2000);
        for (int i = 0; i < 2000; ++i)
            samples.push_back(i % 2 == 0 ? v : -v);
        return samples;
    };
    for (const bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld ? "held open" : "whole");
        const std::vector<QImage> infinite = PanelsOf(QStringLiteral("inf.wav"), 1, alternating(kInf), bHeld);
        const std::vector<QImage> largest =
            PanelsOf(QStringLiteral("max.wav"), 1, alternating(3.4e38f), bHeld);
        const std::vector<QImage> silent = PanelsOf(QStringLiteral("zero.wav"), 1, alternating(0.0f), bHeld);
        EXPECT_TRUE(infinite[0] == largest[0]) << "the input panel";
        EXPECT_TRUE(infinite[1] == largest[1]) << "the zero-inserted panel";
        EXPECT_FALSE(infinite[0] == silent[0]) << "the infinities look silent";
    }
}

TEST_F(NonFinite, NaNsDrawAtZeroAndTheStatusLineCountsThem) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Stereo: NaNs in the channel shown and in the other, counted alike.
    std::vector<float> withNaNs, zeroed;
    withNaNs.reserve(4000);
    zeroed.reserve(4000);
    for (int i = 0; i < 4000; ++i) {
        const bool bNaN = i % 97 == 3 || i == 3001;
        withNaNs.push_back(bNaN ? (i % 2 == 0 ? kNaN : -kNaN)
                                : static_cast<float>(((i * 37) % 200 - 100) / 300.0));
        zeroed.push_back(bNaN ? 0.0f : withNaNs.back());
    }
    for (const bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld ? "held open" : "whole");
        const std::vector<QImage> twin = PanelsOf(QStringLiteral("zeroed.wav"), 2, zeroed, bHeld);
        EXPECT_EQ(Status(), QStringLiteral("32-bit float、2ﾁｬﾝﾈﾙ")) << "no NaNs, no note";
        const std::vector<QImage> shown = PanelsOf(QStringLiteral("nan.wav"), 2, withNaNs, bHeld);
        EXPECT_TRUE(shown[0] == twin[0]) << "the input panel";
        EXPECT_TRUE(shown[1] == twin[1]) << "the zero-inserted panel";
        // A file held open is counted by a pass after the load.
        const QString note = QStringLiteral("32-bit float、2ﾁｬﾝﾈﾙ  NaNのサンプルが 43 個あります");
        EXPECT_TRUE(tamzu::test::WaitFor([&] { return Status() == note; })) << Status().toStdString();
    }
}

} // namespace
