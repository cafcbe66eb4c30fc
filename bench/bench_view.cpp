// The window's own timing of a file: the load, then the drawing of the three panels at start points
// 0 to 100 in steps of 5, as the range dialog's OK redraws them, and with OUT the save to OUT.
// Prints milliseconds.
#include "framework/Surface.h"
#include "ui/Fonts.h"
#include "ui/TamzuView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.wav [OUT.wav]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    CTamzuView view;
    auto t = std::chrono::steady_clock::now();
    if (!view.LoadFile(QString::fromLocal8Bit(argv[1])).ok()) {
        std::fprintf(stderr, "%s: not loaded\n", argv[1]);
        return 1;
    }
    const double dLoad = MsSince(t);
    QImage image(640, 420, QImage::Format_RGB32);
    std::vector<double> draws;
    for (int nPct = 0; nPct <= 100; nPct += 5) {
        view.m_nStartPct = nPct;
        image.fill(Qt::white);
        t = std::chrono::steady_clock::now();
        {
            QPainter painter(&image);
            painter.setFont(JapaneseUiFont());
            fw::CDrawSurface dc(&painter);
            view.OnDraw(&dc);
        }
        draws.push_back(MsSince(t));
    }
    const double dFirst = draws.front();
    std::sort(draws.begin() + 1, draws.end());
    std::printf("%s: %s, load %.1f ms, first drawing %.1f ms, redraw median %.2f ms, slowest %.2f ms\n",
                argv[1], view.HoldsFileOpen() ? "held open" : "held whole", dLoad, dFirst,
                draws[draws.size() / 2], draws.back());
    if (argc == 3) {
        t = std::chrono::steady_clock::now();
        view.WriteWaveTo(QString::fromLocal8Bit(argv[2]));
        std::printf("%s: save %.1f ms\n", argv[2], MsSince(t));
    }
    return 0;
}
