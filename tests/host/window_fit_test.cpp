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
        const QMargins logicalFrame(qRound(c.frame.left() / c.scale), qRound(c.frame.top() / c.scale),
                                    qRound(c.frame.right() / c.scale), qRound(c.frame.bottom() / c.scale));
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

} // namespace
