// What a view asks of the frame that holds it: the status line, the caption and message boxes. The
// frame hands itself to the view it makes (CView::GetFrame); a view alone, drawn into a picture
// without a window, has no frame to ask.
#pragma once

#include <QString>

namespace fw {

class IFrameServices {
public:
    // Pane 0 of the status bar; nothing, and an empty text, without one.
    virtual void SetMessageText(const QString& text) = 0;
    virtual QString MessageText() const = 0;
    virtual bool HasStatusLine() const = 0;
    // The status-bar pane of indicator nID (see StatusBar.h); nothing, and an empty text, without one.
    virtual void SetIndicatorText(unsigned nID, const QString& text) = 0;
    virtual QString IndicatorText(unsigned nID) const = 0;
    // "NAME - title" in the caption, NAME what the active view shows.
    virtual void OnUpdateFrameTitle() = 0;
    // A warning over the frame, under the application's title, shown until it is closed. Nothing
    // escapes it: with no memory left to show it, nothing is shown.
    virtual void ShowMessage(const QString& text) = 0;
    // The same with text nStringId of the string table.
    virtual void ShowStringMessage(unsigned nStringId) = 0;

protected:
    ~IFrameServices() = default;
};

} // namespace fw
