// The first window's size rule on the screens, scales and work areas it
// meets, checked in device pixels the way the window manager places it:
// Qt hands the rule logical pixels rounded from the device's.
#include "window_fit.h"

#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;

namespace {

QRect toLogical(const QRect &rect, double scale)
{
    return QRect(qRound(rect.x() / scale), qRound(rect.y() / scale), qRound(rect.width() / scale),
                 qRound(rect.height() / scale));
}

QMargins toLogical(const QMargins &margins, double scale)
{
    return QMargins(qRound(margins.left() / scale), qRound(margins.top() / scale), qRound(margins.right() / scale),
                    qRound(margins.bottom() / scale));
}

// The frame the window manager draws around `fit`, in device pixels.
QRect framedOnScreen(const WindowFit &fit, const QMargins &deviceFrame, double scale)
{
    const QPoint corner(qRound(fit.corner.x() * scale), qRound(fit.corner.y() * scale));
    const QSize client(qRound(fit.client.width() * scale), qRound(fit.client.height() * scale));
    return QRect(corner, client.grownBy(deviceFrame));
}

// Where the window manager puts a frame placed at `origin`: there, or on the
// work area's edge when `origin` is above or left of it. Device pixels.
QPoint cornerOnScreen(QPoint origin, const QRect &workArea, double scale)
{
    return QPoint(std::max(qRound(origin.x() * scale), workArea.left()),
                  std::max(qRound(origin.y() * scale), workArea.top()));
}

std::string describe(const QRect &rect)
{
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

TEST(WindowFit, TheScaledFrameStaysInTheWorkAreaAndKeepsTheRunnersSizeWhereItFits)
{
    const QSize runner(560, 820);
    const QPoint origin(10, 10);
    const struct {
        const char *screen;
        double scale;
        QRect workArea; // device pixels
        QMargins frame; // device pixels: openbox's title bar and border, thicker, none
        bool fits;
    } cases[] = {
        {"1920x1080 under a panel", 1.0, {0, 0, 1920, 1050}, {1, 24, 1, 1}, true},
        {"1920x1200 under a panel", 1.5, {0, 0, 1920, 1169}, {1, 24, 1, 1}, false},
        {"1920x1200 without a frame", 1.5, {0, 0, 1920, 1169}, {}, false},
        {"1920x1200 with a thick frame", 1.5, {0, 0, 1920, 1170}, {4, 27, 4, 4}, false},
        {"2560x1440 at 150 %", 1.5, {0, 0, 2560, 1410}, {1, 24, 1, 1}, true},
        {"1920x1080 at 125 %", 1.25, {0, 0, 1920, 1049}, {1, 23, 1, 1}, false},
        {"2560x1440 at 125 %", 1.25, {0, 0, 2560, 1409}, {1, 23, 1, 1}, true},
        {"1366x768 under a panel", 1.0, {0, 0, 1366, 738}, {1, 24, 1, 1}, false},
        {"1366x768 with a panel on top", 1.0, {0, 30, 1366, 738}, {1, 24, 1, 1}, false},
        {"3840x2160 at 200 %", 2.0, {0, 0, 3840, 2127}, {2, 47, 2, 3}, true},
        {"1920x1200 at 200 %", 2.0, {0, 0, 1920, 1169}, {2, 47, 2, 3}, false},
        {"1280x1024 narrow at 250 %", 2.5, {0, 0, 1280, 994}, {1, 24, 1, 1}, false},
        {"second screen to the right", 1.0, {1920, 0, 1366, 738}, {1, 24, 1, 1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        const QPoint logicalOrigin = c.workArea.topLeft() / c.scale + origin;
        const QMargins logicalFrame = toLogical(c.frame, c.scale);
        const QSize client =
            fitClientSize(runner, logicalOrigin, toLogical(c.workArea, c.scale), logicalFrame, c.scale);

        // Where the window manager puts it: the frame's corner at the
        // origin, or on the work area's edge when the origin is outside.
        const QPoint corner(std::max(qRound(logicalOrigin.x() * c.scale), c.workArea.left()),
                            std::max(qRound(logicalOrigin.y() * c.scale), c.workArea.top()));
        const QSize device(qRound(client.width() * c.scale), qRound(client.height() * c.scale));
        const QRect frame(corner, device.grownBy(c.frame));
        EXPECT_TRUE(c.workArea.contains(frame))
            << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        if (c.fits) {
            EXPECT_EQ(client, runner);
        } else {
            EXPECT_LT(client.height(), runner.height());
            // No more than the rounding left over below the frame.
            EXPECT_LE(c.workArea.bottom() - frame.bottom(), qCeil(4 * c.scale));
        }
    }
}

// The window from its first frame on: the first fit leaves room for the
// window manager's frame, so the frame lands at the origin and not pushed up;
// once the frame is known the window takes what fits; then it follows the
// work area (a panel claiming room after the window is shown) until the user
// moves or sizes it. Device pixels in the table.
TEST(WindowFit, TheWindowFollowsTheWorkAreaUntilTheUserPlacesIt)
{
    const QSize runner(560, 820);
    const QPoint origin(10, 10);
    // The frames openbox and xfwm4 draw, and xfwm4's with its theme for 2x.
    const QMargins openbox(1, 20, 1, 5), xfwm4(5, 29, 5, 5), xfwm4At2x(10, 58, 10, 10);
    enum class User { leaves, moves, sizes };
    const struct {
        const char *what;
        double scale;
        QRect workArea; // when the window opens
        QMargins frame;
        QRect laterArea; // once it is shown
        User user;       // what the user did before
        bool refits;
    } cases[] = {
        {"openbox 1x, panel below", 1.0, {0, 0, 1920, 1080}, openbox, {0, 0, 1920, 800}, User::leaves, true},
        {"xfwm4 1x, panel below", 1.0, {0, 0, 1920, 1080}, xfwm4, {0, 0, 1920, 800}, User::leaves, true},
        {"xfwm4 1.5x, panel below", 1.5, {0, 0, 1920, 1200}, xfwm4, {0, 0, 1920, 1170}, User::leaves, true},
        {"openbox 1.5x, panel below", 1.5, {0, 0, 1920, 1200}, openbox, {0, 0, 1920, 1170}, User::leaves, true},
        {"xfwm4 1.5x, panel gone", 1.5, {0, 0, 1920, 1170}, xfwm4, {0, 0, 1920, 1200}, User::leaves, true},
        {"xfwm4 2x, panel on top", 2.0, {0, 0, 3840, 2160}, xfwm4At2x, {0, 60, 3840, 2100}, User::leaves, true},
        {"openbox 1x, panel on top", 1.0, {0, 0, 1366, 768}, openbox, {0, 30, 1366, 738}, User::leaves, true},
        {"moved, then a panel", 1.0, {0, 0, 1920, 1080}, openbox, {0, 0, 1920, 800}, User::moves, false},
        {"sized, then a panel", 1.5, {0, 0, 1920, 1200}, xfwm4, {0, 0, 1920, 1100}, User::sizes, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QMargins logicalFrame = toLogical(c.frame, c.scale);
        WindowFitter fitter(runner, origin);

        // The first frame fits where it is put, title bar and all.
        WindowFit shown = fitter.first(toLogical(c.workArea, c.scale), c.scale);
        const QRect first = framedOnScreen(shown, c.frame, c.scale);
        EXPECT_TRUE(c.workArea.contains(first)) << "first frame " << describe(first);
        EXPECT_EQ(first.topLeft(), cornerOnScreen(origin, c.workArea, c.scale));

        // Framed: as large as fits, at the same corner.
        if (const auto fit = fitter.framed(shown, toLogical(c.workArea, c.scale), logicalFrame, c.scale))
            shown = *fit;
        const QRect framed = framedOnScreen(shown, c.frame, c.scale);
        EXPECT_EQ(framed.topLeft(), first.topLeft());
        EXPECT_TRUE(c.workArea.contains(framed)) << "framed " << describe(framed);
        if (shown.client != runner) {
            EXPECT_LE(c.workArea.bottom() - framed.bottom(), qCeil(4 * c.scale)) << "framed " << describe(framed);
        }

        if (c.user == User::moves)
            shown.corner += QPoint(200, 100);
        if (c.user == User::sizes)
            shown.client -= QSize(0, 100);
        const auto refit = fitter.workAreaChanged(shown, toLogical(c.laterArea, c.scale), logicalFrame, c.scale);
        ASSERT_EQ(refit.has_value(), c.refits);
        if (!refit) {
            // Nor later: the user placed the window.
            EXPECT_FALSE(fitter.workAreaChanged(shown, toLogical(c.workArea, c.scale), logicalFrame, c.scale));
            continue;
        }
        const QRect later = framedOnScreen(*refit, c.frame, c.scale);
        EXPECT_TRUE(c.laterArea.contains(later)) << "refitted " << describe(later);
        EXPECT_EQ(later.topLeft(), cornerOnScreen(origin, c.laterArea, c.scale));
        if (refit->client != runner) {
            EXPECT_LE(c.laterArea.bottom() - later.bottom(), qCeil(4 * c.scale)) << "refitted " << describe(later);
        }
        // The same work area told again before the window stands where the
        // refit put it (every screen tells of it): no refit, and still following.
        EXPECT_FALSE(fitter.workAreaChanged(shown, toLogical(c.laterArea, c.scale), logicalFrame, c.scale));
        // Once more in place: the next change of the work area refits it again.
        EXPECT_TRUE(fitter.workAreaChanged(*refit, toLogical(c.workArea, c.scale), logicalFrame, c.scale));
    }
}

} // namespace
