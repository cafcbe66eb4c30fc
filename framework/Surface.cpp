/*
 * Draws text, lines and filled rectangles on a borrowed QPainter, using a selected pen, a selected
 * font and a background colour. Pens and fonts are held by pointer and count their selections, and
 * each select call returns the previous object so that the caller can put it back. The mapping
 * setters store their value and go through ApplyMapping, which sets the painter's window and
 * viewport. LineTo and ApplyPen then read the resulting scale to place and cap their strokes.
 */
#include "framework/Surface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace fw {

namespace {

QColor ToQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// The height is the cell height measured on pDevice. Weights fold into two values, so a face
// between normal and bold is described as 400.
FontDesc DescribeFont(const QFont& font, const QPaintDevice* pDevice) {
    FontDesc desc;
    desc.families = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    desc.nHeight = static_cast<int>(std::lround(QFontMetricsF(font, pDevice).height()));
    desc.nWeight = font.weight() >= QFont::Bold ? 700 : 400;
    desc.bItalic = font.italic();
    desc.bUnderline = font.underline();
    desc.bStrikeOut = font.strikeOut();
    return desc;
}

// Empty families or a height of 0 keep the default font's own family or size.
QFont MakeQFont(const FontDesc& desc) {
    QFont font;
    if (!desc.families.isEmpty()) font.setFamilies(desc.families);
    font.setWeight(desc.nWeight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(desc.bItalic);
    font.setUnderline(desc.bUnderline);
    font.setStrikeOut(desc.bStrikeOut);
    if (desc.nHeight > 0) {
        // The description gives the cell height; Qt sizes a font by its em, so scale by the face's
        // own ratio of cell height to em.
        font.setPixelSize(desc.nHeight);
        // The first size is a trial that measures the ratio. For a height of 20 whose trial cell
        // measures 25, the em becomes 20 * 20 / 25 = 16, and its cell is then about 20.
        const double cell = QFontMetricsF(font).height();
        if (cell > 0.0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(desc.nHeight * desc.nHeight / cell))));
    }
    // Measured after the height is final, because stretch is a percentage of the natural width: a
    // wanted width of 6 against an average of 8 gives 75. A width of 0 keeps the natural one.
    if (desc.nWidth > 0) {
        const double avg = QFontMetricsF(font).averageCharWidth();
        if (avg > 0.0)
            font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * desc.nWidth / avg)), 1, 4000));
    }
    return font;
}

} // namespace

CPen::~CPen() {
    // A surface still holding this pen would be left with a dangling pointer. The check exists
    // only in builds with Qt's assertions on.
    Q_ASSERT_X(m_nSelected == 0, "CPen", "released while still selected");
}

CFont::CFont(const FontDesc& desc) : m_desc(desc), m_font(MakeQFont(desc)) {}

CFont::~CFont() {
    Q_ASSERT_X(m_nSelected == 0, "CFont", "released while still selected");
}

// pPainter must not be null, as its font and device are read here. The stock font wraps the
// painter's own QFont unchanged, which lets the destructor restore it exactly.
CDrawSurface::CDrawSurface(QPainter* pPainter)
    : m_pPainter(pPainter), m_stockPen(PenStyle::Solid, 1, RGB(0, 0, 0)),
      m_stockFont(DescribeFont(pPainter->font(), pPainter->device()), pPainter->font()), m_pPen(&m_stockPen),
      m_pFont(&m_stockFont), m_bkColor(RGB(255, 255, 255)) {
    ++m_stockPen.m_nSelected;
    ++m_stockFont.m_nSelected;
    m_pPainter->setRenderHint(QPainter::Antialiasing, false);
    m_pPainter->setBackgroundMode(Qt::TransparentMode);
}

CDrawSurface::~CDrawSurface() {
    // Whatever is selected is touched here, so a caller's pen or font must outlive the surface or
    // be swapped out first. The stock objects are destroyed after this body and assert a count of
    // 0.
    --m_pPen->m_nSelected;
    --m_pFont->m_nSelected;
    // The painter may already have been ended, but the object must still exist.
    if (m_pPainter->isActive()) m_pPainter->setFont(m_stockFont.m_font);
}

// The point (x, y) is the top left of the text cell, while Qt draws from the baseline: with y 100
// and an ascent of 12 the baseline is 112. The cell is filled with the background colour first,
// and the text is black whatever pen is selected.
void CDrawSurface::TextOut(int x, int y, const QString& text) {
    m_pPainter->setFont(m_pFont->m_font);
    const QFontMetricsF fm = m_pPainter->fontMetrics();
    m_pPainter->fillRect(QRectF(x, y, fm.horizontalAdvance(text), fm.height()), ToQColor(m_bkColor));
    m_pPainter->setPen(QPen(Qt::black));
    m_pPainter->drawText(QPointF(x, y + fm.ascent()), text);
}

int CDrawSurface::GetTextWidth(const QString& text) const {
    m_pPainter->setFont(m_pFont->m_font);
    const QFontMetricsF fm = m_pPainter->fontMetrics();
    // Rounded up so that the text fits in the result: 41.2 gives 42.
    return static_cast<int>(std::ceil(fm.horizontalAdvance(text)));
}

void CDrawSurface::MoveTo(int x, int y) {
    m_ptCur = QPoint(x, y);
}

void CDrawSurface::LineTo(int x, int y) {
    // Set again for each line, because TextOut leaves its own pen on the painter and the cap
    // depends on the current mapping.
    ApplyPen();
    const QPoint to(x, y);
    // One device pixel per unit: Qt's one-pixel lines already fill the pixel right of and below a
    // point. Scaled up, a line is a stroke one unit wide, so it is moved onto the middle of its units
    // to cover them as the fills do.
    const QTransform t = m_pPainter->deviceTransform();
    const bool bScaled = std::abs(t.m11()) > 1.5 || std::abs(t.m22()) > 1.5;
    // At scale 4, an unshifted line at y 10 would cover units 9.5 to 10.5; shifted, it covers 10
    // to 11, device rows 40 to 43.
    const QPointF shift = bScaled ? QPointF(0.5, 0.5) : QPointF();
    m_pPainter->drawLine(QPointF(m_ptCur) + shift, QPointF(to) + shift);
    m_ptCur = to;
}

void CDrawSurface::ApplyPen() {
    QPen pen(ToQColor(m_pPen->m_color));
    pen.setWidth(m_pPen->m_nWidth); // 0: one device pixel at any scale
    const QTransform t = m_pPainter->deviceTransform();
    const bool bScaled = std::abs(t.m11()) > 1.5 || std::abs(t.m22()) > 1.5;
    if (m_pPen->m_style == PenStyle::Dotted) {
        pen.setCapStyle(Qt::FlatCap);
        // Dash lengths count in pen widths, so a pen 2 wide draws 2 units and skips 2. Square caps
        // would extend each dash by half a width at both ends and close the gaps.
        pen.setDashPattern({1.0, 1.0});
    } else {
        // Square caps close the joints of a scaled polyline; unscaled, they would add an end pixel.
        pen.setCapStyle(bScaled ? Qt::SquareCap : Qt::FlatCap);
    }
    m_pPainter->setPen(pen);
}

// Null changes nothing and returns null. The result may be the stock pen, which lives only as long
// as the surface. Selecting the current pen again leaves its count unchanged.
CPen* CDrawSurface::SelectPen(CPen* pPen) {
    if (!pPen) return nullptr;
    CPen* pOld = m_pPen;
    --pOld->m_nSelected;
    ++pPen->m_nSelected;
    m_pPen = pPen;
    return pOld;
}

void CDrawSurface::FillSolidRect(int x, int y, int cx, int cy, Rgb color) {
    m_pPainter->fillRect(QRectF(x, y, cx, cy), ToQColor(color));
    // The fill colour stays as the background, so text drawn next blends into the rectangle.
    m_bkColor = color;
}

Rgb CDrawSurface::SetBkColor(Rgb color) {
    const Rgb old = m_bkColor;
    m_bkColor = color;
    return old;
}

MapMode CDrawSurface::SetMapMode(MapMode mode) {
    const MapMode old = m_mapMode;
    m_mapMode = mode;
    ApplyMapping();
    return old;
}

void CDrawSurface::SetWindowOrg(int x, int y) {
    // The setters may come in any order, since each one applies the whole stored mapping again.
    m_ptWindowOrg = QPoint(x, y);
    ApplyMapping();
}

void CDrawSurface::SetWindowExt(int cx, int cy) {
    m_sizeWindowExt = QSize(cx, cy);
    ApplyMapping();
}

void CDrawSurface::SetViewportOrg(int x, int y) {
    m_ptViewportOrg = QPoint(x, y);
    ApplyMapping();
}

void CDrawSurface::SetViewportExt(int cx, int cy) {
    m_sizeViewportExt = QSize(cx, cy);
    ApplyMapping();
}

void CDrawSurface::ApplyMapping() {
    // While an extent is 0, the painter keeps the mapping it had.
    if (m_mapMode == MapMode::Anisotropic) {
        // An extent of 0 has no scale; the mapping waits until both extents are usable.
        if (m_sizeWindowExt.width() == 0 || m_sizeWindowExt.height() == 0 || m_sizeViewportExt.width() == 0 ||
            m_sizeViewportExt.height() == 0)
            return;
        // A point maps to (x - window origin) * viewport extent / window extent + viewport origin.
        // With window origin 0 and extent 100, viewport origin 10 and extent 300, x 20 lands on
        // 70.
        m_pPainter->setWindow(m_ptWindowOrg.x(), m_ptWindowOrg.y(), m_sizeWindowExt.width(),
                              m_sizeWindowExt.height());
        m_pPainter->setViewport(m_ptViewportOrg.x(), m_ptViewportOrg.y(), m_sizeViewportExt.width(),
                                m_sizeViewportExt.height());
        m_pPainter->setViewTransformEnabled(true);
    } else if (m_ptWindowOrg.isNull() && m_ptViewportOrg.isNull()) {
        m_pPainter->setViewTransformEnabled(false);
    } else {
        // One unit per device pixel; only the origins move the picture.
        constexpr int kSpan = 1000;
        // Equal spans give a scale of 1, whatever their size. With window origin 50 and viewport
        // origin 10, x 60 lands on 20. Stored extents are ignored in this branch.
        m_pPainter->setWindow(m_ptWindowOrg.x(), m_ptWindowOrg.y(), kSpan, kSpan);
        m_pPainter->setViewport(m_ptViewportOrg.x(), m_ptViewportOrg.y(), kSpan, kSpan);
        m_pPainter->setViewTransformEnabled(true);
    }
}

// Follows the same rules as SelectPen, but the painter gets the font at once.
CFont* CDrawSurface::SelectFont(CFont* pFont) {
    if (!pFont) return nullptr;
    CFont* pOld = m_pFont;
    --pOld->m_nSelected;
    ++pFont->m_nSelected;
    m_pFont = pFont;
    m_pPainter->setFont(pFont->m_font);
    return pOld;
}

} // namespace fw
