// The window's own timing of a file: the load, then the drawing of the three panels at start points
// 0 to 100 in steps of 5, as the range dialog's OK redraws them; the overview strip's first drawing
// and its exact pass; at every zoom the redraw after a key step (Right), a wheel notch and a zoom
// step, each through the view's own event handlers, with the waveform panels and then with the
// spectrum panels; the peak resident memory; and with OUT the save to OUT. Prints milliseconds.
#include "framework/Resource.h"
#include "framework/Surface.h"
#include "res/Resources.h"
#include "ui/Fonts.h"
#include "ui/Overview.h"
#include "ui/Panels.h"
#include "ui/TamzuView.h"
#include "wave/state/Overview.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void Draw(CTamzuView& view, QImage& image) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(JapaneseUiFont());
    fw::CDrawSurface dc(&painter);
    view.OnDraw(&dc);
}

// The time of an input event sent to the view and the drawing it asks for.
double Timed(CTamzuView& view, QImage& image, QEvent& e) {
    const Clock::time_point t = Clock::now();
    QCoreApplication::sendEvent(&view, &e);
    Draw(view, image);
    return MsSince(t);
}

double KeyStep(CTamzuView& view, QImage& image, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    return Timed(view, image, e);
}

double WheelNotch(CTamzuView& view, QImage& image, int nDelta) {
    QWheelEvent e(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, nDelta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    return Timed(view, image, e);
}

struct Spread {
    double dMedian, dSlowest;
};
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The design's redraws: the range dialog's start points 0 to 100 in steps of 5.
void DesignRedraws(CTamzuView& view, QImage& image, const char* pszName, double dLoad) {
    std::vector<double> draws;
    for (int nPct = 0; nPct <= 100; nPct += 5) {
        view.m_nStartPct = nPct;
        const Clock::time_point t = Clock::now();
        Draw(view, image);
        draws.push_back(MsSince(t));
    }
    const double dFirst = draws.front();
    std::sort(draws.begin() + 1, draws.end());
    std::printf("%s: %s, load %.1f ms, first drawing %.1f ms, redraw median %.2f ms, slowest %.2f ms\n",
                pszName, view.HoldsFileOpen() ? "held open" : "held whole", dLoad, dFirst,
                draws[draws.size() / 2], draws.back());
}

// The overview's first drawing: its sampling, drawn by the strip. Its exact pass runs on.
double OverviewFirstDrawing(CTamzuView& view) {
    COverviewStrip strip(&view);
    strip.resize(1000, strip.sizeHint().height());
    QImage stripImage(strip.size(), QImage::Format_RGB32);
    const Clock::time_point t = Clock::now();
    const tamzu::OverviewJob* pJob = view.Overview();
    while (!pJob->Snapshot().bSampled && !pJob->Done())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    strip.render(&stripImage);
    return MsSince(t);
}

// At every zoom, from the middle of the file: key steps, wheel notches, the zoom steps out to it and
// back in.
void ZoomRedraws(CTamzuView& view, QImage& image, const char* pszName) {
    view.GoToFrame(view.m_nFrames / 2);
    std::vector<double> keys, wheels, zoomsOut, zoomsIn;
    for (int nZoom = 0; nZoom <= kMaxZoom; ++nZoom) {
        if (nZoom > 0) zoomsOut.push_back(KeyStep(view, image, Qt::Key_Minus));
        std::vector<double> k, w;
        for (int i = 0; i < 5; ++i) {
            k.push_back(KeyStep(view, image, i % 2 ? Qt::Key_Left : Qt::Key_Right));
            w.push_back(WheelNotch(view, image, i % 2 ? 120 : -120));
        }
        const Spread sk = SpreadOf(k), sw = SpreadOf(w);
        std::printf("%s: zoom %2d (%lld frames): key step %.2f / %.2f ms, wheel notch %.2f / %.2f ms",
                    pszName, view.Zoom(), static_cast<long long>(view.SpanFrames()), sk.dMedian, sk.dSlowest,
                    sw.dMedian, sw.dSlowest);
        if (nZoom > 0) std::printf(", zoom step out %.2f ms", zoomsOut.back());
        std::printf("\n");
        keys.insert(keys.end(), k.begin(), k.end());
        wheels.insert(wheels.end(), w.begin(), w.end());
    }
    for (int nZoom = kMaxZoom; nZoom > 0; --nZoom)
        zoomsIn.push_back(KeyStep(view, image, Qt::Key_Plus));
    const Spread sk = SpreadOf(keys), sw = SpreadOf(wheels), so = SpreadOf(zoomsOut), si = SpreadOf(zoomsIn);
    std::printf(
        "%s: every zoom: key step median %.2f ms, slowest %.2f ms; wheel notch median %.2f ms, slowest "
        "%.2f ms; zoom step out median %.2f ms, slowest %.2f ms, in median %.2f ms, slowest %.2f ms\n",
        pszName, sk.dMedian, sk.dSlowest, sw.dMedian, sw.dSlowest, so.dMedian, so.dSlowest, si.dMedian,
        si.dSlowest);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.wav [OUT.wav]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The view's words, the panels' titles and the save's notes, from the program's own table.
    fw::SetResources(&res::AppResources());
    CTamzuView view;
    auto t = Clock::now();
    if (!view.LoadFile(QString::fromLocal8Bit(argv[1])).ok()) {
        std::fprintf(stderr, "%s: not loaded\n", argv[1]);
        return 1;
    }
    const double dLoad = MsSince(t);
    const double dLoadedMiB = PeakMiB();
    QImage image(640, 420, QImage::Format_RGB32);
    DesignRedraws(view, image, argv[1], dLoad);
    t = Clock::now();
    const double dOverview = OverviewFirstDrawing(view);
    // The exact pass runs beside the redraws, as it does in the window.
    ZoomRedraws(view, image, argv[1]);
    while (!view.Overview()->Done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("%s: overview first drawing %.1f ms, exact after %.0f ms\n", argv[1], dOverview, MsSince(t));
    // The same steps with the spectrum panels shown, once the overview's pass has ended.
    view.SetSpectrum(true);
    const std::string spectrumName = std::string(argv[1]) + " spectrum";
    ZoomRedraws(view, image, spectrumName.c_str());
    view.SetSpectrum(false);
    std::printf("%s: peak resident %.1f MiB (%.1f MiB after the load)\n", argv[1], PeakMiB(), dLoadedMiB);
    if (argc == 3) {
        t = Clock::now();
        view.WriteWaveTo(QString::fromLocal8Bit(argv[2]));
        std::printf("%s: save %.1f ms\n", argv[2], MsSince(t));
    }
    return 0;
}
