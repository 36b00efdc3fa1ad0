// Idle time from the X server's MIT-SCREEN-SAVER extension; the lock state
// from the session's screen saver over D-Bus.
#include "platform/idle_source.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace corvane {

namespace {

// Screen savers that answer GetActive with whether the screen is locked.
struct LockService {
    const char *service;
    const char *path;
};
// Tried in order: a service is skipped when it is not registered on the session bus or its
// GetActive call gives no valid reply, and the first valid reply decides the result.
constexpr LockService kLockServices[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};
// A screen saver that holds its name but does not answer must not stall the tick.
constexpr int kLockCallTimeoutMs = 500;

// Holds one X connection, opened on the first idleTime call and reused until an error drops it;
// isLocked works from the session bus alone and never touches that connection.
class X11IdleSource : public IdleSource {
public:
    ~X11IdleSource() override { disconnect(); }

    std::chrono::milliseconds idleTime() override
    {
        if (!connected())
            return std::chrono::milliseconds(0);
        xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(m_connection, m_root);
        xcb_screensaver_query_info_reply_t *reply = xcb_screensaver_query_info_reply(m_connection, cookie, nullptr);
        // A null reply covers both a server error and a broken connection; only a broken
        // connection is closed, so a lone failed query keeps the connection and still reports
        // zero.
        if (!reply) {
            // The server may have gone; the next sample connects again.
            if (xcb_connection_has_error(m_connection))
                disconnect();
            return std::chrono::milliseconds(0);
        }
        const std::chrono::milliseconds idle(reply->ms_since_user_input);
        // xcb allocates each reply with malloc, so it is released with free once the value has
        // been copied out.
        std::free(reply);
        return idle;
    }

    bool isLocked() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        for (const LockService &candidate : kLockServices) {
            const QString service = QString::fromLatin1(candidate.service);
            const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(service);
            if (!owned.isValid() || !owned.value())
                continue;
            const QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(candidate.path),
                                                                     service, QStringLiteral("GetActive"));
            // Blocks for at most kLockCallTimeoutMs; an error or a timeout leaves the reply
            // invalid and moves on to the next service.
            const QDBusReply<bool> active = bus.call(call, QDBus::Block, kLockCallTimeoutMs);
            if (active.isValid())
                return active.value();
        }
        return false;
    }

private:
    bool connected()
    {
        if (m_connection)
            return true;
        int screenNumber = 0;
        // A null display name makes xcb use the DISPLAY environment variable and report its
        // default screen in screenNumber; xcb_connect returns a connection object even on failure,
        // which must still be disconnected.
        xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps the roots iterator to the default screen; too few roots leaves rem at zero, which
        // is rejected below.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!extension || !extension->present || !screens.rem) {
            xcb_disconnect(connection);
            return false;
        }
        m_connection = connection;
        m_root = screens.data->root;
        return true;
    }

    // Clearing the pointer makes the next connected() call reconnect, and makes a second call,
    // such as the one from the destructor, do nothing.
    void disconnect()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace

std::unique_ptr<IdleSource> IdleSource::forPlatform()
{
    return std::make_unique<X11IdleSource>();
}

} // namespace corvane
