/*
 * Drives a view's printing hooks over one painter and lets the user set up the shared printer.
 * PrintDirect fills a CPrintInfo and calls PrintJob, which lets the view prepare and then enters
 * the page loop of PrintPages. The same CPrintInfo goes to each hook, so a page count or a stop
 * set by the view steers the loop. The set-up dialog keeps the choices in its widgets and writes
 * them to the QPrinter in accept.
 */
#include "framework/Printing.h"

#include "framework/Surface.h"
#include "framework/Texts.h"
#include "framework/View.h"

#include "framework/Dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace fw {

int CPrintInfo::GetFromPage() const {
    return std::max(m_nFromPage, m_nMinPage);
}

int CPrintInfo::GetToPage() const {
    // With five pages, a to-page of 0 gives 5, 9 is cut to 5, and 3 stays 3.
    const int nLast = m_nMaxPage > 0 ? m_nMaxPage : 1; // no count set: the first page only
    return m_nToPage > 0 ? std::min(m_nToPage, nLast) : nLast;
}

namespace {
QPrinter* s_pAppPrinter = nullptr;
}

QPrinter& AppPrinter() {
    // Made on the first call, which must come after the application object exists, because
    // QPrinter needs it.
    if (!s_pAppPrinter) {
        s_pAppPrinter = new QPrinter(QPrinter::HighResolution);
        // A page is drawn in device units; at 600 dots per inch a picture meant for a printer of
        // that density keeps its size, where the 1200 of a PDF or high-density printer halves it.
        s_pAppPrinter->setResolution(600);
        // Released with the application, while the print support it needs is still there.
        qAddPostRoutine([] {
            delete s_pAppPrinter;
            // Back to null, so that a later call makes a new printer instead of returning the
            // deleted one.
            s_pAppPrinter = nullptr;
        });
    }
    return *s_pAppPrinter;
}

bool PrintPages(CView* pView, CPrintInfo* pInfo, QPagedPaintDevice* pDevice) {
    QPainter painter;
    if (!painter.begin(pDevice)) return false;
    // Set before OnBeginPrinting, so that the view can work out its page count from the printable
    // area.
    pInfo->m_rectDraw = painter.viewport();
    {
        CDrawSurface dc(&painter);
        pView->OnBeginPrinting(&dc, pInfo);
    }
    bool bOk = true;
    // Both bounds are read again before each page, so a SetMaxPage or a cleared
    // m_bContinuePrinting in OnPrint takes effect at once. An empty range, such as 4 to 3, prints
    // no page but still runs the begin and end hooks.
    for (int nPage = pInfo->GetFromPage(); nPage <= pInfo->GetToPage() && pInfo->m_bContinuePrinting;
         ++nPage) {
        // The painter's begin has already opened the first sheet. Printing pages 2 to 4 therefore
        // calls newPage twice, before 3 and before 4. When it fails, the loop stops but
        // OnEndPrinting still runs, so the view can release what it set up.
        if (nPage != pInfo->GetFromPage() && !pDevice->newPage()) {
            bOk = false;
            break;
        }
        pInfo->m_nCurPage = nPage;
        // Each page starts from a fresh surface: default mapping, font and pen.
        painter.save();
        {
            CDrawSurface dc(&painter);
            pView->OnPrint(&dc, pInfo);
        }
        painter.restore();
    }
    {
        CDrawSurface dc(&painter);
        pView->OnEndPrinting(&dc, pInfo);
    }
    // The painter is ended first in the expression, so that it is closed even when a page has
    // failed.
    return painter.end() && bOk;
}

bool PrintJob(CView* pView, CPrintInfo* pInfo, QPagedPaintDevice* pDevice) {
    // Comes before the painter starts, because a printer's name and format cannot be changed while
    // it is printing.
    if (pView->OnPreparePrinting(pInfo) == 0) return false;
    return PrintPages(pView, pInfo, pDevice);
}

bool PrintDirect(CView* pView, QPagedPaintDevice* pDevice) {
    // Unless the view sets a page count while preparing or beginning, the defaults print page 1
    // only.
    CPrintInfo info;
    info.m_bDirect = true;
    return PrintJob(pView, &info, pDevice);
}

// --- printer set-up

namespace {
// Offered when a printer names no sizes of its own, as for the PDF file.
constexpr QPageSize::PageSizeId kCommonSizes[] = {QPageSize::A3,    QPageSize::A4,       QPageSize::A5,
                                                  QPageSize::B4,    QPageSize::B5,       QPageSize::Letter,
                                                  QPageSize::Legal, QPageSize::Executive};
} // namespace

CPrintSetupDialog::CPrintSetupDialog(QPrinter* pPrinter, QWidget* pParent)
    : QDialog(pParent), m_pPrinterObj(pPrinter), m_pPrinter(new QComboBox(this)),
      m_pPaper(new QComboBox(this)), m_pPortrait(new QRadioButton(FrameworkText(FwText::Portrait), this)),
      m_pLandscape(new QRadioButton(FrameworkText(FwText::Landscape), this)) {
    MakeDialogOf(this, pParent);
    setWindowTitle(FrameworkText(FwText::PrinterSetupTitle));
    m_pPrinter->setObjectName(QStringLiteral("printer"));
    m_pPaper->setObjectName(QStringLiteral("paper"));

    // The system's printers (an empty name is Qt's PDF file), the current one selected.
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        m_pPrinter->addItem(name, name);
    // The empty string stored with this row marks the PDF file; FillPapers and accept test for it.
    m_pPrinter->addItem(FrameworkText(FwText::PdfFile), QString());
    const QString current =
        pPrinter->outputFormat() == QPrinter::PdfFormat ? QString() : pPrinter->printerName();
    // A printer that is not in the list gives -1, which becomes row 0. That row exists, as the PDF
    // row is added in every case.
    m_pPrinter->setCurrentIndex(std::max(0, m_pPrinter->findData(current)));
    // Needs the current printer chosen above. The signal is connected afterwards, so the selection
    // made above does not start a fill of its own.
    FillPapers();
    connect(m_pPrinter, &QComboBox::currentIndexChanged, this, [this] { FillPapers(); });
    (pPrinter->pageLayout().orientation() == QPageLayout::Landscape ? m_pLandscape : m_pPortrait)
        ->setChecked(true);

    auto* pForm = new QFormLayout;
    auto* pPrinterLabel = new QLabel(FrameworkText(FwText::PrinterName), this);
    pPrinterLabel->setBuddy(m_pPrinter);
    pForm->addRow(pPrinterLabel, m_pPrinter);
    auto* pPaperLabel = new QLabel(FrameworkText(FwText::PaperSize), this);
    pPaperLabel->setBuddy(m_pPaper);
    pForm->addRow(pPaperLabel, m_pPaper);
    auto* pOrientation = new QGroupBox(FrameworkText(FwText::Orientation), this);
    auto* pOrientationRow = new QHBoxLayout(pOrientation);
    pOrientationRow->addWidget(m_pPortrait);
    pOrientationRow->addWidget(m_pLandscape);
    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(FrameworkText(FwText::Ok), QDialogButtonBox::AcceptRole)->setDefault(true);
    pButtons->addButton(FrameworkText(FwText::Cancel), QDialogButtonBox::RejectRole);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(pOrientation);
    pLayout->addWidget(pButtons);
}

void CPrintSetupDialog::FillPapers() {
    // An empty box means the first fill, which starts from the printer's own paper; later fills
    // keep the user's choice. It must be read before the box is cleared.
    const QPageSize::PageSizeId selected =
        m_pPaper->count() > 0 ? static_cast<QPageSize::PageSizeId>(m_pPaper->currentData().toInt())
                              : m_pPrinterObj->pageLayout().pageSize().id();
    QList<QPageSize> sizes;
    const QString name = m_pPrinter->currentData().toString();
    if (!name.isEmpty()) sizes = QPrinterInfo::printerInfo(name).supportedPageSizes();
    if (sizes.isEmpty())
        for (QPageSize::PageSizeId id : kCommonSizes)
            sizes.append(QPageSize(id));
    m_pPaper->clear();
    // The box stores just the size's id, and the Custom id carries no dimensions to rebuild the
    // size from.
    for (const QPageSize& size : sizes)
        if (size.id() != QPageSize::Custom) m_pPaper->addItem(size.name(), static_cast<int>(size.id()));
    // Keeps the paper if the new printer has it, else takes A4, else the first row. With A3
    // selected, a change to a printer with Letter and A4 selects A4.
    const int nAt = m_pPaper->findData(static_cast<int>(selected));
    m_pPaper->setCurrentIndex(nAt >= 0 ? nAt
                                       : std::max(0, m_pPaper->findData(static_cast<int>(QPageSize::A4))));
}

void CPrintSetupDialog::accept() {
    // A change of printer may start Qt's engine afresh; the page keeps its density.
    const int nResolution = m_pPrinterObj->resolution();
    const QString name = m_pPrinter->currentData().toString();
    if (name.isEmpty()) {
        m_pPrinterObj->setOutputFormat(QPrinter::PdfFormat);
    } else {
        m_pPrinterObj->setOutputFormat(QPrinter::NativeFormat);
        m_pPrinterObj->setPrinterName(name);
    }
    // Paper and orientation follow the choice of printer, so that they reach the engine now in
    // use.
    m_pPrinterObj->setPageSize(
        QPageSize(static_cast<QPageSize::PageSizeId>(m_pPaper->currentData().toInt())));
    m_pPrinterObj->setPageOrientation(m_pLandscape->isChecked() ? QPageLayout::Landscape
                                                                : QPageLayout::Portrait);
    m_pPrinterObj->setResolution(nResolution);
    QDialog::accept();
}

} // namespace fw
