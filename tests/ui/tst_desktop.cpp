// The window as a desktop user finds it. A wave file dropped on the window from the desktop loads
// exactly as the menu's load of the same file does, with the same refusals and messages, taken as a
// copy; other drags are not taken. Ctrl+O loads through the same load. The title names the wave.
#include "res/ResourceIds.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
#include "ui/TamzuDoc.h"
#include "ui/TamzuView.h"

#include "support/AppFixture.h"
#include "support/Files.h"
#include "support/StateSnapshot.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using tamzu::test::Bytes;
using tamzu::test::MakeWave;
using tamzu::test::WaveFields;
using tamzu::test::WhenModal;

class Drop : public tamzu::test::AppFrame {
protected:
    void SetUp() override {
        AppFrame::SetUp();
        if (HasFatalFailure()) return;
        // Every message box is answered at once, its text kept.
        m_pCloser = new QTimer;
        QObject::connect(m_pCloser, &QTimer::timeout, [this] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_shown = pBox->text();
                pBox->accept();
            }
        });
        m_pCloser->start(5);
    }
    void TearDown() override {
        delete m_pCloser;
        AppFrame::TearDown();
    }

    // Lets what the last command started run out: a dropped file loads from the event loop, and a
    // loaded wave computes when it is first drawn.
    void Settle() const {
        tamzu::test::DeliverPending();
        EXPECT_TRUE(tamzu::test::WaitFor([this] {
            return m_pView->m_bLoaded != 1 || m_pView->m_bComputed == 1;
        })) << "the drawing never computed";
    }

    // The state of the view, less where its buffers happen to lie.
    std::string State() const {
        return QString::fromStdString(tamzu::test::Snapshot(*m_pView))
            .remove(QRegularExpression(QStringLiteral("0x[0-9a-f]+")))
            .toStdString();
    }

    QString File(const char* pszName, const Bytes& b) const {
        QFile f(m_dir.filePath(QString::fromUtf8(pszName)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        return f.fileName();
    }

    // Drags urls onto the view and drops them; whether the view took the drag. The text of a
    // message box shown meanwhile goes to *pShown.
    // The drag offers actions; Shift asks for a move, as a file manager's plain drag within one
    // disk does. The action the view took goes to *pTaken.
    bool DragAndDrop(const QList<QUrl>& urls, QString* pShown, Qt::DropActions actions = Qt::CopyAction,
                     Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::DropAction* pTaken = nullptr) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(m_pView, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(m_pView, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), enter.dropAction());
        QDropEvent drop(at, actions, &data, Qt::LeftButton, mods);
        m_shown.clear();
        QCoreApplication::sendEvent(m_pView, &drop);
        Settle();
        *pShown = m_shown;
        if (pTaken) *pTaken = drop.dropAction();
        return drop.isAccepted();
    }

    // The menu's load of path (or another command with a file dialog), answering its dialog. The
    // dialog's name filters go to *pFilters.
    void MenuLoad(const QString& path, QString* pShown, fw::CmdId nCmd = res::kCmdWaveLoad,
                  QStringList* pFilters = nullptr) {
        const auto armed =
            WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                      [path, pFilters](QWidget* w) {
                          if (pFilters) *pFilters = static_cast<QFileDialog*>(w)->nameFilters();
                          w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                          static_cast<QDialog*>(w)->accept();
                      });
        m_shown.clear();
        EXPECT_TRUE(g_theApp.RouteCmd(nCmd));
        Settle();
        *pShown = m_shown;
    }

    QTemporaryDir m_dir;
    QTimer* m_pCloser = nullptr;
    QString m_shown;
};

Bytes Mono16(int nFrames, int nValue) {
    WaveFields w;
    w.data = tamzu::test::Samples16(std::vector<int>(static_cast<std::size_t>(nFrames), nValue));
    return MakeWave(w);
}

TEST_F(Drop, DroppedWaveLoadsAsTheMenusLoadDoes) {
    const QString good = File("good.wav", Mono16(300, 1200));
    const QString other = File("other.wav", Mono16(50, -7));
    QString shown;
    MenuLoad(good, &shown);
    ASSERT_EQ(m_pView->m_nFrames, 300);
    const std::string byMenu = State();
    MenuLoad(other, &shown);
    ASSERT_NE(State(), byMenu);

    EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(good)}, &shown));
    EXPECT_EQ(State(), byMenu);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
}

TEST_F(Drop, DroppedFileThatIsRefusedShowsTheMenusMessageAndChangesNothing) {
    const QString good = File("good.wav", Mono16(300, 1200));
    WaveFields zeroChannels;
    zeroChannels.nChannels = 0;
    const QString bad = File("zero-channels.wav", MakeWave(zeroChannels));
    QString byMenu, byDrop;
    MenuLoad(good, &byMenu);
    const std::string before = State();
    MenuLoad(bad, &byMenu);
    ASSERT_TRUE(byMenu.startsWith(QStringLiteral("zero-channels.wav\n"))) << byMenu.toStdString();
    EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(bad)}, &byDrop));
    EXPECT_EQ(byDrop, byMenu);
    EXPECT_EQ(State(), before);
}

TEST_F(Drop, DropIsTakenAsACopyNeverAsAMove) {
    const QString good = File("good.wav", Mono16(300, 1200));
    struct Case {
        Qt::DropActions offered;
        Qt::DropAction taken; // IgnoreAction: refused
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    for (const Case& c : {Case{all, Qt::CopyAction}, Case{Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
                          Case{Qt::MoveAction, Qt::IgnoreAction}}) {
        SCOPED_TRACE(static_cast<int>(c.offered));
        QDropEvent probe(QPointF(1, 1), c.offered, nullptr, Qt::LeftButton, Qt::ShiftModifier);
        ASSERT_EQ(probe.proposedAction(), Qt::MoveAction) << "the drag does not ask for a move";
        QString shown;
        Qt::DropAction taken = Qt::IgnoreAction;
        const bool bTaken =
            DragAndDrop({QUrl::fromLocalFile(good)}, &shown, c.offered, Qt::ShiftModifier, &taken);
        EXPECT_EQ(bTaken, c.taken != Qt::IgnoreAction);
        if (bTaken) {
            EXPECT_EQ(taken, c.taken);
        }
    }
    EXPECT_EQ(m_pView->m_nFrames, 300);
}

TEST_F(Drop, OnlyOneLocalFileIsTaken) {
    const QString good = File("good.wav", Mono16(300, 1200));
    const QString other = File("other.wav", Mono16(50, -7));
    const std::string before = State();
    QString shown;
    for (const QList<QUrl>& urls :
         {QList<QUrl>{QUrl::fromLocalFile(good), QUrl::fromLocalFile(other)},
          QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.wav"))}, QList<QUrl>{}}) {
        EXPECT_FALSE(DragAndDrop(urls, &shown)) << urls.size();
        EXPECT_EQ(State(), before);
    }
}

// A FIFO dropped gets the menu's message at once; a name that is not UTF-8 loads the file it names.
TEST_F(Drop, DroppedFifoIsNamedAndALatinOneNameLoads) {
    const QString good = File("good.wav", Mono16(300, 1200));
    QString shown;
    MenuLoad(good, &shown);
    const std::string byMenu = State();
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString byMenuFifo, byDrop;
    MenuLoad(fifo, &byMenuFifo);
    EXPECT_TRUE(byMenuFifo.startsWith(QStringLiteral("fifo.wav\nFIFO"))) << byMenuFifo.toStdString();
    EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(fifo)}, &byDrop));
    EXPECT_EQ(byDrop, byMenuFifo);
    EXPECT_EQ(State(), byMenu);

    // As a file manager sends it: the name's bytes percent-encoded.
    const std::string latin = QFile::encodeName(m_dir.path()).toStdString() + "/caf\xe9.wav";
    tamzu::test::PutFile(latin, Mono16(50, -7));
    MenuLoad(File("other.wav", Mono16(50, -7)), &shown);
    const std::string other = State();
    MenuLoad(good, &shown);
    const QUrl url(QStringLiteral("file://") +
                   QString::fromLatin1(QByteArray::fromStdString(latin).toPercentEncoding("/")));
    EXPECT_TRUE(DragAndDrop({url}, &shown));
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    EXPECT_EQ(State(), other);
}

using Open = Drop;

TEST_F(Open, CtrlOLoadsTheWaveAsTheMenusLoadDoes) {
    const QString good = File("good.wav", Mono16(300, 1200));
    const QString other = File("other.wav", Mono16(50, -7));
    QString shown;
    MenuLoad(good, &shown);
    const std::string byMenu = State();
    MenuLoad(other, &shown);
    ASSERT_NE(State(), byMenu);

    QStringList filters;
    MenuLoad(good, &shown, res::kCmdFileOpen, &filters);
    EXPECT_EQ(State(), byMenu);
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    ASSERT_FALSE(filters.isEmpty());
    // Every container that the window reads first, then waves alone.
    EXPECT_EQ(filters.constFirst(),
              QStringLiteral("音声ファイル (*.wav *.flac *.aif *.aiff *.aifc *.w64 *.caf *.mp3 "
                             "*.ogg *.oga *.opus)"));
    EXPECT_EQ(filters.value(1), QStringLiteral("Waveファイル (*.wav)"));
    EXPECT_EQ(m_pView->GetDocument()->GetPathName(), good);
    EXPECT_EQ(g_theApp.RecentFiles()->Files().value(0), good);
}

TEST_F(Open, CtrlORefusesABadFileWithTheMenusMessageAndKeepsTheWave) {
    const QString good = File("good.wav", Mono16(300, 1200));
    WaveFields zeroChannels;
    zeroChannels.nChannels = 0;
    const QString bad = File("zero-channels.wav", MakeWave(zeroChannels));
    QString byMenu, byOpen;
    MenuLoad(good, &byMenu);
    const std::string before = State();
    MenuLoad(bad, &byMenu);
    ASSERT_TRUE(byMenu.startsWith(QStringLiteral("zero-channels.wav\n"))) << byMenu.toStdString();
    MenuLoad(bad, &byOpen, res::kCmdFileOpen);
    EXPECT_EQ(byOpen, byMenu);
    EXPECT_EQ(State(), before);
    // Neither the document nor the recent list takes a file that was not loaded.
    EXPECT_TRUE(m_pView->GetDocument()->GetPathName().isEmpty());
    EXPECT_FALSE(g_theApp.RecentFiles()->Files().contains(bad));
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("good.wav - Tamzu"));
}

TEST_F(Open, TitleNamesTheWaveAfterEachWayOfLoading) {
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("無題 - Tamzu"));
    const QString a = File("a.wav", Mono16(300, 1200));
    const QString b = File("b b.wav", Mono16(300, 100));
    const QString c = File("ｃ.wav", Mono16(300, 10));
    WaveFields zeroChannels;
    zeroChannels.nChannels = 0;
    const QString bad = File("bad.wav", MakeWave(zeroChannels));
    QString shown;
    MenuLoad(a, &shown);
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("a.wav - Tamzu"));
    MenuLoad(b, &shown, res::kCmdFileOpen);
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("b b.wav - Tamzu"));
    EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(c)}, &shown));
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("ｃ.wav - Tamzu"));
    // A refused load, by any way, leaves the wave shown and its name.
    EXPECT_TRUE(DragAndDrop({QUrl::fromLocalFile(bad)}, &shown));
    MenuLoad(bad, &shown);
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("ｃ.wav - Tamzu"));
    // A new document keeps the wave, and so its name.
    EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdFileNew));
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("ｃ.wav - Tamzu"));
    // The name as given, a link not followed.
    const QString link = m_dir.filePath(QStringLiteral("link.wav"));
    ASSERT_TRUE(QFile::link(a, link));
    MenuLoad(link, &shown);
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("link.wav - Tamzu"));
}

using Scroll = Drop;

TEST_F(Scroll, SmallerWindowScrollsThePictureAtItsOwnSize) {
    Settle();
    auto* pScroller = qobject_cast<QScrollArea*>(m_pFrame->centralWidget());
    ASSERT_NE(pScroller, nullptr);
    const QSize design = m_pView->sizeHint();
    m_pFrame->resize(300, 200);
    tamzu::test::DeliverPending();
    EXPECT_EQ(m_pView->size(), design);
    EXPECT_TRUE(pScroller->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(pScroller->verticalScrollBar()->isVisible());
    // The far corner, where the output panel ends, can be brought into the window.
    pScroller->horizontalScrollBar()->setValue(pScroller->horizontalScrollBar()->maximum());
    pScroller->verticalScrollBar()->setValue(pScroller->verticalScrollBar()->maximum());
    tamzu::test::DeliverPending();
    const QPoint corner =
        m_pView->mapTo(pScroller->viewport(), QPoint(design.width() - 1, design.height() - 1));
    EXPECT_TRUE(pScroller->viewport()->rect().contains(corner));

    // Where the window holds the picture there are no bars, and the view takes the room.
    m_pFrame->resize(m_pFrame->sizeHint() + QSize(100, 100));
    tamzu::test::DeliverPending();
    EXPECT_FALSE(pScroller->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(pScroller->verticalScrollBar()->isVisible());
    EXPECT_EQ(m_pView->size(), pScroller->viewport()->size());
}

} // namespace
