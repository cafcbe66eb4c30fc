// The panels' zoom: zoom 0 draws the picture it always drew, for every format, whole or held open;
// wider spans draw each pixel column's smallest and largest sample, and the labels follow the span.
#include "framework/Resource.h"
#include "res/Resources.h"
#include "support/AppFixture.h"
#include "support/FormatWaves.h"
#include "support/ViewPicture.h"
#include "ui/TamzuView.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class AppResources : public ::testing::Environment {
public:
    void SetUp() override { fw::SetResources(&res::AppResources()); }
};
const ::testing::Environment* const kAppResources = ::testing::AddGlobalTestEnvironment(new AppResources);

using tamzu::test::WaveFormat;

QString Put(const QTemporaryDir& dir, const QString& name, const tamzu::test::Bytes& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return f.fileName();
}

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

} // namespace
