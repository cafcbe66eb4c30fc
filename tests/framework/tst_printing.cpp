// The printing sequence: the hooks' order, the page count, cancelling, and the view's paint event.
#include "framework/Printing.h"
#include "framework/Surface.h"
#include "framework/View.h"

#include "support/WhenModal.h"
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each hook call of a printing view in a list and checks the order of the hooks, the
// number of pages and what cancelling leaves behind. PrintDirect drives the view against a PDF
// writer on a memory buffer: the list shows the flow of control, the buffer shows the pages. The
// same OnDraw serves the printed page and the paint event. The set-up and preview dialogs block
// the test while they are open, so what closes them is arranged beforehand.
class CRecordingView : public fw::CView {
public:
    std::vector<std::string> m_calls;
    int m_nPrepare = 1;
    int m_nMaxPage = 0;

    void OnDraw(fw::CDrawSurface* pDC) override {
        m_calls.push_back("draw");
        // Covers pixels 10 to 14 each way, so 12 lies inside and 15 is the first one outside.
        pDC->FillSolidRect(10, 10, 5, 5, fw::RGB(0, 0, 255));
    }
    // A zero m_nMaxPage leaves the page count unset, which prints one page. A zero m_nPrepare
    // returns 0 without calling DoPreparePrinting, which plays the part of a cancelled print.
    int OnPreparePrinting(fw::CPrintInfo* pInfo) override {
        m_calls.push_back("prepare");
        if (m_nMaxPage) pInfo->SetMaxPage(m_nMaxPage);
        return m_nPrepare ? DoPreparePrinting(pInfo) : 0;
    }
    void OnBeginPrinting(fw::CDrawSurface*, fw::CPrintInfo*) override { m_calls.push_back("begin"); }
    // The page is recorded before the base class runs, because the base class calls OnDraw and
    // "print 1" has to stand ahead of its "draw".
    void OnPrint(fw::CDrawSurface* pDC, fw::CPrintInfo* pInfo) override {
        m_calls.push_back("print " + std::to_string(pInfo->m_nCurPage));
        fw::CView::OnPrint(pDC, pInfo);
    }
    void OnEndPrinting(fw::CDrawSurface*, fw::CPrintInfo*) override { m_calls.push_back("end"); }
};

using Calls = std::vector<std::string>;

int PdfPages(const QByteArray& pdf) {
    // Each page object of Qt's writer is a "/Type /Page" dictionary; "/Pages" is the tree's root.
    int n = 0;
    // The 11 characters searched for also begin "/Type /Pages", so a twelfth is read to tell the
    // two apart. Three pages and one root give four matches and a count of 3.
    for (qsizetype i = pdf.indexOf("/Type /Page"); i >= 0; i = pdf.indexOf("/Type /Page", i + 1))
        n += pdf.mid(i, 12) != "/Type /Pages";
    return n;
}

TEST(Printing, SequenceRunsTheHooksInOrderForOnePageWhenNoCountIsSet) {
    CRecordingView view;
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    QPdfWriter writer(&buffer);
    EXPECT_TRUE(fw::PrintDirect(&view, &writer));
    EXPECT_EQ(view.m_calls, (Calls{"prepare", "begin", "print 1", "draw", "end"}));
    // The writer is still alive here, so the page must have reached the buffer by the time
    // PrintDirect returns.
    EXPECT_EQ(PdfPages(buffer.data()), 1);
}

TEST(Printing, PageCountGivesAPageEachAndCancellingPrintsNothing) {
    CRecordingView view;
    view.m_nMaxPage = 3;
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    {
        // The writer ends with this block, so whatever it writes on destruction is in the buffer
        // before the pages are counted.
        QPdfWriter writer(&buffer);
        EXPECT_TRUE(fw::PrintDirect(&view, &writer));
    }
    EXPECT_EQ(view.m_calls,
              (Calls{"prepare", "begin", "print 1", "draw", "print 2", "draw", "print 3", "draw", "end"}));
    EXPECT_EQ(PdfPages(buffer.data()), 3);

    CRecordingView cancelled;
    cancelled.m_nPrepare = 0;
    QBuffer none;
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    {
        QPdfWriter writer(&none);
        EXPECT_FALSE(fw::PrintDirect(&cancelled, &writer));
    }
    // A refusal at the first hook ends the sequence: neither begin nor end is called, so a view
    // cannot rely on end to undo work done in prepare.
    EXPECT_EQ(cancelled.m_calls, (Calls{"prepare"}));
    // Zero bytes is stricter than zero pages: not even a PDF header may be written.
    EXPECT_EQ(none.size(), 0);
}

TEST(Printing, PageRangeAndDefaults) {
    fw::CPrintInfo info;
    EXPECT_EQ(info.GetFromPage(), 1);
    EXPECT_EQ(info.GetToPage(), 1);
    info.SetMaxPage(5);
    info.m_nFromPage = 2;
    // Page 9 lies past the maximum of 5, so GetToPage gives 5, while the first page, 2, is within
    // range and stays.
    info.m_nToPage = 9;
    EXPECT_EQ(info.GetFromPage(), 2);
    EXPECT_EQ(info.GetToPage(), 5);
}

TEST(View, PaintEventErasesToWhiteAndDrawsThroughOnDraw) {
    CRecordingView view;
    view.resize(40, 30);
    QImage im(40, 30, QImage::Format_RGB32);
    // Starting from red shows that the white comes from the view's own erasing and was not there
    // before.
    im.fill(Qt::red);
    view.render(&im);
    EXPECT_EQ(view.m_calls, (Calls{"draw"}));
    EXPECT_EQ(im.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(im.pixel(39, 29), qRgb(255, 255, 255));
    EXPECT_EQ(im.pixel(12, 12), qRgb(0, 0, 255));
    EXPECT_EQ(im.pixel(15, 12), qRgb(255, 255, 255));
}

TEST(Printing, SetUpOffersThePrintersPaperAndOrientationAndSaysNothing) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(600);
    // As after a print to a PDF file, where Qt's page set-up refuses to work.
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Capture starts before the dialog is built, so that warnings from its construction are caught
    // as well.
    testing::internal::CaptureStderr();
    {
        fw::CPrintSetupDialog dlg(&printer);
        QStringList names;
        for (int i = 0; i < dlg.PrinterBox()->count(); ++i)
            names << dlg.PrinterBox()->itemData(i).toString();
        // The box lists the system's printers in Qt's order and then one more entry, the PDF file.
        EXPECT_EQ(names, QPrinterInfo::availablePrinterNames() + QStringList{QString()});
        EXPECT_EQ(dlg.PrinterBox()->currentData().toString(), QString()); // the PDF file
        EXPECT_EQ(dlg.PaperBox()->currentData().toInt(),
                  static_cast<int>(printer.pageLayout().pageSize().id()));
        EXPECT_TRUE(dlg.PortraitButton()->isChecked());
        dlg.PaperBox()->setCurrentIndex(dlg.PaperBox()->findData(static_cast<int>(QPageSize::Letter)));
        // Paper and orientation are so far changed only in the controls. The printer takes them
        // over when the dialog is accepted.
        dlg.LandscapeButton()->setChecked(true);
        // Cancel changes nothing.
        QTimer::singleShot(0, &dlg, &QDialog::reject);
        // exec runs its own event loop and returns only when the dialog closes, so the timer that
        // closes it has to be queued first.
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
        QTimer::singleShot(0, &dlg, &QDialog::accept);
        // The second run sets nothing again: Letter and landscape are still in the controls from
        // before the cancel.
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    // Accepting changes the page layout and leaves the output format and the resolution as they
    // were.
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.resolution(), 600);
    // The offscreen platform's remark on fixed-size windows aside.
    QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.remove(QStringLiteral("This plugin does not support propagateSizeHints()\n")), QString())
        << err.toStdString();
}

TEST(Printing, PreviewOpensOnMostOfTheScreenWithThePageFitted) {
    CRecordingView view;
    view.resize(200, 100);
    view.show();
    QSize size;
    // -1 and the invalid default QSize are values that no open dialog gives, so the checks below
    // fail if the preview never appears.
    int nZoomMode = -1;
    // Armed before the preview opens, because the test gets no control back until that dialog has
    // closed.
    const auto armed =
        tamzu::test::WhenModal([](QWidget* w) { return qobject_cast<QPrintPreviewDialog*>(w) != nullptr; },
                               [&](QWidget* w) {
                                   size = w->size();
                                   if (auto* p = w->findChild<QPrintPreviewWidget*>())
                                       nZoomMode = p->zoomMode();
                                   // Without this the preview would stay open and
                                   // OnFilePrintPreview would not return. The cast holds because
                                   // the filter above accepts only a QPrintPreviewDialog.
                                   static_cast<QDialog*>(w)->reject();
                               });
    view.OnFilePrintPreview();
    const QSize avail = view.screen()->availableSize();
    // Multiplying before dividing keeps the integer arithmetic useful: 800 gives 640, whereas 8 /
    // 10 alone would be 0.
    EXPECT_GE(size.width(), avail.width() * 8 / 10);
    EXPECT_GE(size.height(), avail.height() * 8 / 10);
    EXPECT_EQ(nZoomMode, QPrintPreviewWidget::FitInView);
}

} // namespace
