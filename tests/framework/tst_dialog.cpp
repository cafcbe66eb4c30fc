// Template dialogs with data exchange, dialog units, and the file dialogs.
#include "framework/Dialog.h"
#include "framework/FileDialog.h"
#include "framework/Resource.h"

#include "support/WhenModal.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

// Google Test finds this by argument-dependent lookup, so it has to stand in the global namespace
// with QString and not in the unnamed one below. With it a failed comparison prints the text
// itself in quotes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// clang-format off
const fw::CtlRow kControls[] = {
    {fw::CtlKind::PushButton, 1,     "OK",     10, 10, 40, 14, fw::style::kDefault | fw::style::kTabStop},
    {fw::CtlKind::PushButton, 2,     "Cancel", 10, 30, 40, 14, fw::style::kTabStop},
    {fw::CtlKind::StaticText, 65535, "label",   4,  4, 20,  8, fw::style::kLeft},
    {fw::CtlKind::Edit,       1000,  "",       60, 10, 30, 13, fw::style::kBorder | fw::style::kTabStop},
    {fw::CtlKind::Slider,     1001,  "",       60, 30, 80, 11, fw::style::kTabStop},
};
// clang-format on
const fw::DlgRes kDialogs[] = {
    {7, "Caption", 0, 0, 160, 60, fw::style::kCaption | fw::style::kSysMenu | fw::style::kModalFrame,
     "ＭＳ Ｐゴシック", 9, kControls},
};
// Only the dialogs are filled in, and only one template, number 7; the code under test keeps to
// that number except where a missing template is wanted. The set is static, so the pointer that
// SetUp hands over stays valid for the whole run.
const fw::ResourceSet kRes{{}, {}, {}, kDialogs, {}, {}, nullptr};

// Ties two members to the edit and the slider of template 7. The one exchange function serves both
// directions: members to controls when the dialog opens, controls to members on OK.
class IntDialog : public fw::CModalDialog {
public:
    IntDialog() : fw::CModalDialog(7) {}
    void DoDataExchange(fw::CExchange* pDX) override {
        fw::ExchangeSlider(pDX, 1001, m_nPos);
        fw::ExchangeInt(pDX, 1000, m_nValue);
    }
    int m_nValue = 0;
    int m_nPos = 0;
};

using tamzu::test::Armed;
using tamzu::test::WhenModal;

// The resource set is global to the framework, so each test installs it before making a dialog and
// clears it afterwards. The dialogs are locals of the test bodies and are gone before TearDown
// runs.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { fw::SetResources(&kRes); }
    void TearDown() override { fw::SetResources(nullptr); }
    // The casts in these three helpers give nullptr when the control is absent or of another
    // class, and the tests use the result unchecked: pass only 1 or 2 here.
    static QPushButton* Button(IntDialog& d, int n) { return qobject_cast<QPushButton*>(d.GetDlgItem(n)); }
    static QLineEdit* Edit(IntDialog& d) { return qobject_cast<QLineEdit*>(d.GetDlgItem(1000)); }
    static QSlider* Slider(IntDialog& d) { return qobject_cast<QSlider*>(d.GetDlgItem(1001)); }
};

TEST(ParseInt, SignedDecimalWithinIntTrimmed) {
    const struct {
        const char* psz;
        bool bOk;
        // Compared only in the accepted rows. The lowest int is written as -2147483647 - 1 because
        // 2147483648 does not fit an int, so its negation would have a wider type and be narrowed
        // here.
        int n;
    } cases[] = {
        {"0", true, 0},
        {"-5", true, -5},
        {"+12", true, 12},
        {"  42 ", true, 42},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"1e3", false, 0},
        {"+", false, 0},
        {"+-1", false, 0},
        {"0x10", false, 0},
        {"３", false, 0},
    };
    for (const auto& c : cases) {
        // 99 is no row's expected value, so finding it again after a refusal shows that ParseInt
        // leaves its output alone when it returns false.
        int n = 99;
        EXPECT_EQ(fw::ParseInt(QString::fromUtf8(c.psz), n), c.bOk) << c.psz;
        EXPECT_EQ(n, c.bOk ? c.n : 99) << c.psz;
    }
}

TEST(DialogUnits, QuarterWidthAndEighthHeightOfBaseUnits) {
    // Across, pixels are units * base width / 4: 122 * 6 / 4 = 183 and 50 * 6 / 4 = 75. Down, they
    // are units * base height / 8: 14 * 12 / 8 = 21, and 15 * 12 / 8 = 22.5, which has to round up
    // to 23.
    EXPECT_EQ(fw::DialogUnitsToPixels(QRect(122, 15, 50, 14), QSize(6, 12)), QRect(183, 23, 75, 21));
    EXPECT_EQ(fw::DialogUnitsToPixels(QRect(0, 0, 4, 8), QSize(7, 15)), QRect(0, 0, 7, 15));
    // The template font resolves to an installed Japanese gothic.
    const QFontInfo info(fw::DialogFont("ＭＳ Ｐゴシック", 9));
    // QFontInfo reports the font really in use, not the one asked for, so this fails on a machine
    // that has neither family installed.
    EXPECT_TRUE(info.family() == QStringLiteral("IPAPGothic") ||
                info.family() == QStringLiteral("Noto Sans CJK JP"))
        << info.family().toStdString();
}

TEST_F(DialogTest, ControlsStandWhereTemplateSays) {
    IntDialog dlg;
    // Expected places are worked out from the dialog's own font, not fixed in pixels, so the test
    // holds whichever of the accepted fonts is found.
    const QSize base = fw::DialogBaseUnits(dlg.font());
    // With a base width of 0 the expected widths would all be 0 too, and the comparisons below
    // would prove little.
    ASSERT_GT(base.width(), 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Caption"));
    EXPECT_EQ(dlg.size(), fw::DialogUnitsToPixels(QRect(0, 0, 160, 60), base).size());
    EXPECT_EQ(Edit(dlg)->geometry(), fw::DialogUnitsToPixels(QRect(60, 10, 30, 13), base));
    EXPECT_TRUE(Button(dlg, 1)->isDefault());
    EXPECT_FALSE(Button(dlg, 2)->isDefault());
    EXPECT_EQ(Slider(dlg)->minimum(), 0);
    // The template row has no range, and a plain QSlider ends at 99, so the 100 has to be set by
    // the framework.
    EXPECT_EQ(Slider(dlg)->maximum(), 100);
    // The label's number, 65535, does not lead to a control, although the label has a row in the
    // template.
    EXPECT_EQ(dlg.GetDlgItem(65535), nullptr);
}

TEST_F(DialogTest, OkTakesControlsCancelKeepsMembers) {
    for (const bool bOk : {true, false}) {
        IntDialog dlg;
        dlg.m_nValue = 250;
        dlg.m_nPos = 30;
        QString shownText;
        int nShownPos = -1;
        // Armed before DoModal, which does not return until the dialog closes: the first function
        // picks the widget to act on, the second works the controls and ends the dialog with a
        // click.
        const Armed answer = WhenModal([&](QWidget* w) { return w == &dlg; },
                                       [&](QWidget*) {
                                           shownText = Edit(dlg)->text();
                                           nShownPos = Slider(dlg)->value();
                                           // The spaces around the number check that the exchange
                                           // accepts what ParseInt trims: OK has to store -17.
                                           Edit(dlg)->setText(QStringLiteral(" -17 "));
                                           Slider(dlg)->setValue(100);
                                           Button(dlg, bOk ? 1 : 2)->click();
                                       });
        EXPECT_EQ(dlg.DoModal(), bOk ? 1 : 2);
        EXPECT_EQ(shownText, QStringLiteral("250"));
        EXPECT_EQ(nShownPos, 30);
        // After OK the members hold what was typed, -17 and 100; after Cancel they still hold 250
        // and 30, though the controls had been changed in the same way.
        EXPECT_EQ(dlg.m_nValue, bOk ? -17 : 250);
        EXPECT_EQ(dlg.m_nPos, bOk ? 100 : 30);
    }
}

TEST_F(DialogTest, TextTravelsAsItStands) {
    class TextDialog : public fw::CModalDialog {
    public:
        TextDialog() : fw::CModalDialog(7) {}
        void DoDataExchange(fw::CExchange* pDX) override { fw::ExchangeText(pDX, 1000, m_sText); }
        // The outer spaces matter: unlike the integer exchange, the text exchange must not trim,
        // on the way in or on the way out.
        QString m_sText = QStringLiteral(" 1:02 ");
    } dlg;
    QString shown;
    const Armed answer = WhenModal([&](QWidget* w) { return w == &dlg; },
                                   [&](QWidget*) {
                                       auto* pEdit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(1000));
                                       shown = pEdit->text();
                                       pEdit->setText(QStringLiteral(" ２ s"));
                                       qobject_cast<QPushButton*>(dlg.GetDlgItem(1))->click();
                                   });
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(shown, QStringLiteral(" 1:02 "));
    EXPECT_EQ(dlg.m_sText, QStringLiteral(" ２ s"));
}

TEST_F(DialogTest, EscapeCancels) {
    IntDialog dlg;
    // No key is sent. reject() is what QDialog calls for Escape, and the result has to be 2, the
    // same as from the Cancel button.
    const Armed answer = WhenModal([&](QWidget* w) { return w == &dlg; }, [&](QWidget*) { dlg.reject(); });
    EXPECT_EQ(dlg.DoModal(), 2);
}

TEST_F(DialogTest, NonIntegerRefusesOkAndSelectsField) {
    IntDialog dlg;
    dlg.m_nValue = 5;
    QStringList messages;
    bool bStayedOpen = false;
    QString selected;
    QWidget* pFocus = nullptr;
    const Armed answer =
        WhenModal([&](QWidget* w) { return w == &dlg; },
                  [&](QWidget*) {
                      // Text that is no number and an empty field must both be refused, each with
                      // its own message box.
                      for (const char* psz : {"abc", ""}) {
                          Edit(dlg)->setText(QString::fromUtf8(psz));
                          // Armed inside the outer handler and before the click, because click()
                          // runs the OK handling at once and does not come back until the message
                          // box is closed.
                          const Armed boxAnswer =
                              WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                        [&](QWidget* w) {
                                            messages << static_cast<QMessageBox*>(w)->text();
                                            static_cast<QMessageBox*>(w)->accept();
                                        });
                          Button(dlg, 1)->click();
                      }
                      bStayedOpen = dlg.isVisible();
                      pFocus = dlg.focusWidget();
                      // A third refusal, with text in the field this time: after the empty string
                      // above there would be nothing to see selected.
                      Edit(dlg)->setText(QStringLiteral("12x"));
                      const Armed boxAnswer =
                          WhenModal([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                                    [&](QWidget* w) { static_cast<QMessageBox*>(w)->accept(); });
                      Button(dlg, 1)->click();
                      // Read before the next setText, which drops the selection.
                      selected = Edit(dlg)->selectedText();
                      // A valid number has to come last, since only an accepted OK closes the
                      // dialog and lets DoModal return.
                      Edit(dlg)->setText(QStringLiteral("8"));
                      Button(dlg, 1)->click();
                  });
    EXPECT_EQ(dlg.DoModal(), 1);
    // Two messages, from "abc" and the empty field; the box for "12x" is closed without noting its
    // text.
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("整数を入力してください。")));
    EXPECT_TRUE(bStayedOpen);
    EXPECT_EQ(pFocus, Edit(dlg));
    EXPECT_EQ(selected, QStringLiteral("12x"));
    EXPECT_EQ(dlg.m_nValue, 8);
}

TEST_F(DialogTest, MissingTemplateCannotRun) {
    // kDialogs has no template 8, and the -1 keeps that failure apart from OK (1) and Cancel (2).
    fw::CModalDialog dlg(8);
    EXPECT_EQ(dlg.DoModal(), -1);
}

class FileDialogTest : public ::testing::Test {
protected:
    // Runs dlg with the modal file dialog given name (or cancelled when name is empty).
    static int Run(fw::CFileDialog& dlg, const QString& name) {
        const Armed answer = WhenModal(
            [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
            [=](QWidget* w) {
                auto* pDlg = static_cast<QFileDialog*>(w);
                if (name.isEmpty()) return static_cast<QDialog*>(pDlg)->reject();
                // Typed, as a user would: a selection made in code can be lost while the folder loads.
                pDlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                static_cast<QDialog*>(pDlg)->accept(); // QFileDialog hides it; the override still runs
            });
        return dlg.DoModal();
    }
    // Fresh for each test and deleted with it, so a folder remembered from one test no longer
    // exists in the next.
    QTemporaryDir m_dir;
};

TEST_F(FileDialogTest, OpenGivesFullPathOfChosenFile) {
    const QString path = m_dir.filePath(QStringLiteral("in.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    fw::CFileDialog dlg(true, "NULL", "*.wav", fw::kFileHideReadOnly | fw::kFileAskOverwrite);
    // Run depends on this: it looks for Qt's own fileNameEdit child, which a native dialog would
    // not offer.
    EXPECT_TRUE(dlg.Dialog().testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dlg.Dialog().nameFilters(), QStringList{QStringLiteral("*.wav")});
    EXPECT_EQ(Run(dlg, path), 1);
    EXPECT_EQ(dlg.GetPathName(), path);
}

TEST_F(FileDialogTest, CancelGivesTwo) {
    fw::CFileDialog dlg(true, "NULL", "*.wav", 6);
    EXPECT_EQ(Run(dlg, QString()), 2);
    EXPECT_TRUE(dlg.GetPathName().isEmpty());
}

TEST_F(FileDialogTest, SaveProposesNameAndAppendsDefaultExtensionLiterally) {
    fw::CFileDialog dlg(false, "NULL", "test1.wav", 6);
    EXPECT_EQ(dlg.Dialog().acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dlg.Dialog().testOption(QFileDialog::DontConfirmOverwrite));
    // "NULL" is a string here, not a null pointer, so it is taken as the extension: "out" comes
    // back as "out.NULL".
    EXPECT_EQ(dlg.Dialog().defaultSuffix(), QStringLiteral("NULL"));
    QString proposed;
    // A second watcher on the same dialog, armed before Run arms its own, so that the proposed
    // name is noted before Run types another over it.
    const Armed answer =
        WhenModal([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                  [&](QWidget* w) { proposed = static_cast<QFileDialog*>(w)->selectedFiles().value(0); });
    EXPECT_EQ(Run(dlg, m_dir.filePath(QStringLiteral("out"))), 1);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/test1.wav"))) << proposed.toStdString();
    EXPECT_EQ(dlg.GetPathName(), m_dir.filePath(QStringLiteral("out.NULL")));

    // Without kFileAskOverwrite in the flags the overwrite question is turned off; the dialog
    // above, made with 6, keeps it.
    fw::CFileDialog quiet(false, nullptr, nullptr, fw::kFileHideReadOnly);
    EXPECT_TRUE(quiet.Dialog().testOption(QFileDialog::DontConfirmOverwrite));
}

// A dialog opens in the folder of the last file chosen with OK in any dialog, in a folder given
// instead, or, with neither there, in the working directory.
TEST_F(FileDialogTest, OpensInTheLastFolderChosenOrTheOneGiven) {
    // The last folder is shared by all dialogs in the process, so an earlier test may have set it.
    // It is emptied here and again at the end.
    fw::SetLastFileFolder(QString());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("b")));
    const QString a = m_dir.filePath(QStringLiteral("a")), b = m_dir.filePath(QStringLiteral("b"));
    QFile f(a + QStringLiteral("/x.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const auto folder = [](fw::CFileDialog& d) { return d.Dialog().directory().absolutePath(); };

    fw::CFileDialog first(true);
    EXPECT_EQ(folder(first), QDir::currentPath());
    EXPECT_EQ(Run(first, f.fileName()), 1);
    EXPECT_EQ(fw::LastFileFolder(), a);
    // Made only after the first dialog ended with OK, since the starting folder is checked as soon
    // as a dialog exists.
    fw::CFileDialog cancelled(false);
    EXPECT_EQ(folder(cancelled), a);
    cancelled.SetFolder(b);
    EXPECT_EQ(folder(cancelled), b);
    cancelled.SetFolder(m_dir.filePath(QStringLiteral("missing")));
    // A folder that does not exist is ignored, and the dialog stays in b.
    EXPECT_EQ(folder(cancelled), b);
    EXPECT_EQ(Run(cancelled, QString()), 2);
    // The cancelled dialog stood in b, yet a is still remembered: only OK records a folder.
    EXPECT_EQ(fw::LastFileFolder(), a);
    // A folder that has gone since is passed over.
    fw::SetLastFileFolder(m_dir.filePath(QStringLiteral("gone")));
    fw::CFileDialog after(true);
    EXPECT_EQ(folder(after), QDir::currentPath());
    fw::SetLastFileFolder(QString());
}

TEST_F(FileDialogTest, TypesAndIconsComeFromNamesNeverFromContents) {
    // A wave file whose name says nothing: guessing from its bytes would call it WAV audio.
    const QString riff = m_dir.filePath(QStringLiteral("noname"));
    QFile f(riff);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end. It counts 4 + 4 + 8 + 4 + 4 = 24, and 40 zero bytes follow.
    f.write(QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0", 24) + QByteArray(40, '\0'));
    f.close();
    // A FIFO that nobody writes: opening it to read would block for ever.
    const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    fw::CFileDialog dlg(true, "NULL", nullptr, 6);
    const QAbstractFileIconProvider* pIcons = dlg.Dialog().iconProvider();
    ASSERT_NE(pIcons, nullptr);
    const QString wavType = QMimeDatabase().mimeTypeForName(QStringLiteral("audio/x-wav")).comment();
    // Asked on another thread, so that a provider that opens the FIFO blocks there and the test
    // can still report it.
    auto asked = std::async(std::launch::async, [&] {
        QStringList types;
        for (const QString& path : {riff, fifo}) {
            (void)pIcons->icon(QFileInfo(path));
            types << pIcons->type(QFileInfo(path));
        }
        return types;
    });
    // FAIL returns from the test, and the future's destructor then waits for the thread. Opening
    // the FIFO for writing and closing it gives a blocked reader its end of file; without that the
    // test would hang instead of failing.
    if (asked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing.
        ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the dialog's icon provider read the FIFO";
    }
    const QStringList types = asked.get();
    EXPECT_NE(types.value(0), wavType);
    // MatchExtension goes by the name alone, which gives the description to expect for a file
    // without an extension. For the FIFO, the second entry, it is enough that the call returned.
    const QMimeType byName = QMimeDatabase().mimeTypeForFile(riff, QMimeDatabase::MatchExtension);
    EXPECT_EQ(types.value(0), byName.comment());

    // The dialog's own list shows the same type, from the same provider.
    auto* pModel = dlg.Dialog().findChild<QFileSystemModel*>();
    ASSERT_NE(pModel, nullptr);
    EXPECT_EQ(pModel->iconProvider(), pIcons);
}

} // namespace
