#pragma once

#include "platform/preferences.h"

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The smallest window the application allows, in logical pixels.
inline constexpr double minimumWindowWidth = 480;
inline constexpr double minimumWindowHeight = 560;

// A saved window placement: the normal rectangle in logical pixels and
// whether the window was maximised. Stored as JSON text under "windowBounds".
struct SavedWindowBounds {
    QRectF rect;
    bool maximized = false;

    // A map whose "x", "y", "width" and "height" are all numbers; "maximized"
    // counts only as the boolean true. Anything else gives none.
    static std::optional<SavedWindowBounds> fromJson(const nlohmann::ordered_json &value);
    // Reads JSON text; text that is not JSON gives none.
    static std::optional<SavedWindowBounds> fromJsonText(const QString &text);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const SavedWindowBounds &, const SavedWindowBounds &) = default;
};

// Where a saved rectangle may be put back: none when it is smaller than the
// minimum window size or when no display shows at least 120 x 20 pixels of its
// 40-pixel title strip; otherwise its saved origin with the size clamped to
// the minimum size .. the first such display's size. Throws std::domain_error
// when that display is smaller than the minimum window size (nothing may then
// be restored).
std::optional<QRectF> usableBounds(const QRectF &saved, const std::vector<QRectF> &displays);

// What WindowBoundsMemory needs from the window.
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

// A one-shot timer that each start() restarts; tests fire it by hand.
class RestartableTimer {
public:
    virtual ~RestartableTimer() = default;
    // Cancels a pending run and calls onFired once after the delay.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> onFired) = 0;
};

// A RestartableTimer on the UI loop's QTimer.
std::unique_ptr<RestartableTimer> uiLoopTimer();

// Restores the saved window placement once, then saves it 600 ms after the
// last move, resize, maximise or unmaximise.
class WindowBoundsMemory {
public:
    static inline const QString preferenceKey = QStringLiteral("windowBounds");
    static constexpr std::chrono::milliseconds saveDelay{600};

    // Puts the saved placement back (never fails) and then starts listening to
    // the window's geometry events. host and preferences must outlive this
    // call and the object (the app's are the desktop services' window and
    // preferences kept for the process).
    static QCoro::Task<std::unique_ptr<WindowBoundsMemory>> start(WindowBoundsHost &host, Preferences &preferences,
                                                                  std::unique_ptr<RestartableTimer> timer);
    static QCoro::Task<std::unique_ptr<WindowBoundsMemory>> start(WindowBoundsHost &host, Preferences &preferences);

    ~WindowBoundsMemory();
    WindowBoundsMemory(const WindowBoundsMemory &) = delete;
    WindowBoundsMemory &operator=(const WindowBoundsMemory &) = delete;

private:
    WindowBoundsMemory(WindowBoundsHost &host, Preferences &preferences, std::unique_ptr<RestartableTimer> timer);

    QCoro::Task<> restore();
    void geometryChanged();
    QCoro::Task<> save();

    WindowBoundsHost &m_host;
    Preferences &m_preferences;
    std::unique_ptr<RestartableTimer> m_timer;
    // Shared with the listener and the running saves, which outlive nothing they touch.
    std::shared_ptr<bool> m_alive;
};

} // namespace corvane
