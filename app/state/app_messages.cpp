#include "state/app_messages.h"

#include "api/api_exception.h"
#include "utils/async.h"

#include <QCoreApplication>

namespace corvane {

AppMessenger::AppMessenger(std::chrono::milliseconds duration, QObject *parent) : QObject(parent), duration_(duration)
{
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &AppMessenger::hide);
}

void AppMessenger::mount(QObject *host)
{
    if (host_ == host)
        return;
    hide();
    // The host mounted before no longer speaks for the bar.
    if (host_)
        disconnect(host_, nullptr, this, nullptr);
    host_ = host;
    if (host)
        connect(host, &QObject::destroyed, this, [this] { hide(); });
}

void AppMessenger::unmount(QObject *host)
{
    if (host_ != host)
        return;
    hide();
    disconnect(host, nullptr, this, nullptr);
    host_ = nullptr;
}

void AppMessenger::show(const QString &text)
{
    if (!isMounted())
        return;
    hide();
    current_ = text;
    expiry_.start(duration_);
    emit shown(text, int(duration_.count()));
    emit changed();
}

void AppMessenger::hide()
{
    expiry_.stop();
    if (!current_)
        return;
    current_.reset();
    emit hidden();
    emit changed();
}

AppMessenger &appMessengerKey()
{
    // Owned by the application object, so its timer goes before the event loop does.
    static QPointer<AppMessenger> messenger;
    if (!messenger)
        messenger = new AppMessenger(AppMessenger::defaultDuration, QCoreApplication::instance());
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
