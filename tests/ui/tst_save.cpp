// The window's save as a user drives it, through the menu and its dialogs: the save is of what was
// shown, so a file rewritten since its load is not saved from (whatever it kept the same) and a save
// under way stops when the file is written to; and a file is replaced only when the user said Yes
// to replacing it, never one that appears after the dialog took the name.
#include "framework/FrameWindow.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "support/MetadataWave.h"
#include "support/UserFrame.h"
#include "ui/DlgWrErr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using tamzu::test::Armed;
using tamzu::test::Bytes;
using tamzu::test::MessageBoxes;
using tamzu::test::WhenShown;
using Budget = tamzu::test::ViewMemoryBudget;

Bytes ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

const QString kConverter = QStringLiteral(TAMZU_BINARY_DIR "/stage/bin/tamzu-convert");

class TheSave : public tamzu::test::UserFrame {
protected:
    QStringList Listing() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QString Status() const { return m_pFrame->MessageText(); }

    // A sparse file of 16-bit stereo silence whose save streams for long enough to be watched, the
    // file held open.
    QString LoadLongFile() {
        tamzu::test::WaveFields w;
        w.nChannels = 2;
        w.nDataSize = 0x8000000;
        QString in = Put(QStringLiteral("long.wav"), tamzu::test::MakeWave(w));
        EXPECT_TRUE(QFile::resize(in, 44 + 0x8000000));
        const Budget budget("1");
        Load(in);
        EXPECT_TRUE(View()->HoldsFileOpen());
        return in;
    }
};

TEST_F(TheSave, AFileRewrittenSinceItWasShownIsNotSavedFromWhateverItKeptTheSame) {
    ASSERT_TRUE(QFile::exists(kConverter));
    const QString refused = fw::LoadText(res::kStrWriteSourceChanged);
    // Each leaves the header as it was; the samples are other ones.
    const struct {
        const char* pszHow;
        const char* pszCommand;
    } rewrites[] = {
        {"copied over in place", "cp other.wav shown.wav"},
        {"copied over in place, its time put back",
         "touch -r shown.wav stamp && cp other.wav shown.wav && touch -r stamp shown.wav && rm stamp"},
        {"moved over, a new inode", "mv other.wav shown.wav"},
    };
    for (const bool bHeld : {false, true}) {
        for (const auto& c : rewrites) {
            SCOPED_TRACE(std::string(bHeld ? "held open, " : "whole, ") + c.pszHow);
            const QString shown = Put(QStringLiteral("shown.wav"), tamzu::test::NoiseWave(24, 2, 20000, 1));
            Put(QStringLiteral("other.wav"), tamzu::test::NoiseWave(24, 2, 20000, 2));
            {
                const Budget budget(bHeld ? "1" : "1G");
                Load(shown);
            }
            ASSERT_EQ(View()->m_bLoaded, 1);
            ASSERT_EQ(View()->HoldsFileOpen(), bHeld);
            (void)Shown();

            // As it was loaded, it is saved, as the converter writes it.
            const QString first = m_dir.filePath(QStringLiteral("first.wav"));
            Save(first);
            // What the filter did to the sound may follow.
            EXPECT_TRUE(Status().startsWith(QStringLiteral("first.wav を書き込みました。")))
                << Status().toStdString();
            const QString conv = m_dir.filePath(QStringLiteral("conv.wav"));
            ASSERT_EQ(QProcess::execute(kConverter, {QStringLiteral("-q"), shown, conv}), 0);
            EXPECT_TRUE(ReadAll(first) == ReadAll(conv)) << "the save is not the converter's";
            ASSERT_TRUE(QFile::remove(first) && QFile::remove(conv));

            ASSERT_TRUE(Shell(m_dir, QString::fromUtf8(c.pszCommand)));
            const QStringList before = Listing();
            QStringList said;
            {
                const MessageBoxes boxes;
                Save(m_dir.filePath(QStringLiteral("second.wav")));
                said = boxes.m_texts;
            }
            EXPECT_EQ(said, QStringList{refused});
            EXPECT_EQ(Listing(), before) << "a file was written";
            QFile::remove(m_dir.filePath(QStringLiteral("other.wav")));
        }
    }
}

TEST_F(TheSave, ASaveUnderWayStopsWhenTheFileIsWrittenToAndLeavesNothing) {
    const QString in = LoadLongFile();
    qputenv("TAMZU_PROGRESS_DELAY", "0");
    qputenv("TAMZU_THREADS", "2"); // a save that its first report finds under way
    int nErrors = 0;
    QStringList said;
    QList<int> values;
    {
        // One sample changed as the save runs; the modification time as any later write gives it.
        const Armed change = WhenShown<QProgressDialog>([&in, &values](QProgressDialog* d) {
            auto* pBar = d->findChild<QProgressBar*>();
            values << pBar->value();
            QObject::connect(pBar, &QProgressBar::valueChanged, [&values](int n) { values << n; });
            QFile f(in);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(44 + 4000));
            ASSERT_EQ(f.write("\x01\x02", 2), 2);
            f.close();
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(in).constData(), &st), 0);
            const struct timespec stamps[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(in).constData(), stamps, 0), 0);
        });
        const Armed error = WhenShown<CDlgWrErr>([&nErrors](CDlgWrErr* d) {
            ++nErrors;
            d->reject();
        });
        const MessageBoxes boxes;
        Save(m_dir.filePath(QStringLiteral("out.wav")));
        said = boxes.m_texts;
    }
    qunsetenv("TAMZU_PROGRESS_DELAY");
    qunsetenv("TAMZU_THREADS");
    EXPECT_EQ(said, QStringList{fw::LoadText(res::kStrWriteSourceChanged)});
    ASSERT_FALSE(values.isEmpty());
    EXPECT_LT(values.constLast(), 100) << "the save ran to its end";
    EXPECT_EQ(nErrors, 0);
    EXPECT_EQ(Listing(), QStringList{QStringLiteral("long.wav")});
}

TEST_F(TheSave, AFileIsReplacedOnlyWhenTheUserSaidYesToReplacingIt) {
    Load(Put(QStringLiteral("in.wav"), tamzu::test::NoiseWave(16, 2, 300, 5)));
    ASSERT_EQ(View()->m_bLoaded, 1);
    const QString ref = m_dir.filePath(QStringLiteral("ref.wav"));
    Save(ref);
    const Bytes saved = ReadAll(ref);
    ASSERT_EQ(saved.size(), 44u + 2400u);
    const Bytes old{'o', 'l', 'd'};
    const QString target = m_dir.filePath(QStringLiteral("target.wav"));
    const auto made = [&] { ASSERT_TRUE(Put(QStringLiteral("target.wav"), old) == target); };
    const struct {
        const char* pszCase;
        bool bThere;                        // the target is there when the dialog opens
        QMessageBox::StandardButton answer; // to the overwrite question
        bool bMadeAfter;                    // another program makes it once the dialog took the name
        bool bReplaced;
    } cases[] = {
        {"there, Yes", true, QMessageBox::Yes, false, true},
        {"there, No", true, QMessageBox::No, false, false},
        {"made once the dialog took the name", false, QMessageBox::Yes, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        QFile::remove(target);
        if (c.bThere) made();
        int nErrors = 0;
        QStringList asked;
        {
            const Armed error = WhenShown<CDlgWrErr>([&nErrors](CDlgWrErr* d) {
                ++nErrors;
                d->reject();
            });
            const MessageBoxes boxes(c.answer);
            Save(target, c.bMadeAfter ? std::function<void()>(made) : std::function<void()>());
            asked = boxes.m_questions;
        }
        EXPECT_EQ(asked.size(), c.bThere ? 1 : 0) << "the overwrite question";
        EXPECT_TRUE(ReadAll(target) == (c.bReplaced ? saved : old)) << (c.bReplaced ? "kept" : "replaced");
        // A file that appeared is kept, and the save says it failed; No is a choice, not a failure.
        EXPECT_EQ(nErrors, c.bMadeAfter ? 1 : 0);
        if (c.bMadeAfter) {
            EXPECT_TRUE(Status().startsWith(QStringLiteral("target.wav を書き込めませんでした")))
                << Status().toStdString();
        }
        EXPECT_EQ(Listing(), (QStringList{QStringLiteral("in.wav"), QStringLiteral("ref.wav"),
                                          QStringLiteral("target.wav")}));
    }
}

TEST_F(TheSave, AFileThatAppearsWhileTheSaveRunsIsKept) {
    LoadLongFile();
    qputenv("TAMZU_PROGRESS_DELAY", "0");
    const Bytes old{'o', 'l', 'd'};
    const QString target = m_dir.filePath(QStringLiteral("target.wav"));
    int nErrors = 0;
    {
        const Armed made = WhenShown<QProgressDialog>(
            [&](QProgressDialog*) { ASSERT_TRUE(Put(QStringLiteral("target.wav"), old) == target); });
        const Armed error = WhenShown<CDlgWrErr>([&nErrors](CDlgWrErr* d) {
            ++nErrors;
            d->reject();
        });
        Save(target);
    }
    qunsetenv("TAMZU_PROGRESS_DELAY");
    EXPECT_TRUE(ReadAll(target) == old) << "replaced";
    EXPECT_EQ(nErrors, 1);
    EXPECT_TRUE(Status().startsWith(QStringLiteral("target.wav を書き込めませんでした")))
        << Status().toStdString();
    EXPECT_EQ(Listing(), (QStringList{QStringLiteral("long.wav"), QStringLiteral("target.wav")}));
}

} // namespace

TEST_F(TheSave, TheMetadataIsNamedAfterTheLoadAndCarriedAsTheConverterCarriesIt) {
    std::vector<int> tone;
    tone.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        tone.push_back((i * 37) % 2000 - 1000);
    const QString in = Put(QStringLiteral("in.wav"), tamzu::test::MetadataWave(tamzu::test::Samples16(tone)));
    const QString conv = m_dir.filePath(QStringLiteral("conv.wav"));
    ASSERT_EQ(QProcess::execute(kConverter, {QStringLiteral("-q"), in, conv}), 0);
    const Bytes converted = ReadAll(conv);
    ASSERT_EQ(tamzu::test::TagsOf(tamzu::test::ChunksOf(converted)),
              "fmt ,bext,LIST,iXML,cue ,data,LIST,smpl");
    // Loaded whole, and held open (its save then streams from the file).
    for (const bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld ? "held open" : "whole");
        {
            const Budget budget(bHeld ? "1" : "1G");
            Load(in);
        }
        ASSERT_EQ(View()->HoldsFileOpen(), bHeld);
        EXPECT_TRUE(
            Status().contains(QStringLiteral("メタデータ: bext, INFO, iXML, cue ×3, labels ×3, smpl")))
            << Status().toStdString();
        const QString saved = m_dir.filePath(QStringLiteral("saved.wav"));
        Save(saved);
        EXPECT_TRUE(ReadAll(saved) == converted) << "the save is not the converter's";
        ASSERT_TRUE(QFile::remove(saved));
    }
    // A chunk cut by the file's end is named as not carried.
    tamzu::test::Bytes cut;
    tamzu::test::PutChunk(cut, "cue ", tamzu::test::CueBody());
    cut.resize(cut.size() - 10);
    Load(Put(QStringLiteral("cut.wav"), tamzu::test::MetadataWave(tamzu::test::Samples16(tone), cut)));
    EXPECT_TRUE(Status().contains(QStringLiteral("読めないメタデータ（cue）は保存時に引き継ぎません")))
        << Status().toStdString();
    // A file without any says nothing of metadata.
    Load(Put(QStringLiteral("plain.wav"), tamzu::test::NoiseWave(16, 2, 300, 5)));
    EXPECT_FALSE(Status().contains(QStringLiteral("メタデータ"))) << Status().toStdString();
}
