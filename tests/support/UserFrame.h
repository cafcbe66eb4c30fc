// The window as a user drives it, for tests of its own: the first menu's items clicked, their file
// dialogs answered through their controls, message boxes answered as they come, and the window read
// back as the screen has it (the offscreen platform's backing store), not as a fresh painting of the
// view would be.
#pragma once

#include "support/AppFixture.h"
#include "support/WaveBytes.h"
#include "support/WhenModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace tamzu::test {

// Answers the message boxes that come while it lives: a question (Yes and No) with answer, any
// other with OK; their texts kept.
class MessageBoxes {
public:
    explicit MessageBoxes(QMessageBox::StandardButton answer = QMessageBox::Yes) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!pBox || !pBox->isVisible()) return;
            if (QAbstractButton* pAnswer = pBox->button(answer); pAnswer && pBox->button(QMessageBox::No)) {
                m_questions << pBox->text();
                pAnswer->click();
            } else {
                m_texts << pBox->text();
                pBox->accept();
            }
        });
        m_timer.start(5);
    }
    QStringList m_questions; // the boxes asked Yes or No
    QStringList m_texts;     // the others

private:
    QTimer m_timer;
};

class UserFrame : public AppFrame {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        AppFrame::SetUp();
    }

    QString Put(const QString& name, const Bytes& bytes) const {
        QFile f(m_dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return f.fileName();
    }

    // The first menu's item, clicked, its file dialog answered with path typed into its name field
    // and accepted as its button does, the overwrite question included; a dialog that stays (the
    // question answered No) is cancelled. taken runs once the dialog has taken the name.
    void FromWaveMenu(int nItem, const QString& path, const std::function<void()>& taken = {}) {
        const Armed answer = WhenShown<QFileDialog>([path, taken](QFileDialog* d) {
            if (taken) QObject::connect(d, &QFileDialog::fileSelected, taken);
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            static_cast<QDialog*>(d)->accept();
            if (d->isVisible()) d->reject();
        });
        m_pFrame->menuBar()->actions()[0]->menu()->actions()[nItem]->trigger();
        DeliverPending();
    }
    void Load(const QString& path) { FromWaveMenu(0, path); }
    void Save(const QString& path, const std::function<void()>& taken = {}) { FromWaveMenu(1, path, taken); }

    // The view's part of the window as the screen has it now, once every paint asked for is done.
    QImage Shown() {
        // A file held open is computed as it is drawn; one loaded whole once, after its load.
        EXPECT_TRUE(WaitFor([this] {
            return View()->m_bLoaded != 1 || View()->HoldsFileOpen() || View()->m_bComputed != 0;
        }));
        DeliverPending();
        const QImage window = m_pFrame->screen()->grabWindow(m_pFrame->winId()).toImage();
        const QRect view(View()->mapTo(m_pFrame, QPoint()), View()->size());
        return window.copy(view);
    }

    // Runs a shell command in the test's folder, as another program changes the files there.
    static bool Shell(const QTemporaryDir& dir, const QString& command) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
};

} // namespace tamzu::test
