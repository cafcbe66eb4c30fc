// Files in other containers than wave, in the window as a user drives it: loaded and saved through
// the menu, the save proposing the loaded file's own container and writing the bytes the converter
// writes; a file that no reader takes refused as what it looks like.
#include "support/UserFrame.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

// Loads and saves audio files through the window's menu and compares each saved file byte for byte
// with what the staged tamzu-convert makes of the same input. The inputs are made in the fixture's
// m_dir by sox, ffmpeg and printf, so these tools have to be there when the tests run.
// SaveProposing carries out a save and hands back the name the dialog offered, while ReadAll
// fetches both results for the comparison. The last test goes the other way and checks the message
// given for files that cannot be read.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using tamzu::test::Armed;
using tamzu::test::MessageBoxes;
using tamzu::test::WhenShown;

const QString kConverter = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert");

// A file that cannot be opened gives an empty array, the same as an empty file. Two missing files
// would thus compare equal, so callers first check that the bytes are not empty or begin with the
// right mark.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Containers : public tamzu::test::UserFrame {
protected:
    // The save through the menu, its dialog's proposed name kept before path is typed over it.
    QString SaveProposing(const QString& path) {
        QString proposed;
        const Armed answer = WhenShown<QFileDialog>([&proposed, path](QFileDialog* d) {
            auto* pName = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            proposed = pName->text();
            pName->setText(path);
            // Called through QDialog, since QFileDialog makes its own accept protected.
            static_cast<QDialog*>(d)->accept();
            // A name the dialog does not take leaves it open. Rejecting it then ends the modal
            // loop, so the test fails at its checks and does not hang.
            if (d->isVisible()) d->reject();
        });
        // Menu 0, item 1 is the save. trigger() comes back after the dialog has closed, and by
        // then proposed is filled.
        m_pFrame->menuBar()->actions()[0]->menu()->actions()[1]->trigger();
        tamzu::test::DeliverPending();
        return proposed;
    }
};

TEST_F(Containers, LoadedAndSavedInTheirOwnContainerAsTheConverterWritesThem) {
    ASSERT_TRUE(
        Shell(m_dir, QStringLiteral("sox -n -r 22050 -c 2 -b 16 w16.wav synth 0.3 sine 440 gain -1 && "
                                    "sox w16.wav f16.flac && sox -n -r 22050 -c 1 -b 24 w24.wav synth "
                                    "0.3 sine 300 && sox w24.wav a24.aiff && "
                                    "ffmpeg -v error -i w16.wav -filter:a volume=0.25 m.mp3")));
    // The lossless inputs keep their own container, while the MP3 is offered as a wave. The MP3
    // stays last, because the check after the loop reads the message that its save left.
    const struct {
        const char* pIn;
        const char* pProposed; // the save dialog's name
        const char* pNote;     // the start of the load's note
    } cases[] = {
        {"f16.flac", "test1.flac", "FLACファイル"},
        {"a24.aiff", "test1.aiff", "AIFFファイル  24-bit PCM、1ﾁｬﾝﾈﾙ"},
        {"m.mp3", "test1.wav", "MP3ファイル  32-bit float、2ﾁｬﾝﾈﾙ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pIn);
        const QString in = m_dir.filePath(QString::fromLatin1(c.pIn));
        Load(in);
        ASSERT_EQ(View()->m_bLoaded, 1);
        EXPECT_TRUE(m_pFrame->MessageText().startsWith(QString::fromUtf8(c.pNote)))
            << m_pFrame->MessageText().toStdString();
        // Takes what follows the first dot of the proposed name: test1.flac gives flac, so the
        // file is saved.flac.
        const QString saved =
            m_dir.filePath(QStringLiteral("saved.") + QString::fromLatin1(c.pProposed).section(u'.', 1));
        // Removed first, so the bytes compared come from this save and no question about
        // overwriting comes up.
        QFile::remove(saved);
        EXPECT_EQ(SaveProposing(saved), QString::fromLatin1(c.pProposed));
        // Here the last field is taken, since the full path may hold other dots: a path ending in
        // saved.flac gives cli.flac.
        const QString cli = m_dir.filePath(QStringLiteral("cli.") + saved.section(u'.', -1));
        QFile::remove(cli);
        // The converter is told no container; it has only the output's name to go by.
        ASSERT_TRUE(Shell(m_dir, kConverter + u' ' + QString::fromLatin1(c.pIn) + u' ' + cli));
        const QByteArray bytes = ReadAll(saved);
        EXPECT_FALSE(bytes.isEmpty());
        // The comparison is made inside EXPECT_TRUE, so a failure prints the sentence and not two
        // whole files.
        EXPECT_TRUE(bytes == ReadAll(cli)) << "the window's save differs from the converter's output";
    }
    // The lossy input's save says what it became.
    EXPECT_TRUE(m_pFrame->MessageText().contains(
        QStringLiteral("MP3は非可逆の形式のため、32ビット浮動小数点のWaveとして書き込みます")))
        << m_pFrame->MessageText().toStdString();
    // A wave saved under a name of another container is written in it, as the converter writes it.
    Load(m_dir.filePath(QStringLiteral("w16.wav")));
    ASSERT_EQ(View()->m_bLoaded, 1);
    // With two dots in the name, the container has to follow from the last part, flac, and not
    // from 2x.flac.
    Save(m_dir.filePath(QStringLiteral("w16.2x.flac")));
    ASSERT_TRUE(Shell(m_dir, kConverter + QStringLiteral(" w16.wav cli-w16.2x.flac")));
    const QByteArray flac = ReadAll(m_dir.filePath(QStringLiteral("w16.2x.flac")));
    // The mark that opens a FLAC stream rules out wave data under a flac name, and also a missing
    // file.
    EXPECT_TRUE(flac.startsWith("fLaC"));
    EXPECT_TRUE(flac == ReadAll(m_dir.filePath(QStringLiteral("cli-w16.2x.flac"))));
}

TEST_F(Containers, AFileTooLargeToHoldWholeIsHeldOpenAsItsWaveAndSavedAsTheConverterWritesIt) {
    ASSERT_TRUE(Shell(m_dir, QStringLiteral("sox -n -r 22050 -c 2 -b 24 in.wav synth 0.5 sine 440 gain -1 && "
                                            "sox in.wav in.flac")));
    {
        // The budget is in force for the load alone; the block ends before the save, which then
        // works from a file already held open.
        const tamzu::test::ViewMemoryBudget budget("1");
        Load(m_dir.filePath(QStringLiteral("in.flac")));
    }
    ASSERT_EQ(View()->m_bLoaded, 1);
    // Shows that the small budget took effect; otherwise the test would pass on a file held whole.
    EXPECT_TRUE(View()->HoldsFileOpen());
    EXPECT_FALSE(Shown().isNull());
    EXPECT_EQ(SaveProposing(m_dir.filePath(QStringLiteral("saved.flac"))), QStringLiteral("test1.flac"));
    ASSERT_TRUE(Shell(m_dir, kConverter + QStringLiteral(" in.flac cli.flac")));
    const QByteArray saved = ReadAll(m_dir.filePath(QStringLiteral("saved.flac")));
    EXPECT_TRUE(saved.startsWith("fLaC"));
    EXPECT_TRUE(saved == ReadAll(m_dir.filePath(QStringLiteral("cli.flac"))));
}

TEST_F(Containers, AFileThatNoReaderTakesIsRefusedAsWhatItLooksLike) {
    ASSERT_TRUE(
        Shell(m_dir, QStringLiteral("printf 'hello\\n' > t.txt && sox -n -r 22050 w.wav synth 0.1 sine "
                                    "440 && ffmpeg -v error -i w.wav -c:a aac m.m4a")));
    for (const auto& [pName, pLooks] :
         {std::pair{"t.txt", "テキストファイル"}, std::pair{"m.m4a", "MP4ファイル"}}) {
        SCOPED_TRACE(pName);
        QStringList texts;
        {
            // Lives just around the load, and its texts are copied out before it goes.
            const MessageBoxes boxes;
            Load(m_dir.filePath(QString::fromLatin1(pName)));
            texts = boxes.m_texts;
        }
        // Exactly one message is asserted, as the next check reads the first entry.
        ASSERT_EQ(texts.size(), 1);
        // The message is the bare file name, a line break, what the file looks like and then the
        // advice, so for t.txt it begins with t.txt and テキストファイル.
        EXPECT_EQ(texts[0], QString::fromLatin1(pName) + u'\n' + QString::fromUtf8(pLooks) +
                                QStringLiteral(
                                    "で、読み込める音声ファイルではありません。先にデコードしてください（例: "
                                    "ffmpeg -i IN -c:a pcm_s24le -f wav - | tamzu-convert - OUT.wav）。"));
        EXPECT_NE(View()->m_bLoaded, 1);
    }
}

} // namespace
