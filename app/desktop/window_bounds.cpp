/*
 * Restores the saved window placement from preferences and saves it again shortly after geometry
 * changes. start builds the object, awaits restore, and only then registers a geometry listener.
 * Each event restarts the timer, and when the timer fires it spawns save. A shared flag, which the
 * destructor sets to false, is checked by the listener, by the timer callback and by save after
 * each await. The JSON form and the on-screen check come from SavedWindowBounds and usableBounds.
 */
#include "desktop/window_bounds.h"

#include "utils/async.h"
#include "utils/json_read.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace {

// The band along the window's top edge that must stay on a display to be grabbed.
constexpr double kTitleStripHeight = 40;
// The least width and height of the title strip that a display must show for the placement to be
// used.
constexpr double kVisibleStripWidth = 120;
constexpr double kVisibleStripHeight = 20;

class QtRestartableTimer : public RestartableTimer {
public:
    // Single-shot, so each start fires at most once.
    QtRestartableTimer() { m_timer.setSingleShot(true); }

    void start(std::chrono::milliseconds delay, std::function<void()> onFired) override
    {
        // The previous callback's connection is removed before the new one is made, so only the
        // newest callback runs; otherwise every earlier callback would also fire on timeout.
        m_timer.stop();
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_timer, &QTimer::timeout, [fired = std::move(onFired)] { fired(); });
        m_timer.start(delay);
    }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace

std::optional<SavedWindowBounds> SavedWindowBounds::fromJson(const nlohmann::ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    double fields[4];
    int i = 0;
    for (const char *key : {"x", "y", "width", "height"}) {
        const auto *field = member(value, key);
        if (!field || !field->is_number())
            return std::nullopt;
        // get<double> also accepts integer JSON numbers.
        fields[i++] = field->get<double>();
    }
    const auto *maximized = member(value, "maximized");
    SavedWindowBounds bounds;
    bounds.rect = QRectF(fields[0], fields[1], fields[2], fields[3]);
    // A missing or non-boolean "maximized" reads as false instead of rejecting the whole value.
    bounds.maximized = maximized && maximized->is_boolean() && maximized->get<bool>();
    return bounds;
}

std::optional<SavedWindowBounds> SavedWindowBounds::fromJsonText(const QString &text)
{
    const auto json = parseJsonOrNone(text.toStdString());
    if (!json)
        return std::nullopt;
    return fromJson(*json);
}

nlohmann::ordered_json SavedWindowBounds::toJson() const
{
    return nlohmann::ordered_json{{"x", rect.x()},
                                  {"y", rect.y()},
                                  {"width", rect.width()},
                                  {"height", rect.height()},
                                  {"maximized", maximized}};
}

std::optional<QRectF> usableBounds(const QRectF &saved, const std::vector<QRectF> &displays)
{
    // A saved rectangle that is too small is rejected before any display is looked at.
    if (saved.width() < minimumWindowWidth || saved.height() < minimumWindowHeight)
        return std::nullopt;
    for (const QRectF &display : displays) {
        // This is the overlap of the title strip (the saved width by 40 px) with the display. For
        // example, a window at x 1800 and 600 wide on a display spanning 0..1920 overlaps by 120
        // px, which just passes; at 1801 the overlap would be 119 px and the display would be
        // skipped.
        const double left = std::max(saved.left(), display.left());
        const double top = std::max(saved.top(), display.top());
        const double right = std::min(saved.left() + saved.width(), display.left() + display.width());
        const double bottom = std::min(saved.top() + kTitleStripHeight, display.top() + display.height());
        if (right - left < kVisibleStripWidth || bottom - top < kVisibleStripHeight)
            continue;
        // Only the first display that shows the strip is used; once it throws, no later display is
        // tried.
        if (display.width() < minimumWindowWidth || display.height() < minimumWindowHeight)
            throw std::domain_error("the display is smaller than the minimum window size");
        // The origin is kept as saved and only the size is clamped; for example, a saved width of
        // 3000 on a display 1920 wide becomes 1920. The check above ensures the clamp's lower
        // bound never exceeds its upper bound.
        return QRectF(saved.x(), saved.y(), std::clamp(saved.width(), minimumWindowWidth, display.width()),
                      std::clamp(saved.height(), minimumWindowHeight, display.height()));
    }
    return std::nullopt;
}

std::unique_ptr<RestartableTimer> uiLoopTimer()
{
    return std::make_unique<QtRestartableTimer>();
}

WindowBoundsMemory::WindowBoundsMemory(WindowBoundsHost &host, Preferences &preferences,
                                       std::unique_ptr<RestartableTimer> timer)
    : m_host(host), m_preferences(preferences), m_timer(std::move(timer)), m_alive(std::make_shared<bool>(true))
{
}

WindowBoundsMemory::~WindowBoundsMemory()
{
    *m_alive = false;
}

QCoro::Task<std::unique_ptr<WindowBoundsMemory>> WindowBoundsMemory::start(WindowBoundsHost &host,
                                                                           Preferences &preferences)
{
    auto starting = start(host, preferences, uiLoopTimer());
    co_return co_await starting;
}

QCoro::Task<std::unique_ptr<WindowBoundsMemory>> WindowBoundsMemory::start(WindowBoundsHost &host,
                                                                           Preferences &preferences,
                                                                           std::unique_ptr<RestartableTimer> timer)
{
    // Built with new because the constructor is private and make_unique cannot reach it.
    std::unique_ptr<WindowBoundsMemory> memory(new WindowBoundsMemory(host, preferences, std::move(timer)));
    auto restoring = memory->restore();
    co_await restoring;
    // Listening starts after the restore, so putting the placement back saves nothing.
    host.onGeometryEvent([alive = std::weak_ptr<bool>(memory->m_alive), self = memory.get()] {
        const auto token = alive.lock();
        if (token && *token)
            self->geometryChanged();
    });
    co_return std::move(memory);
}

QCoro::Task<> WindowBoundsMemory::restore()
{
    // Any failure is logged and swallowed. A missing preference or unreadable text ends the
    // restore with no change.
    try {
        auto reading = m_preferences.getString(preferenceKey);
        const std::optional<QString> text = co_await reading;
        if (!text)
            co_return;
        const std::optional<SavedWindowBounds> saved = SavedWindowBounds::fromJsonText(*text);
        if (!saved)
            co_return;
        auto listing = m_host.displays();
        const std::vector<QRectF> displays = co_await listing;
        const std::optional<QRectF> usable = usableBounds(saved->rect, displays);
        if (usable) {
            auto placing = m_host.setBounds(*usable);
            co_await placing;
        }
        // The window is maximised even when the saved rectangle was not usable.
        if (saved->maximized) {
            auto maximising = m_host.maximise();
            co_await maximising;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "Window placement not restored:" << e.what();
    } catch (...) {
        qDebug() << "Window placement not restored";
    }
}

void WindowBoundsMemory::geometryChanged()
{
    // Each event restarts the timer, so a drag that sends many events saves once, 600 ms after the
    // last one.
    m_timer->start(saveDelay, [alive = std::weak_ptr<bool>(m_alive), this] {
        const auto token = alive.lock();
        if (token && *token)
            spawn(save());
    });
}

QCoro::Task<> WindowBoundsMemory::save()
{
    // The object may go while a platform call is awaited; the token tells,
    // after each wait. The host and the preferences outlive the object (see
    // start), so they are used only while it is there.
    const std::shared_ptr<bool> alive = m_alive;
    // The flag and the references are copied into locals, so no member is read after the object
    // may have been destroyed during a wait.
    WindowBoundsHost &host = m_host;
    Preferences &preferences = m_preferences;
    try {
        auto askingMaximised = host.isMaximised();
        const bool maximised = co_await askingMaximised;
        if (!*alive)
            co_return;
        auto askingMinimised = host.isMinimised();
        const bool minimised = co_await askingMinimised;
        // A minimised window's placement is not saved.
        if (minimised || !*alive)
            co_return;
        std::optional<SavedWindowBounds> stored;
        if (maximised) {
            auto reading = preferences.getString(preferenceKey);
            const std::optional<QString> text = co_await reading;
            if (!*alive)
                co_return;
            if (text)
                stored = SavedWindowBounds::fromJsonText(*text);
        }
        SavedWindowBounds next;
        next.maximized = maximised;
        // While the window is maximised, the stored normal rectangle is kept instead of the
        // maximised bounds; if nothing readable is stored, the current bounds are used.
        if (maximised && stored) {
            next.rect = stored->rect;
        } else {
            auto measuring = host.bounds();
            next.rect = co_await measuring;
        }
        if (!*alive)
            co_return;
        auto writing = preferences.setString(preferenceKey, QString::fromStdString(next.toJson().dump()));
        co_await writing;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Window placement not saved:" << e.what();
    } catch (...) {
        qDebug() << "Window placement not saved";
    }
}

} // namespace corvane
