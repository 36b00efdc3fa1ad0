#pragma once

// How large the host's first window may be on the screen it opens on, and
// how it follows that screen's work area until the user places it.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace corvane {

// The client size for a window whose frame's top-left corner goes to
// `origin`: `wanted` where the frame (the client with `frame` around it) fits
// in `workArea`, else as much of it as fits there; never below 1 x 1. All in
// logical pixels of a screen scaled by `scale`. A frame placed above or left
// of the work area is taken to land on its edge, where window managers put it.
QSize fitClientSize(QSize wanted, QPoint origin, const QRect &workArea, const QMargins &frame, double scale);

// The frame taken for granted until the window manager has put the real one
// around the shown window, in logical pixels: a title bar as tall as window
// managers draw them, at up to twice their size on scaled screens, and thin
// borders. Too much only leaves the first frame a little short until the
// real frame is known; too little makes a window manager push it up.
inline constexpr QMargins kAssumedFrame{4, 32, 4, 4};

// Where the window goes: its frame's top-left corner and its client size.
struct WindowFit {
    QPoint corner;
    QSize client;

    friend bool operator==(const WindowFit &, const WindowFit &) = default;
};

// The host's window fitted to its screen's work area: first before the
// frame is known, again once it is, and again each time the work area
// changes while the window is where the last fit put it. A window the user
// (or a placement put back) moved or sized is left where it is from then on.
class WindowFitter {
public:
    // The window wants `wanted` with its frame's corner at `origin`.
    WindowFitter(QSize wanted, QPoint origin) : m_wanted(wanted), m_origin(origin) {}

    // The fit before the window is shown, with kAssumedFrame for its frame.
    WindowFit first(const QRect &workArea, double scale);
    // The window manager has framed the window, which is at `now`: the fit
    // for its real frame, or none when the window stays as it is. A window
    // put elsewhere meanwhile with the fitted size is only made smaller
    // where its frame would reach past the work area.
    std::optional<WindowFit> framed(const WindowFit &now, const QRect &workArea, const QMargins &frame, double scale);
    // The work area changed while the window is at `now`: the fit for the
    // new work area, or none when the window stays as it is.
    std::optional<WindowFit> workAreaChanged(const WindowFit &now, const QRect &workArea, const QMargins &frame,
                                             double scale);
    // The window stopped following the work area.
    void stop() { m_following = false; }
    bool following() const { return m_following; }

private:
    // Where the window goes in the work area, as large as fits.
    WindowFit fitIn(const QRect &workArea, const QMargins &frame, double scale) const;
    std::optional<WindowFit> refit(const QRect &workArea, const QMargins &frame, double scale);

    QSize m_wanted;
    QPoint m_origin;
    WindowFit m_last;
    bool m_following = true;
};

} // namespace corvane
