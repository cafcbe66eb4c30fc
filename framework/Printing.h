// Printing: the print information handed to a view's printing hooks, the one printer object of the
// application, and the standard printing sequence on a printer, a PDF writer or the print preview.
#pragma once

#include <QDialog>
#include <QRect>

class QComboBox;
class QPagedPaintDevice;
class QPrinter;
class QRadioButton;

namespace fw {

class CView;

struct CPrintInfo {
    // Set by the caller: a preview, or a job that skips the print dialog (headless printing).
    bool m_bPreview = false;
    bool m_bDirect = false;
    // Pages 1 to m_nMaxPage; 0, the default, means the count is not known and one page is printed.
    int m_nMinPage = 1;
    int m_nMaxPage = 0;
    int m_nFromPage = 1;
    int m_nToPage = 0; // 0: up to the last page
    // Filled in by the sequence while it runs.
    int m_nCurPage = 1;
    bool m_bContinuePrinting = true;
    QRect m_rectDraw; // the page's printable area in device units

    void SetMaxPage(int nMaxPage) { m_nMaxPage = nMaxPage; }
    int GetMaxPage() const { return m_nMaxPage; }
    // The pages the job prints, after the dialog's range is applied.
    int GetFromPage() const;
    int GetToPage() const;
};

// The application's printer. Printer set-up changes its settings; printing and preview use them.
QPrinter& AppPrinter();

// OnBeginPrinting, then OnPrint for each page (a new page between pages), then OnEndPrinting, all
// on one painter over pDevice. False, with no hook called, when the painter cannot start.
bool PrintPages(CView* pView, CPrintInfo* pInfo, QPagedPaintDevice* pDevice);

// The whole sequence: OnPreparePrinting, and when that gives non-zero, PrintPages. The result of
// OnPreparePrinting is 0 when the user cancelled; false is returned then, as on a failed start.
bool PrintJob(CView* pView, CPrintInfo* pInfo, QPagedPaintDevice* pDevice);

// Prints without any dialog onto pDevice (a PDF writer, an image-backed printer in tests).
bool PrintDirect(CView* pView, QPagedPaintDevice* pDevice);

// The printer set-up: the printer, chosen from the system's printers and a PDF file, the paper
// and the orientation. OK gives them to the printer; Cancel changes nothing. Unlike Qt's page
// set-up it works on every printer, the PDF file included.
class CPrintSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit CPrintSetupDialog(QPrinter* pPrinter, QWidget* pParent = nullptr);

    QComboBox* PrinterBox() const { return m_pPrinter; }
    QComboBox* PaperBox() const { return m_pPaper; }
    QRadioButton* PortraitButton() const { return m_pPortrait; }
    QRadioButton* LandscapeButton() const { return m_pLandscape; }

    void accept() override;

private:
    void FillPapers();

    QPrinter* m_pPrinterObj;
    QComboBox* m_pPrinter;
    QComboBox* m_pPaper;
    QRadioButton* m_pPortrait;
    QRadioButton* m_pLandscape;
};

} // namespace fw
