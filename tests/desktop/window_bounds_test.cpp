/*
 * Tests WindowBoundsMemory, which on start restores a window placement from the "windowBounds"
 * preference (JSON text) and afterwards saves the placement once geometry events stop, along with
 * SavedWindowBounds's JSON form. FakeWindow stands in for the window and logs each setBounds and
 * maximise; like a real window it fires its geometry listener synchronously when moved or
 * maximised, which lets the tests check that the restore's own events save nothing. ManualTimer
 * hands the save callback to a Log owned by the test, so a save runs only when fire() is called.
 * Placement holds one window, preferences store, timer log and memory; the window and preferences
 * are set before start(), and events and fire() follow.
 */
#include "desktop/window_bounds.h"

#include "support/coro.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;
using Json = nlohmann::ordered_json;

namespace {

// QString::arg prints 100.5 as "100.5" and 800.0 as "800", so expected strings read "100,50
// 800x700".
QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A window whose state the test sets; it logs what the memory asks of it and,
// like a real window, reports a geometry event when it is moved or maximised.
class FakeWindow : public WindowBoundsHost {
public:
    // By default the window sits at 10,10 at 560×820 on one 1920×1080 display.
    std::vector<QRectF> screens{QRectF(0, 0, 1920, 1080)};
    QRectF current{10, 10, 560, 820};
    bool maximised = false;
    bool minimised = false;
    // When set, displays() throws, which stands for a failing display service.
    bool failDisplays = false;
    QStringList calls;
    std::function<void()> listener;

    QCoro::Task<std::vector<QRectF>> displays() override
    {
        if (failDisplays)
            throw std::runtime_error("no display service");
        co_return std::vector<QRectF>(screens);
    }
    QCoro::Task<QRectF> bounds() override { co_return QRectF(current); }
    // Like maximise, this logs the call, applies the change and then fires the listener before
    // returning.
    QCoro::Task<> setBounds(QRectF r) override
    {
        calls << QStringLiteral("setBounds ") + rectText(r);
        current = r;
        geometryEvent();
        co_return;
    }
    QCoro::Task<> maximise() override
    {
        calls << QStringLiteral("maximise");
        maximised = true;
        geometryEvent();
        co_return;
    }
    QCoro::Task<bool> isMaximised() override { co_return bool(maximised); }
    QCoro::Task<bool> isMinimised() override { co_return bool(minimised); }
    // Only one listener is kept; a later call replaces the earlier one.
    void onGeometryEvent(std::function<void()> l) override { listener = std::move(l); }

    void geometryEvent()
    {
        if (listener)
            listener();
    }
};

// The save timer, fired by hand.
class ManualTimer : public RestartableTimer {
public:
    // The Log lives in the test while the timer itself is owned by the memory, so starts, delay
    // and callback stay readable after the timer is handed over.
    struct Log {
        int starts = 0;
        std::chrono::milliseconds lastDelay{0};
        std::function<void()> pending;
    };
    explicit ManualTimer(Log &log) : m_log(log) {}
    // Each start counts as a restart: the pending callback is replaced, so only the latest one can
    // fire.
    void start(std::chrono::milliseconds delay, std::function<void()> onFired) override
    {
        ++m_log.starts;
        m_log.lastDelay = delay;
        m_log.pending = std::move(onFired);
    }

private:
    Log &m_log;
};

struct Placement {
    FakeWindow window;
    MemoryPreferences preferences;
    ManualTimer::Log timer;
    std::unique_ptr<WindowBoundsMemory> memory;

    void start()
    {
        // Runs the start coroutine to completion; the timer moves into the memory and the Log
        // stays here.
        memory = test::await(WindowBoundsMemory::start(window, preferences, std::make_unique<ManualTimer>(timer)));
    }
    // Fires the pending save and lets it finish.
    void fire()
    {
        ASSERT_TRUE(timer.pending) << "no save pending";
        // The pending callback is cleared before it is called, so one that re-arms the timer shows
        // up as pending again.
        auto fired = std::exchange(timer.pending, nullptr);
        fired();
        // Processes queued events so that save work scheduled by the callback reaches the
        // preferences before stored() reads them.
        QCoreApplication::processEvents();
    }
    std::optional<QString> stored() const
    {
        const auto it = preferences.values().find(QStringLiteral("windowBounds"));
        if (it == preferences.values().end())
            return std::nullopt;
        // The stored value is read as a QString; std::get throws std::bad_variant_access for any
        // other alternative.
        return std::get<QString>(it->second);
    }
};

} // namespace

// As the cases show, a window smaller than 480×560 is not restored, and its title strip must lie
// on a display at least 120 px wide and 20 px high. A window larger than its display is shrunk to
// fit it, and only a JSON true for "maximized" maximises, even when the rectangle itself is
// rejected. Worked example: at x = 1801 with a width of 800 on a 1920-wide display, 1920 - 1801 =
// 119 px is visible and the placement is refused, while x = 1800 leaves 120 px. Likewise y = 1061
// leaves only 19 px of height.
TEST(WindowBoundsRestore, PutsBackOnlyWhatFitsADisplay)
{
    const QRectF fullHd(0, 0, 1920, 1080);
    struct Case {
        const char *what;
        const char *stored;
        std::vector<QRectF> displays;
        QStringList expected;
    };
    const Case cases[] = {
        {"plain",
         R"({"x": 100, "y": 50, "width": 800, "height": 700, "maximized": false})",
         {fullHd},
         {"setBounds 100,50 800x700"}},
        {"fractions",
         R"({"x": 100.5, "y": 50.25, "width": 800, "height": 700.5})",
         {fullHd},
         {"setBounds 100.5,50.25 800x700.5"}},
        {"too narrow", R"({"x": 100, "y": 50, "width": 400, "height": 700, "maximized": false})", {fullHd}, {}},
        {"too short", R"({"x": 100, "y": 50, "width": 800, "height": 559})", {fullHd}, {}},
        {"smallest size",
         R"({"x": 100, "y": 50, "width": 480, "height": 560})",
         {fullHd},
         {"setBounds 100,50 480x560"}},
        {"title strip 119 px wide on the display",
         R"({"x": 1801, "y": 50, "width": 800, "height": 700})",
         {fullHd},
         {}},
        {"title strip 120 px wide on the display",
         R"({"x": 1800, "y": 50, "width": 800, "height": 700})",
         {fullHd},
         {"setBounds 1800,50 800x700"}},
        {"title strip 119 px wide off the left edge",
         R"({"x": -681, "y": 50, "width": 800, "height": 700})",
         {fullHd},
         {}},
        {"title strip 20 px high at the bottom",
         R"({"x": 100, "y": 1060, "width": 800, "height": 700})",
         {fullHd},
         {"setBounds 100,1060 800x700"}},
        {"title strip 19 px high at the bottom", R"({"x": 100, "y": 1061, "width": 800, "height": 700})", {fullHd}, {}},
        {"title strip above the display", R"({"x": 100, "y": -30, "width": 800, "height": 700})", {fullHd}, {}},
        {"larger than the display",
         R"({"x": 10, "y": 20, "width": 2000, "height": 1500})",
         {fullHd},
         {"setBounds 10,20 1920x1080"}},
        {"on the second display, clamped to it",
         R"({"x": 2000, "y": 100, "width": 1500, "height": 1200})",
         {fullHd, QRectF(1920, 0, 1280, 1024)},
         {"setBounds 2000,100 1280x1024"}},
        {"on no display", R"({"x": 5000, "y": 100, "width": 800, "height": 700})", {fullHd}, {}},
        {"maximised",
         R"({"x": 100, "y": 50, "width": 800, "height": 700, "maximized": true})",
         {fullHd},
         {"setBounds 100,50 800x700", "maximise"}},
        {"maximised as text",
         R"({"x": 100, "y": 50, "width": 800, "height": 700, "maximized": "true"})",
         {fullHd},
         {"setBounds 100,50 800x700"}},
        {"maximised but too small",
         R"({"x": 100, "y": 50, "width": 400, "height": 700, "maximized": true})",
         {fullHd},
         {"maximise"}},
        {"maximised on no display",
         R"({"x": 5000, "y": 100, "width": 800, "height": 700, "maximized": true})",
         {fullHd},
         {"maximise"}},
        {"display smaller than the minimum size",
         R"({"x": 0, "y": 0, "width": 800, "height": 700, "maximized": true})",
         {QRectF(0, 0, 1024, 500)},
         {}},
        {"missing height", R"({"x": 100, "y": 50, "width": 800, "maximized": true})", {fullHd}, {}},
        {"height as text", R"({"x": 100, "y": 50, "width": 800, "height": "700"})", {fullHd}, {}},
        {"null width", R"({"x": 100, "y": 50, "width": null, "height": 700})", {fullHd}, {}},
        {"a list", R"([100, 50, 800, 700])", {fullHd}, {}},
        {"not JSON", R"({"x": 100, "y": 50,)", {fullHd}, {}},
    };
    // Each case starts from a fresh Placement, so calls and timer starts count that case alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Placement p;
        p.window.screens = c.displays;
        p.preferences.put(QStringLiteral("windowBounds"), QString::fromUtf8(c.stored));
        p.start();
        EXPECT_EQ(p.window.calls, c.expected);
        // The restore's own geometry events save nothing; later events do.
        EXPECT_EQ(p.timer.starts, 0);
        // An event that comes after start() returns does arm the save timer.
        p.window.geometryEvent();
        EXPECT_EQ(p.timer.starts, 1);
    }
}

// Whether nothing is stored or displays() throws, start still returns a memory that listens for
// geometry events.
TEST(WindowBoundsRestore, AFailureOrNothingStoredStillListens)
{
    {
        SCOPED_TRACE("nothing stored");
        Placement p;
        p.start();
        EXPECT_TRUE(p.window.calls.isEmpty());
        p.window.geometryEvent();
        EXPECT_EQ(p.timer.starts, 1);
    }
    {
        SCOPED_TRACE("the display service fails");
        Placement p;
        p.window.failDisplays = true;
        p.preferences.put(QStringLiteral("windowBounds"),
                          QStringLiteral(R"({"x": 100, "y": 50, "width": 800, "height": 700, "maximized": true})"));
        p.start();
        ASSERT_NE(p.memory, nullptr);
        EXPECT_TRUE(p.window.calls.isEmpty());
        p.window.geometryEvent();
        EXPECT_EQ(p.timer.starts, 1);
    }
}

// Two events restart the timer twice with a 600 ms delay, and one fire then makes a single save.
// When maximised, the stored normal rectangle is kept and only the flag changes, or the current
// bounds are used if nothing readable is stored. When minimised, the stored value stays as it was.
TEST(WindowBoundsSave, StoresThePlacement600msAfterTheLastEvent)
{
    struct Case {
        const char *what;
        const char *before; // stored placement, or null
        bool maximised, minimised;
        const char *expected; // stored afterwards, or null
    };
    const Case cases[] = {
        {"moved", nullptr, false, false, R"({"x":300.0,"y":200.0,"width":900.0,"height":750.0,"maximized":false})"},
        {"maximised keeps the normal rectangle",
         R"({"x":100.0,"y":50.0,"width":800.0,"height":700.0,"maximized":false})", true, false,
         R"({"x":100.0,"y":50.0,"width":800.0,"height":700.0,"maximized":true})"},
        {"maximised with nothing stored", nullptr, true, false,
         R"({"x":300.0,"y":200.0,"width":900.0,"height":750.0,"maximized":true})"},
        {"maximised over unreadable text", "{", true, false,
         R"({"x":300.0,"y":200.0,"width":900.0,"height":750.0,"maximized":true})"},
        {"unmaximised stores the normal bounds",
         R"({"x":100.0,"y":50.0,"width":800.0,"height":700.0,"maximized":true})", false, false,
         R"({"x":300.0,"y":200.0,"width":900.0,"height":750.0,"maximized":false})"},
        {"minimised saves nothing", R"({"x":100.0,"y":50.0,"width":800.0,"height":700.0,"maximized":false})", false,
         true, R"({"x":100.0,"y":50.0,"width":800.0,"height":700.0,"maximized":false})"},
        {"minimised with nothing stored", nullptr, false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Placement p;
        // The 100×100 display is smaller than the minimum size, so the restore makes no calls and
        // the cases start from the window's current state.
        p.window.screens = {QRectF(0, 0, 100, 100)}; // nothing stored fits, so the restore leaves all alone
        if (c.before)
            p.preferences.put(QStringLiteral("windowBounds"), QString::fromUtf8(c.before));
        p.start();
        p.window.current = QRectF(300, 200, 900, 750);
        p.window.maximised = c.maximised;
        p.window.minimised = c.minimised;
        p.window.geometryEvent();
        p.window.geometryEvent();
        EXPECT_EQ(p.timer.starts, 2);
        EXPECT_EQ(p.timer.lastDelay, std::chrono::milliseconds(600));
        p.fire();
        EXPECT_EQ(p.stored(), c.expected ? std::optional(QString::fromUtf8(c.expected)) : std::nullopt);
        EXPECT_FALSE(p.timer.pending) << "a restarted timer saves once";
    }
}

// The callback captured before reset() still runs, and so does a later event, yet nothing is
// written once the memory is destroyed.
TEST(WindowBoundsSave, NothingHappensOnceTheMemoryIsGone)
{
    Placement p;
    p.start();
    p.window.geometryEvent();
    auto pending = std::exchange(p.timer.pending, nullptr);
    p.memory.reset();
    pending();
    p.window.geometryEvent();
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.stored());
}

// Numbers are written as doubles with ".0". A "maximized" field that is missing or not a boolean
// reads as false, a non-number field gives no result, and unparseable text gives no result.
TEST(WindowBoundsJson, ReadsAndWritesTheStoredForm)
{
    const SavedWindowBounds bounds{QRectF(12, 34.5, 800, 600), true};
    EXPECT_EQ(bounds.toJson().dump(), R"({"x":12.0,"y":34.5,"width":800.0,"height":600.0,"maximized":true})");
    EXPECT_EQ(SavedWindowBounds::fromJson(bounds.toJson()), bounds);
    EXPECT_EQ(SavedWindowBounds::fromJson(Json::parse(R"({"x":1,"y":2,"width":3,"height":4})")),
              (SavedWindowBounds{QRectF(1, 2, 3, 4), false}));
    EXPECT_EQ(SavedWindowBounds::fromJson(Json::parse(R"({"x":1,"y":2,"width":3,"height":4,"maximized":1})")),
              (SavedWindowBounds{QRectF(1, 2, 3, 4), false}));
    EXPECT_FALSE(SavedWindowBounds::fromJson(Json::parse(R"({"x":1,"y":2,"width":3,"height":true})")));
    EXPECT_FALSE(SavedWindowBounds::fromJsonText(QStringLiteral("not json")));
}
