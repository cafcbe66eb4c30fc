// Names as the bytes they are: every byte string survives the trip through a QString, text reads as
// Qt reads it, and a name that is not UTF-8 loads the file it names.
#include "support/Files.h"
#include "support/WaveBytes.h"
#include "ui/FileNames.h"
#include "ui/TamzuView.h"

#include <gtest/gtest.h>

#include <string>

TEST(FileNames, EveryByteStringSurvivesAndTextReadsAsQtReadsIt) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string cases[] = {
        all,
        "caf\xe9.wav",
        "caf\xc3\xa9.wav",
        "\xed\xa0\x80",         // a surrogate in UTF-8's form: no valid text
        "\xc0\xaf",             // an overlong slash
        "\xf4\x90\x80\x80",     // past U+10FFFF
        "\xe2\x82",             // cut short
        "\xf0\x9f\x8e\xb5.wav", // a character outside the first plane
    };
    for (const std::string& bytes : cases) {
        const QString name = NameFromBytes(QByteArray::fromStdString(bytes));
        EXPECT_EQ(BytesOfName(name), bytes);
        if (QString::fromUtf8(bytes).toUtf8().toStdString() == bytes) {
            EXPECT_EQ(name, QString::fromUtf8(bytes)); // valid UTF-8 is the text it says
        }
    }
    EXPECT_EQ(ShownName(NameFromBytes("plain.wav")), QStringLiteral("plain.wav"));
    EXPECT_EQ(ShownName(NameFromBytes("new\nline")), QStringLiteral("'new'$'\\n''line'"));
}

TEST(FileNames, LatinOneNameLoads) {
    tamzu::test::TempDir dir("tamzu-names");
    tamzu::test::WaveFields w;
    w.data = tamzu::test::Samples16({1, 2, 3, 4});
    const std::string path = dir / "caf\xe9.wav";
    tamzu::test::PutFile(path, tamzu::test::MakeWave(w));
    CTamzuView view;
    const tamzu::LoadResult result = view.LoadFile(NameFromBytes(QByteArray::fromStdString(path)));
    EXPECT_TRUE(result.ok()) << result.sReason;
    EXPECT_EQ(view.m_nFrames, 4);
}
