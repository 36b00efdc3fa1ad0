#include "state/app_messages.h"

#include "api/api_exception.h"
#include "messenger.h"
#include "offline/local_first_api.h"
#include "utils/async.h"

#include <QCoreApplication>

namespace corvane {

AppMessenger::AppMessenger(std::chrono::milliseconds duration, QObject *parent) : QObject(parent), m_duration(duration)
{
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &AppMessenger::hide);
}

void AppMessenger::mount(QObject *host)
{
    if (m_host == host)
        return;
    hide();
    // The host mounted before no longer speaks for the bar.
    if (m_host)
        disconnect(m_host, nullptr, this, nullptr);
    m_host = host;
    if (host)
        connect(host, &QObject::destroyed, this, [this] { hide(); });
}

void AppMessenger::unmount(QObject *host)
{
    if (m_host != host)
        return;
    hide();
    disconnect(host, nullptr, this, nullptr);
    m_host = nullptr;
}

void AppMessenger::show(const QString &text)
{
    if (!isMounted())
        return;
    hide();
    m_current = text;
    m_expiry.start(m_duration);
    emit shown(text, int(m_duration.count()));
    emit changed();
}

void AppMessenger::hide()
{
    m_expiry.stop();
    if (!m_current)
        return;
    m_current.reset();
    emit hidden();
    emit changed();
}

AppMessenger &appMessengerKey()
{
    // Owned by the application object, so its timer goes before the event loop does.
    static QPointer<AppMessenger> messenger;
    if (!messenger)
        messenger = new AppMessenger(AppMessenger::kDefaultDuration, QCoreApplication::instance());
    return *messenger;
}

void showAppMessage(const QString &text)
{
    appMessengerKey().show(text);
}

bool reportUncaughtError(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        showAppMessage(e.message());
        return true;
    } catch (const MethodCallError &e) {
        // A platform call cut off by the engine's end is no fault.
        return e.cancelled();
    } catch (const SessionEndedError &) {
        // Nor is a call cut off by the end of its offline session.
        return true;
    } catch (...) {
        return false;
    }
}

void installUncaughtErrorReporter()
{
    UncaughtHandler previous = uncaughtHandler();
    setUncaughtHandler([previous](std::exception_ptr error) {
        if (!reportUncaughtError(error) && previous)
            previous(error);
    });
}

} // namespace corvane
