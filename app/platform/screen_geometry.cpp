/*
 * Asks the screen geometry channel for its displays and turns each map in the returned list into a
 * Display. Each Display gets full bounds, and gets a visible area only when the platform reports
 * one.
 */
#include "platform/screen_geometry.h"

namespace corvane {

ScreenGeometry::ScreenGeometry(Messenger *messenger)
    : ChannelClient(messenger, QStringLiteral("corvane/screen_geometry"))
{
}

QCoro::Task<std::vector<Display>> ScreenGeometry::displays()
{
    const QVariant value = co_await invoke(QStringLiteral("getDisplays"));
    std::vector<Display> list;
    for (const QVariant &item : value.toList()) {
        const QVariantMap m = item.toMap();
        Display display;
        display.full = QRectF(m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
                              m.value(QStringLiteral("width")).toDouble(),
                              m.value(QStringLiteral("height")).toDouble());
        // Only visibleWidth and visibleHeight decide whether a visible area exists. A missing
        // visibleX or visibleY, like any missing full-bounds field, reads as 0.
        if (m.contains(QStringLiteral("visibleWidth")) && m.contains(QStringLiteral("visibleHeight")))
            display.visible = QRectF(m.value(QStringLiteral("visibleX")).toDouble(),
                                     m.value(QStringLiteral("visibleY")).toDouble(),
                                     m.value(QStringLiteral("visibleWidth")).toDouble(),
                                     m.value(QStringLiteral("visibleHeight")).toDouble());
        list.push_back(display);
    }
    co_return list;
}

} // namespace corvane
