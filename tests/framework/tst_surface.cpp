// The drawing surface on an image: where text, lines and fills land, pens and fonts in and out,
// and the anisotropic mapping.
#include "framework/Surface.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Draws on an image in memory and reads the pixels back, to check where fills, lines and text
// land. Canvas holds the image, the painter on it and the surface on the painter, and Done ends
// the last two before the image is read. BoxOf then finds the extent of a drawing by its colour.
// The surface keeps its pen, font, background colour, position and mapping between calls, so the
// order of calls within a test matters.
constexpr QRgb kWhite = 0xffffffff;

// The members are declared in the order they depend on each other. Destruction runs backwards, so
// the surface goes before its painter and the painter before its image.
struct Canvas {
    // The image has nScale pixels per unit each way: Canvas(60, 30, 4) is 240 by 120 pixels but is
    // still drawn on as 60 by 30.
    explicit Canvas(int w = 200, int h = 100, int nScale = 1)
        : image(w * nScale, h * nScale, QImage::Format_RGB32) {
        // Has to be set before the painter starts, since the painter takes its scale from the
        // device at that moment.
        image.setDevicePixelRatio(nScale);
        image.fill(Qt::white);
        painter.emplace(&image);
        dc.emplace(&*painter);
    }
    // Ends the surface first, because it draws through the painter. Nothing can be drawn or
    // selected afterwards, and the reference returned is good only as long as the canvas lives.
    const QImage& Done() {
        dc.reset();
        painter.reset();
        return image;
    }
    QImage image;
    std::optional<QPainter> painter;
    std::optional<fw::CDrawSurface> dc;
};

QRgb Px(fw::Rgb c) {
    return qRgb(c.r, c.g, c.b);
}

// The bounding box of the pixels of one colour.
QRect BoxOf(const QImage& im, QRgb c) {
    // Starts as a null rectangle, which is also the result when no pixel matches. The match is
    // exact, so blended edge pixels do not count, and positions are image pixels even on a scaled
    // canvas. Matches at (10, 20) and (12, 22) give QRect(10, 20, 3, 3).
    QRect box;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (im.pixel(x, y) == c) box |= QRect(x, y, 1, 1);
    return box;
}

// RGB takes red, green and blue in that order, however the platform packs them: a colour with three
// different parts lands on the pixel as given, by a fill and by a pen.
TEST(Surface, ColoursLandAsTheirRedGreenAndBlue) {
    Canvas c;
    const fw::Rgb colour = fw::RGB(0x12, 0x34, 0x56);
    c.dc->FillSolidRect(0, 0, 2, 2, colour);
    fw::CPen pen(fw::PenStyle::Solid, 1, fw::RGB(0xC0, 0x80, 0x20));
    fw::CPen* pOld = c.dc->SelectPen(&pen);
    c.dc->MoveTo(10, 5);
    c.dc->LineTo(20, 5);
    c.dc->SelectPen(pOld);
    const QImage& im = c.Done();
    EXPECT_EQ(im.pixel(1, 1), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(im.pixel(15, 5), qRgb(0xC0, 0x80, 0x20));
}

TEST(Surface, FillCoversExactlyWidthByHeightAndSetsTheBackground) {
    Canvas c;
    const fw::Rgb blue = fw::RGB(0, 0, 255);
    EXPECT_EQ(c.dc->GetBkColor(), fw::RGB(255, 255, 255));
    c.dc->FillSolidRect(10, 20, 3, 3, blue);
    EXPECT_EQ(c.dc->GetBkColor(), blue);
    EXPECT_EQ(BoxOf(c.Done(), Px(blue)), QRect(10, 20, 3, 3));
}

TEST(Surface, TextSitsByItsTopLeftCornerOnTheBackgroundColour) {
    Canvas c;
    const fw::Rgb red = fw::RGB(255, 0, 0);
    EXPECT_EQ(c.dc->SetBkColor(red), fw::RGB(255, 255, 255));
    c.dc->TextOut(30, 40, QStringLiteral("Wave 0"));
    const QImage& im = c.Done();
    const QRect bk = BoxOf(im, Px(red));
    EXPECT_EQ(bk.topLeft(), QPoint(30, 40));
    // The limits are loose because the test sets no font, so the exact size depends on the system.
    EXPECT_GT(bk.width(), 20);
    EXPECT_GT(bk.height(), 8);
    // The glyphs are drawn in black inside the filled box.
    int nDark = 0;
    // Pure red has a qGray of 87, so a limit of 60 counts glyph pixels and not the background.
    for (int y = bk.top(); y <= bk.bottom(); ++y)
        for (int x = bk.left(); x <= bk.right(); ++x)
            if (qGray(im.pixel(x, y)) < 60) ++nDark;
    EXPECT_GT(nDark, 10);
}

TEST(Surface, TextAfterAFillTakesTheFillColourBehindIt) {
    Canvas c;
    const fw::Rgb blue = fw::RGB(0, 0, 255);
    // This one pixel lies far from the text and serves only to set the background colour, so blue
    // at (50, 50) can come only from TextOut.
    c.dc->FillSolidRect(0, 0, 1, 1, blue);
    c.dc->TextOut(50, 50, QStringLiteral("0"));
    EXPECT_EQ(c.Done().pixel(50, 50), Px(blue));
}

TEST(Surface, LinesRunFromTheCurrentPositionAndMoveIt) {
    Canvas c;
    const fw::Rgb green = fw::RGB(0, 255, 0);
    fw::CPen pen(fw::PenStyle::Solid, 1, green);
    c.dc->SelectPen(&pen);
    c.dc->MoveTo(10, 30);
    c.dc->LineTo(60, 30);
    // The end of one line is the start of the next, so the second LineTo needs no MoveTo.
    EXPECT_EQ(c.dc->GetCurrentPosition(), QPoint(60, 30));
    c.dc->LineTo(60, 80);
    EXPECT_EQ(c.dc->SelectPen(nullptr), nullptr); // selects nothing
    EXPECT_EQ(c.dc->GetCurrentPen(), &pen);
    const QImage& im = c.Done();
    // Stops short of x = 60, because a line leaves out its end point. The corner pixel belongs to
    // the second line, whose loop starts at y = 30.
    for (int x = 10; x < 60; ++x)
        EXPECT_EQ(im.pixel(x, 30), Px(green)) << x;
    for (int y = 30; y < 80; ++y)
        EXPECT_EQ(im.pixel(60, y), Px(green)) << y;
    // White neighbours before the start and on both sides show that the line is one pixel wide and
    // not smoothed.
    EXPECT_EQ(im.pixel(9, 30), kWhite);
    EXPECT_EQ(im.pixel(10, 29), kWhite);
    EXPECT_EQ(im.pixel(10, 31), kWhite);
    EXPECT_EQ(im.pixel(61, 50), kWhite);
}

TEST(Surface, DottedPenLeavesGapsOnItsLine) {
    Canvas c;
    const fw::Rgb green = fw::RGB(0, 255, 0);
    fw::CPen pen(fw::PenStyle::Dotted, 1, green);
    fw::CPen* pOld = c.dc->SelectPen(&pen);
    c.dc->MoveTo(0, 10);
    c.dc->LineTo(100, 10);
    c.dc->MoveTo(150, 0);
    c.dc->LineTo(150, 80);
    c.dc->SelectPen(pOld);
    const QImage& im = c.Done();
    int nOn = 0;
    for (int x = 0; x < 100; ++x)
        nOn += im.pixel(x, 10) == Px(green);
    // The share drawn is checked, not the exact pattern: 30 to 70 of 100 pixels here, and the same
    // 30 to 70 percent of 80 below, which is 24 to 56.
    EXPECT_GE(nOn, 30);
    EXPECT_LE(nOn, 70);
    int nOnV = 0;
    for (int y = 0; y < 80; ++y)
        nOnV += im.pixel(150, y) == Px(green);
    EXPECT_GE(nOnV, 24);
    EXPECT_LE(nOnV, 56);
    // The box spans both lines: its left edge comes from the horizontal one and its top from the
    // vertical one, so each must begin with a drawn pixel and not with a gap.
    const QRect box = BoxOf(im, Px(green));
    EXPECT_EQ(box.topLeft(), QPoint(0, 0));
    EXPECT_EQ(box.right(), 150);
    EXPECT_GE(box.bottom(), 78); // the end point itself is not part of the line
    EXPECT_LE(box.bottom(), 79);
}

TEST(Surface, SelectingAPenGivesBackTheOneItReplaces) {
    Canvas c;
    fw::CPen* pStock = c.dc->GetCurrentPen();
    ASSERT_NE(pStock, nullptr);
    EXPECT_EQ(pStock->Style(), fw::PenStyle::Solid);
    EXPECT_EQ(pStock->Color(), fw::RGB(0, 0, 0));
    {
        fw::CPen a(fw::PenStyle::Dotted, 1, fw::RGB(0, 255, 0));
        fw::CPen b(fw::PenStyle::Solid, 1, fw::RGB(0, 255, 0));
        EXPECT_EQ(c.dc->SelectPen(&a), pStock);
        EXPECT_TRUE(a.IsSelected());
        EXPECT_EQ(c.dc->SelectPen(&b), &a);
        EXPECT_FALSE(a.IsSelected());
        // Both pens end with this block while the surface lives on, so the stock pen has to be
        // selected again before then.
        EXPECT_EQ(c.dc->SelectPen(pStock), &b);
        EXPECT_FALSE(b.IsSelected());
    }
    EXPECT_EQ(c.dc->GetCurrentPen(), pStock);
}

TEST(Surface, AnisotropicMappingScalesEachAxisByItsExtents) {
    Canvas c(700, 500);
    const fw::Rgb blue = fw::RGB(0, 0, 255);
    EXPECT_EQ(c.dc->SetMapMode(fw::MapMode::Anisotropic), fw::MapMode::Text);
    c.dc->SetWindowOrg(0, 0);
    c.dc->SetWindowExt(100, 50);
    c.dc->SetViewportOrg(0, 0);
    c.dc->SetViewportExt(550, 350);
    // The scales are 550 / 100 = 5.5 and 350 / 50 = 7, so x 10 lands on 55 and y 20 on 140, and 2
    // by 3 units become 11 by 21 pixels.
    c.dc->FillSolidRect(10, 20, 2, 3, blue); // 5.5 across, 7 down
    // Back in Text mode the extents no longer count, so the red fill lands unscaled at (1, 1).
    c.dc->SetMapMode(fw::MapMode::Text);
    c.dc->FillSolidRect(1, 1, 2, 2, fw::RGB(255, 0, 0));
    const QImage& im = c.Done();
    EXPECT_EQ(BoxOf(im, Px(blue)), QRect(55, 140, 11, 21));
    EXPECT_EQ(BoxOf(im, qRgb(255, 0, 0)), QRect(1, 1, 2, 2));
}

TEST(Surface, ScaledLinesCoverTheSameUnitsAsFills) {
    // Four device pixels per unit: a line at y 10 covers the unit from 10 to 11, as a fill of that
    // unit would, so that a marker centred on a point is centred on the line through it.
    Canvas c(60, 30, 4);
    const fw::Rgb green = fw::RGB(0, 255, 0);
    fw::CPen pen(fw::PenStyle::Solid, 1, green);
    fw::CPen* pOld = c.dc->SelectPen(&pen);
    c.dc->MoveTo(5, 10);
    c.dc->LineTo(40, 10);
    c.dc->MoveTo(50, 5);
    c.dc->LineTo(50, 25);
    c.dc->SelectPen(pOld);
    const QImage& im = c.Done();
    const QRect box = BoxOf(im, Px(green));
    // The top edge comes from the vertical line, which starts at y 5, and the left edge from the
    // horizontal one, which starts at x 5. Both are 5 * 4 = 20 pixels.
    EXPECT_EQ(box.top(), 20);
    EXPECT_EQ(box.left(), 20);
    // Unit 10 is pixels 40 to 43. A line centred on the coordinate 40 would cover 38 to 41 and
    // fail at 42. Column 100 is unit 25, well inside the line.
    for (int y = 40; y < 44; ++y)
        EXPECT_EQ(im.pixel(100, y), Px(green)) << y;
    EXPECT_EQ(im.pixel(100, 39), kWhite);
    EXPECT_EQ(im.pixel(100, 44), kWhite);
    for (int x = 200; x < 204; ++x)
        EXPECT_EQ(im.pixel(x, 60), Px(green)) << x;
    EXPECT_EQ(im.pixel(199, 60), kWhite);
    EXPECT_EQ(im.pixel(204, 60), kWhite);
}

TEST(Surface, AFontMadeFromTheCurrentDescriptionTakesItsHeightAndWidth) {
    Canvas c(400, 120);
    QFont base(QStringLiteral("IPAPGothic"));
    base.setPointSize(9);
    c.painter->setFont(base);
    // The canvas's own surface was made before the font was set. This second one, on the same
    // painter, starts with that font as its stock font.
    fw::CDrawSurface dc(&*c.painter);
    fw::CFont* pStock = dc.GetCurrentFont();
    fw::FontDesc desc = pStock->GetDesc();
    EXPECT_EQ(desc.families.value(0), QStringLiteral("IPAPGothic"));
    EXPECT_GT(desc.nHeight, 0);
    // Draws the same digits in a font of the given height and width and measures them by their
    // background, so each call needs a colour of its own. The font is local, so the old one is
    // selected again before the lambda returns.
    const auto textBox = [&](int nHeight, int nWidth, int y, fw::Rgb bk) {
        fw::FontDesc d = desc;
        d.nHeight = nHeight;
        d.nWidth = nWidth;
        fw::CFont font(d);
        EXPECT_EQ(font.GetDesc().nHeight, nHeight);
        fw::CFont* pOld = dc.SelectFont(&font);
        EXPECT_TRUE(font.IsSelected());
        dc.SetBkColor(bk);
        dc.TextOut(10, y, QStringLiteral("0123456789"));
        EXPECT_EQ(dc.SelectFont(pOld), &font);
        EXPECT_FALSE(font.IsSelected());
        // Reads the image directly and not through Done, because the painter is still needed for
        // the next call.
        return BoxOf(c.image, qRgb(bk.r, bk.g, bk.b));
    };
    // Rows 10, 50 and 90 leave 40 pixels for a height of 24, so no box paints over another.
    const QRect wide = textBox(24, 12, 10, fw::RGB(255, 0, 0));
    const QRect narrow = textBox(24, 6, 50, fw::RGB(0, 0, 255));
    const QRect stock = textBox(0, 0, 90, fw::RGB(255, 255, 0)); // 0: the face's own size
    EXPECT_EQ(dc.GetCurrentFont(), pStock);
    EXPECT_NEAR(wide.height(), 24, 1);
    EXPECT_NEAR(narrow.height(), 24, 1);
    // Height is equal and the width asked for halves from 12 to 6, so the ratio should be near
    // 0.5. The margin allows for rounding in the font.
    EXPECT_NEAR(static_cast<double>(narrow.width()) / wide.width(), 0.5, 0.08);
    EXPECT_LT(stock.height(), wide.height());
}

} // namespace
