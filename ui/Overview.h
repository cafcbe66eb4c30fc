// The overview strip below the panels: the shown channel's envelope over the whole wave, with the
// span the panels show marked on it and a cursor where playback is heard. A click or a drag puts the
// start point where the pointer is. A widget of the frame beside the view, so that the picture, its
// print and --plot stay as they are.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class CTamzuView;

class COverviewStrip : public QWidget {
    Q_OBJECT

public:
    // The strip of pView's wave; it follows the view's drawings.
    explicit COverviewStrip(CTamzuView* pView, QWidget* pParent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The input frame under the strip's x: its pixel columns divide the wave evenly.
    std::int64_t FrameAt(int x) const;
    // The strip's x of input frame nFrame.
    int XOf(std::int64_t nFrame) const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;

private:
    void MoveTo(int x);
    // Repaints while the overview is still being computed, and stops once it is whole.
    void Poll();

    QPointer<CTamzuView> m_pView;
    QTimer m_poll;
    unsigned m_nRevision = 0; // of the overview last drawn
};
