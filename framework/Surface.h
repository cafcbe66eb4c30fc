// The drawing surface: a window, an image, a printer page or the print preview, drawn in logical
// units through a QPainter. Text is placed by its top-left corner on an opaque background, lines run
// from a current position, and drawing is aliased so that pixels land where the arithmetic puts them.
#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

class QPainter;

namespace fw {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

constexpr Rgb RGB(int r, int g, int b) {
    return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// Pen styles by their numbers: 0 solid, 2 dotted.
enum class PenStyle : int { Solid = 0, Dotted = 2 };

// A pen lives with its creator; it must be selected out of every surface before it is released.
class CPen {
public:
    CPen(PenStyle style, int nWidth, Rgb color) : m_style(style), m_nWidth(nWidth), m_color(color) {}
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;
    ~CPen();

    PenStyle Style() const { return m_style; }
    int Width() const { return m_nWidth; }
    Rgb Color() const { return m_color; }
    bool IsSelected() const { return m_nSelected > 0; }

private:
    friend class CDrawSurface;
    PenStyle m_style;
    int m_nWidth;
    Rgb m_color;
    int m_nSelected = 0;
};

// A font's description, in the surface's logical units.
struct FontDesc {
    QStringList families; // in order of preference
    int nHeight = 0;      // cell height (ascent + descent)
    int nWidth = 0;       // average character width; 0 keeps the face's own proportions
    int nWeight = 400;    // 400 normal, 700 bold
    bool bItalic = false;
    bool bUnderline = false;
    bool bStrikeOut = false;
};

// A font made from a description; like a pen, selected out before it is released.
class CFont {
public:
    explicit CFont(const FontDesc& desc);
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
    ~CFont();

    const FontDesc& GetDesc() const { return m_desc; }
    // The Qt font that draws this description (height and width in logical units).
    const QFont& GetQFont() const { return m_font; }
    bool IsSelected() const { return m_nSelected > 0; }

private:
    friend class CDrawSurface;
    CFont(const FontDesc& desc, const QFont& font) : m_desc(desc), m_font(font) {}
    FontDesc m_desc;
    QFont m_font;
    int m_nSelected = 0;
};

// Mapping modes by their numbers: 1 one logical unit per device pixel, 8 independent scales on the
// two axes from the window and viewport extents.
enum class MapMode : int { Text = 1, Anisotropic = 8 };

class CDrawSurface {
public:
    // Draws on pPainter, which must stay active for the surface's life. The surface starts with a
    // black solid pen, the painter's font, a white background and one unit per device pixel.
    explicit CDrawSurface(QPainter* pPainter);
    CDrawSurface(const CDrawSurface&) = delete;
    CDrawSurface& operator=(const CDrawSurface&) = delete;
    ~CDrawSurface();

    QPainter* Painter() const { return m_pPainter; }

    // Draws text with its top-left corner at (x, y), its background filled in the background colour.
    void TextOut(int x, int y, const QString& text);
    // The width that TextOut gives text in the current font, in logical units, rounded up.
    int GetTextWidth(const QString& text) const;
    void MoveTo(int x, int y);
    // A line from the current position to (x, y) with the selected pen, excluding its end point;
    // the current position becomes (x, y).
    void LineTo(int x, int y);
    QPoint GetCurrentPosition() const { return m_ptCur; }

    // Selects pPen and returns the pen it replaces (the surface's own pen at first).
    CPen* SelectPen(CPen* pPen);
    CPen* GetCurrentPen() const { return m_pPen; }

    // Fills exactly cx by cy units from (x, y); the fill colour becomes the background colour.
    void FillSolidRect(int x, int y, int cx, int cy, Rgb color);
    // Sets the colour behind text drawn later and returns the one it replaces.
    Rgb SetBkColor(Rgb color);
    Rgb GetBkColor() const { return m_bkColor; }

    MapMode SetMapMode(MapMode mode);
    MapMode GetMapMode() const { return m_mapMode; }
    void SetWindowOrg(int x, int y);
    void SetWindowExt(int cx, int cy);
    void SetViewportOrg(int x, int y);
    void SetViewportExt(int cx, int cy);

    // The selected font (the surface's own font at first) and its description.
    CFont* GetCurrentFont() const { return m_pFont; }
    CFont* SelectFont(CFont* pFont);

private:
    void ApplyMapping();
    void ApplyPen();

    QPainter* m_pPainter;
    CPen m_stockPen;
    CFont m_stockFont;
    CPen* m_pPen;
    CFont* m_pFont;
    Rgb m_bkColor;
    QPoint m_ptCur;
    MapMode m_mapMode = MapMode::Text;
    QPoint m_ptWindowOrg;
    QSize m_sizeWindowExt{1, 1};
    QPoint m_ptViewportOrg;
    QSize m_sizeViewportExt{1, 1};
};

} // namespace fw
