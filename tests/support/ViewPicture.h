// The view's picture as the screen shows it, drawn into an image of the design's client size.
#pragma once

#include "framework/Surface.h"
#include "ui/Fonts.h"
#include "ui/TamzuView.h"

#include <QImage>
#include <QPainter>

namespace tamzu::test {

inline QImage ViewScreen(CTamzuView& view) {
    QImage im(640, 420, QImage::Format_RGB32);
    im.fill(Qt::white);
    QPainter painter(&im);
    painter.setFont(JapaneseUiFont());
    fw::CDrawSurface dc(&painter);
    view.OnDraw(&dc);
    return im;
}

} // namespace tamzu::test
