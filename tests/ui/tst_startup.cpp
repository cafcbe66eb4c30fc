// The program's own start-up, as its main runs it: the dialogs that Qt makes speak Japanese. A test
// of its own, since the translations it installs stay for the rest of the process.
#include "framework/FrameWindow.h"
#include "support/AppFixture.h"
#include "support/WhenModal.h"
#include "ui/Tamzu.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using tamzu::test::Armed;

TEST(Startup, QtsOwnDialogsSpeakJapanese) {
    QStringList buttons;
    const Armed read = tamzu::test::WhenShown<QFileDialog>([&buttons](QFileDialog* d) {
        for (const QAbstractButton* pButton : d->findChild<QDialogButtonBox*>()->buttons())
            buttons << pButton->text();
        d->reject();
    });
    // Once the window shows: its load command's dialog, then the window closed, which ends the run.
    const Armed drive = tamzu::test::WhenFound(
        []() -> QWidget* {
            fw::CFrameWindow* pFrame = g_theApp.MainWindow();
            return pFrame && pFrame->isVisible() ? pFrame : nullptr;
        },
        [](QWidget* w) {
            QTimer::singleShot(0, w, [w] {
                auto* pFrame = static_cast<fw::CFrameWindow*>(w);
                pFrame->menuBar()->actions()[0]->menu()->actions()[0]->trigger();
                pFrame->close();
            });
        });
    char name[] = "tamzu";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunTamzuApp(1, argv), 0);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("キャンセル"), QStringLiteral("開く(&O)")}));
}

} // namespace
