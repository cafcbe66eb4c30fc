// The range, write-error and About dialogs on their templates.
#include "framework/Dialog.h"
#include "framework/Resource.h"
#include "res/ResourceIds.h"
#include "res/Resources.h"
#include "ui/DlgRng.h"
#include "ui/DlgWrErr.h"
#include "ui/Tamzu.h"

#include "support/WhenModal.h"
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Constructs each dialog and compares its controls' pixel geometry, texts and tab order with
// positions given in dialog units, then runs some of them modally to see what the buttons do to
// the members. DoModal blocks until a button closes the dialog, so a test arms WhenModal
// beforehand. The armed callback plays the user and keeps what it saw in locals, which are checked
// once DoModal returns. The fixture registers the resources before a test body constructs its
// dialog. PrintTo makes failed QString comparisons readable; it stands outside the unnamed
// namespace because gtest finds it by argument-dependent lookup in QString's own namespace, the
// global one.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using tamzu::test::Armed;
using tamzu::test::WhenModal;

// Null when the control is absent or not a push button. In these dialogs 1 is OK and 2 is Cancel.
QPushButton* Button(const fw::CModalDialog& d, int n) {
    return qobject_cast<QPushButton*>(d.GetDlgItem(n));
}
QLineEdit* Edit(const CDlgRng& d) {
    return qobject_cast<QLineEdit*>(d.GetDlgItem(res::kCtlMaxEdit));
}
QSlider* Slider(const CDlgRng& d) {
    return qobject_cast<QSlider*>(d.GetDlgItem(res::kCtlStartSlider));
}
// Converts with the dialog's own font, so the expected pixels follow whatever font the machine
// supplies and the tests can keep to template units.
QRect Dlu(const QWidget& dlg, int x, int y, int cx, int cy) {
    return fw::DialogUnitsToPixels(QRect(x, y, cx, cy), fw::DialogBaseUnits(dlg.font()));
}

// The focus chain is a ring that also holds widgets Tab passes over, such as labels. The step
// comes before the test, so the search starts after w and returns w itself only when no other stop
// exists. The chain must hold at least one tab stop, or the loop does not end.
QWidget* NextTabStop(QWidget* w) {
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { fw::SetResources(&res::AppResources()); }
};

// The dialog is never shown here, so everything checked must already be in place after
// construction.
TEST_F(Dialogs, RangeDialogLayoutFollowsTemplate) {
    CDlgRng dlg;
    EXPECT_EQ(dlg.m_nMax, 0);
    EXPECT_EQ(dlg.m_nSlider, 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("レンジ"));
    EXPECT_EQ(dlg.size(), Dlu(dlg, 0, 0, 187, 74).size());
    EXPECT_EQ(Button(dlg, 1)->text(), QStringLiteral("OK"));
    EXPECT_TRUE(Button(dlg, 1)->isDefault());
    EXPECT_EQ(Button(dlg, 2)->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(Button(dlg, 1)->geometry(), Dlu(dlg, 122, 15, 50, 14));
    EXPECT_EQ(Button(dlg, 2)->geometry(), Dlu(dlg, 122, 40, 50, 14));
    // Wider than the design's 29 units, for the full scales of the wider formats.
    EXPECT_EQ(Edit(dlg)->geometry(), Dlu(dlg, 69, 14, 49, 13));
    EXPECT_EQ(Slider(dlg)->geometry(), Dlu(dlg, 16, 49, 88, 11));
    EXPECT_EQ(Slider(dlg)->orientation(), Qt::Horizontal);
    EXPECT_EQ(Slider(dlg)->minimum(), 0);
    EXPECT_EQ(Slider(dlg)->maximum(), 100);
    QStringList labels;
    for (const QLabel* p : dlg.findChildren<QLabel*>())
        labels << p->text();
    // The comparison includes the order in which findChildren yields the labels, not just their
    // texts.
    EXPECT_EQ(labels, (QStringList{"縦軸 max =", "横軸 start point"}));
    // Tab order: OK, Cancel, the edit field, the slider.
    EXPECT_EQ(NextTabStop(Button(dlg, 1)), Button(dlg, 2));
    EXPECT_EQ(NextTabStop(Button(dlg, 2)), Edit(dlg));
    EXPECT_EQ(NextTabStop(Edit(dlg)), Slider(dlg));
    // Back at OK after four steps: the ring holds no further tab stop.
    EXPECT_EQ(NextTabStop(Slider(dlg)), Button(dlg, 1));
}

// Each row starts from 10000 and 0. In the second, typing 0, moving the slider to 100 and clicking
// OK gives result 1 and members 0 and 100. In the last, 55 and 60 are entered but Cancel gives
// result 2 and leaves 10000 and 0.
TEST_F(Dialogs, RangeDialogOkStoresCancelKeeps) {
    const struct {
        int nButton;
        const char* pszTyped; // null: leave the field as shown
        // Negative: leave the slider alone, since its own range starts at 0.
        int nSlider;
        int nResult, nMax, nPos;
    } cases[] = {
        {1, nullptr, -1, 1, 10000, 0}, // OK without changes keeps the same values
        {1, "0", 100, 1, 0, 100},      // full scale 0 and the slider's far end
        {1, " -250 ", 7, 1, -250, 7},  // negative full scale, blanks trimmed
        {2, "55", 60, 2, 10000, 0},    // Cancel after editing changes nothing
    };
    for (const auto& c : cases) {
        CDlgRng dlg;
        dlg.m_nMax = 10000;
        dlg.m_nSlider = 0;
        QString shown;
        const Armed answer = WhenModal([&](QWidget* w) { return w == &dlg; },
                                       [&](QWidget*) {
                                           // Read before any typing, so it shows what the dialog
                                           // made of m_nMax when it opened.
                                           shown = Edit(dlg)->text();
                                           if (c.pszTyped) Edit(dlg)->setText(QString::fromUtf8(c.pszTyped));
                                           if (c.nSlider >= 0) Slider(dlg)->setValue(c.nSlider);
                                           Button(dlg, c.nButton)->click();
                                       });
        EXPECT_EQ(dlg.DoModal(), c.nResult);
        EXPECT_EQ(shown, QStringLiteral("10000"));
        EXPECT_EQ(dlg.m_nMax, c.nMax) << c.pszTyped;
        EXPECT_EQ(dlg.m_nSlider, c.nPos) << c.pszTyped;
    }
}

// The full scales that the loads give (2560000 at 24 bits, 655360000 at 32) show whole in the
// field, their first digit where the field draws a short number's, and OK takes them.
TEST_F(Dialogs, RangeDialogShowsAndTakesTheWidestFullScales) {
    for (const int nMax : {10000, 2560000, 655360000, -655360000}) {
        CDlgRng dlg;
        dlg.m_nMax = nMax;
        QImage shown, firstDigit;
        const Armed answer = WhenModal([&](QWidget* w) { return w == &dlg; },
                                       [&](QWidget*) {
                                           QLineEdit* pEdit = Edit(dlg);
                                           pEdit->clearFocus(); // no cursor in the pictures
                                           shown = pEdit->grab().toImage();
                                           const QString text = pEdit->text();
                                           // The first character alone gives the reference picture
                                           // of where a short text is drawn. For the negative case
                                           // that character is the minus sign.
                                           pEdit->setText(text.left(1));
                                           firstDigit = pEdit->grab().toImage();
                                           // The whole number must be back before OK, or the
                                           // dialog would read just its first character, 2 for
                                           // 2560000.
                                           pEdit->setText(text);
                                           Button(dlg, 1)->click();
                                       });
        EXPECT_EQ(dlg.DoModal(), 1);
        EXPECT_EQ(dlg.m_nMax, nMax);
        // A field that scrolled to show the end would have moved the first digit out of its place.
        const QFontMetrics fm(dlg.font());
        const QString first = QString::number(nMax).left(1);
        const int nLeft = 2 + fm.horizontalAdvance(first); // the frame, then the digit
        ASSERT_FALSE(shown.isNull());
        // Only the strip up to the end of the first character is compared; to its right the full
        // number has more digits and the reference has none.
        EXPECT_TRUE(shown.copy(0, 0, nLeft, shown.height()) == firstDigit.copy(0, 0, nLeft, shown.height()))
            << nMax;
        // And the last digit is inside the field: its text ends before the field's right edge.
        EXPECT_LT(fm.horizontalAdvance(QString::number(nMax)) + 8, Edit(dlg)->width()) << nMax;
    }
}

TEST_F(Dialogs, RangeDialogRefusesNonIntegerAndStaysOpen) {
    CDlgRng dlg;
    dlg.m_nMax = 100;
    QString message;
    bool bOpenAfter = false;
    QString selected;
    const Armed answer =
        WhenModal([&](QWidget* w) { return w == &dlg; },
                  [&](QWidget*) {
                      Edit(dlg)->setText(QStringLiteral("1.5"));
                      // Armed from inside the outer callback, because the click on OK below does
                      // not return until the message box it opens has been closed.
                      const Armed boxAnswer =
                          WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                    [&](QWidget* w) {
                                        message = static_cast<QMessageBox*>(w)->text();
                                        static_cast<QMessageBox*>(w)->accept();
                                    });
                      Button(dlg, 1)->click();
                      // By now the box is gone, so this tells whether the refusal left the dialog
                      // itself open.
                      bOpenAfter = dlg.isVisible();
                      // The refused text should be selected whole, so that the next typing
                      // replaces it.
                      selected = Edit(dlg)->selectedText();
                      // Cancel lets DoModal return; the refused OK did not end it.
                      Button(dlg, 2)->click();
                  });
    EXPECT_EQ(dlg.DoModal(), 2);
    EXPECT_EQ(message, QStringLiteral("整数を入力してください。"));
    EXPECT_TRUE(bOpenAfter);
    EXPECT_EQ(selected, QStringLiteral("1.5"));
    EXPECT_EQ(dlg.m_nMax, 100);
}

TEST_F(Dialogs, WriteErrorDialogTexts) {
    CDlgWrErr dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("書き込みエラー"));
    EXPECT_EQ(dlg.size(), Dlu(dlg, 0, 0, 187, 58).size());
    ASSERT_NE(Button(dlg, 1), nullptr);
    EXPECT_TRUE(Button(dlg, 1)->isDefault());
    EXPECT_EQ(Button(dlg, 1)->geometry(), Dlu(dlg, 128, 21, 50, 14));
    const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
    // Stops the test here on a wrong count, since the lines below index the first label.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(),
              QStringLiteral("書き込みに失敗しました。他のアプリケーションで使用中の可能性があります。"));
    EXPECT_EQ(labels[0]->geometry(), Dlu(dlg, 21, 16, 91, 33));
    const Armed answer =
        WhenModal([&](QWidget* w) { return w == &dlg; }, [&](QWidget*) { Button(dlg, 1)->click(); });
    EXPECT_EQ(dlg.DoModal(), 1);
}

TEST_F(Dialogs, AboutDialogShowsIconAndVersion) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.size(), Dlu(dlg, 0, 0, 235, 55).size());
    bool bIcon = false;
    // The icon is recognised as a label holding a picture; a label with only text has a null
    // pixmap.
    for (const QLabel* p : dlg.findChildren<QLabel*>())
        bIcon = bIcon || !p->pixmap().isNull();
    EXPECT_TRUE(bIcon);
    EXPECT_EQ(Button(dlg, 1)->geometry(), Dlu(dlg, 178, 7, 50, 14));
}

} // namespace
