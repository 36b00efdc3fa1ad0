#pragma once

#include <QCoroTask>
#include <QRectF>

#include <functional>
#include <vector>

namespace corvane {

// What the window placement memory needs from the window.
class WindowBoundsHost {
public:
    virtual ~WindowBoundsHost() = default;
    virtual QCoro::Task<std::vector<QRectF>> displays() = 0; // visible rects (full size when none)
    virtual QCoro::Task<QRectF> bounds() = 0;
    virtual QCoro::Task<> setBounds(QRectF) = 0;
    virtual QCoro::Task<> maximise() = 0;
    virtual QCoro::Task<bool> isMaximised() = 0;
    virtual QCoro::Task<bool> isMinimised() = 0;
    // move, resize, maximise and unmaximise events
    virtual void onGeometryEvent(std::function<void()> listener) = 0;
};

} // namespace corvane
