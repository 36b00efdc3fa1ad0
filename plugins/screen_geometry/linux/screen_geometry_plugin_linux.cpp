/*
 * Answers "getDisplays" with one map per screen, in the order QGuiApplication::screens() lists
 * them. Each map pairs geometry, the whole screen, with availableGeometry, the part the platform
 * leaves after reserved areas such as panels. The list is built anew on every call, so a screen
 * added or removed shows up in the next answer.
 */
#include "screen_geometry_plugin.h"

#include <QGuiApplication>
#include <QScreen>

namespace corvane {

namespace {

QVariantList displays()
{
    QVariantList list;
    // With no screens, the answer is an empty list.
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect full = screen->geometry();
        const QRect visible = screen->availableGeometry();
        list.append(QVariantMap{
            {QStringLiteral("x"), full.x()},
            {QStringLiteral("y"), full.y()},
            {QStringLiteral("width"), full.width()},
            {QStringLiteral("height"), full.height()},
            {QStringLiteral("visibleX"), visible.x()},
            {QStringLiteral("visibleY"), visible.y()},
            {QStringLiteral("visibleWidth"), visible.width()},
            {QStringLiteral("visibleHeight"), visible.height()},
        });
    }
    return list;
}

} // namespace

void registerScreenGeometryPlugin(PluginRegistrar &registrar)
{
    registrar.messenger().setHandler(QStringLiteral("corvane/screen_geometry"),
                                     [](const MethodCall &call, std::shared_ptr<MethodResponder> responder) {
                                         // Every other method answers not implemented.
                                         if (call.method == QLatin1String("getDisplays"))
                                             responder->success(displays());
                                         else
                                             responder->notImplemented();
                                     });
}

} // namespace corvane
