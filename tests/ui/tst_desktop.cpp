// A wave file dropped on the window from the desktop: it loads exactly as the menu's load of the
// same file does, with the same refusals and messages; other drags are not taken.
#include "res/ResourceIds.h"
#include "ui/MainFrm.h"
#include "ui/Tamzu.h"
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
    bool DragAndDrop(const QList<QUrl>& urls, QString* pShown) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_pView, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        m_shown.clear();
        QCoreApplication::sendEvent(m_pView, &drop);
        Settle();
        *pShown = m_shown;
        return drop.isAccepted();
    }

    // The menu's load of path, answering its file dialog.
    void MenuLoad(const QString& path, QString* pShown) {
        const auto armed =
            WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                      [path](QWidget* w) {
                          w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                          static_cast<QDialog*>(w)->accept();
                      });
        m_shown.clear();
        EXPECT_TRUE(g_theApp.RouteCmd(res::kCmdWaveLoad));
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

} // namespace
