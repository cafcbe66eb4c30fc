/*
 * Painting drives the work here. A paint draws a snapshot of the view's overview job, remembers
 * its revision and, while the job is unfinished, starts a timer whose ticks ask for another paint
 * when the revision has moved on. Presses and drags go the other way: x becomes an input frame
 * that is handed to the view, whose signals schedule the redraw. FrameAt and XOf are the two
 * directions of one linear mapping, and both round down.
 */
#include "ui/Overview.h"

#include "ui/Picture.h"
#include "ui/TamzuView.h"
#include "wave/state/Overview.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kStripHeight = 44;
// A few times a second is enough to watch the exact pass fill in.
constexpr int kPollMs = 100;

const QColor kEnvelope(0, 160, 0);
const QColor kSpanFill(0, 0, 255, 48);
const QColor kSpanEdge(0, 0, 255);
const QColor kPlayCursor(255, 0, 0);

// The vertical offset of v from the middle, full scale nVMax at the half height, held to the strip.
int StripOffset(double v, int nVMax, int nHalf) {
    // Negated because y grows downwards: with nHalf 19 and nVMax 32768, a v of 16384 gives -9.5,
    // truncated to -9.
    const double q = -static_cast<double>(nHalf) * v / nVMax;
    // A zero nVMax makes q infinite or NaN; a NaN has no int value, so such results go to the
    // middle line.
    if (!std::isfinite(q)) return 0;
    return static_cast<int>(std::clamp(q, -static_cast<double>(nHalf), static_cast<double>(nHalf)));
}

} // namespace

COverviewStrip::COverviewStrip(CTamzuView* pView, QWidget* pParent) : QWidget(pParent), m_pView(pView) {
    // The keys stay the view's.
    setFocusPolicy(Qt::NoFocus);
    // Qt does not erase the background under this attribute, so paintEvent must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &COverviewStrip::Poll);
    if (pView) connect(pView, &CTamzuView::Drawn, this, qOverload<>(&QWidget::update));
    if (pView) connect(pView, &CTamzuView::PlayMoved, this, qOverload<>(&QWidget::update));
}

QSize COverviewStrip::sizeHint() const {
    return {kPlotWidth, kStripHeight};
}

QSize COverviewStrip::minimumSizeHint() const {
    return {1, kStripHeight};
}

std::int64_t COverviewStrip::FrameAt(int x) const {
    if (!m_pView || width() <= 0) return 0;
    const std::int64_t nFrames = std::max(m_pView->m_nFrames, 0);
    // A drag can leave the widget, so x is held to it; width() itself is allowed, so that the
    // right edge reaches nFrames.
    const std::int64_t nX = std::clamp(x, 0, width());
    return std::min(nFrames, nX * nFrames / width());
}

int COverviewStrip::XOf(std::int64_t nFrame) const {
    if (!m_pView || m_pView->m_nFrames <= 0) return 0;
    return static_cast<int>(nFrame * width() / m_pView->m_nFrames);
}

void COverviewStrip::Poll() {
    const tamzu::OverviewJob* pJob = m_pView ? m_pView->Overview() : nullptr;
    // Stopping here still leaves the last change to be painted below; paintEvent restarts the
    // timer if it meets an unfinished job.
    if (pJob == nullptr || pJob->Done()) m_poll.stop();
    if (pJob == nullptr || pJob->Revision() != m_nRevision) update();
}

void COverviewStrip::paintEvent(QPaintEvent* pEvent) {
    (void)pEvent;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(0, 0, width(), 0);
    const tamzu::OverviewJob* pJob = m_pView ? m_pView->Overview() : nullptr;
    if (pJob == nullptr) return;
    // Done is asked before the snapshot is taken: a job finishing in between costs one spare tick,
    // where the reverse order could leave a partial envelope with no timer running.
    if (!pJob->Done() && !m_poll.isActive()) m_poll.start();
    const tamzu::OverviewColumns shown = pJob->Snapshot();
    m_nRevision = shown.nRevision;

    // Each pixel column draws the columns of the overview that fall in it.
    const int nMid = height() / 2;
    // At height 44 this is 19. It must not go negative, since std::clamp in StripOffset needs its
    // bounds in order.
    const int nHalf = std::max(1, nMid - 3);
    const auto nColumns = static_cast<std::int64_t>(shown.columns.size());
    painter.setPen(kEnvelope);
    for (int x = 0; x < width() && nColumns > 0; ++x) {
        const std::int64_t c0 = x * nColumns / width();
        // At least one column per pixel: 1000 columns on 640 pixels give pixel 1 columns 1 and 2,
        // while 320 columns give pixels 0 and 1 both column 0.
        const std::int64_t c1 = std::max(c0 + 1, (x + 1) * nColumns / width());
        double dLo = 0.0, dHi = 0.0;
        bool bAny = false;
        for (std::int64_t c = c0; c < c1 && c < nColumns; ++c) {
            const tamzu::SampleRange& r = shown.columns[static_cast<std::size_t>(c)];
            if (std::isnan(r.dLo)) continue;
            dLo = bAny ? std::min(dLo, r.dLo) : r.dLo;
            dHi = bAny ? std::max(dHi, r.dHi) : r.dHi;
            bAny = true;
        }
        if (!bAny) continue;
        const int yHi = StripOffset(dHi, m_pView->m_nVMax, nHalf);
        const int yLo = StripOffset(dLo, m_pView->m_nVMax, nHalf);
        painter.drawLine(x, nMid + std::min(yHi, yLo), x, nMid + std::max(yHi, yLo));
    }

    // The span the panels show, at least a few pixels wide however long the wave.
    const std::int64_t nFrom = m_pView->ShownFrom(0);
    const int x0 = XOf(nFrom);
    const int x1 = std::max(x0 + 3, XOf(nFrom + m_pView->SpanFrames()));
    const QRect span(x0, 1, x1 - x0, height() - 1);
    painter.fillRect(span, kSpanFill);
    painter.setPen(kSpanEdge);
    // A one-pixel pen draws drawRect's right and bottom edges one pixel outside the rectangle,
    // hence the reduction.
    painter.drawRect(span.adjusted(0, 0, -1, -1));

    if (m_pView->IsPlaying()) {
        const int xHeard = XOf(m_pView->PlayFrame());
        painter.setPen(kPlayCursor);
        painter.drawLine(xHeard, 1, xHeard, height() - 1);
    }
}

void COverviewStrip::MoveTo(int x) {
    if (!m_pView || m_pView->m_bLoaded != 1) return;
    m_pView->GoToFrame(FrameAt(x));
}

void COverviewStrip::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(pEvent);
    MoveTo(pEvent->position().toPoint().x());
}

void COverviewStrip::mouseMoveEvent(QMouseEvent* pEvent) {
    // In a move event button() is always NoButton, so the held buttons are tested.
    if (!(pEvent->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(pEvent);
    MoveTo(pEvent->position().toPoint().x());
}
