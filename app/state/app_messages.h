#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>

namespace corvane {

// The app-wide message bar's controller. The shell mounts its message-bar
// host here and draws a bar while `current()` holds a text: on `shown` it
// shows the text, on `hidden` it takes the bar away. Without a mounted host,
// messages are dropped. A new message replaces the one shown at once; nothing
// queues.
class AppMessenger : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    explicit AppMessenger(std::chrono::milliseconds duration = kDefaultDuration, QObject *parent = nullptr);

    // Attaches the host; the messenger forgets it when it is destroyed or unmounted.
    void mount(QObject *host);
    // Detaches the host if it is the one mounted; any bar shown goes.
    void unmount(QObject *host);
    bool isMounted() const { return !m_host.isNull(); }
    QObject *host() const { return m_host; }

    // The text of the bar now shown, or none.
    const std::optional<QString> &current() const { return m_current; }
    std::chrono::milliseconds duration() const { return m_duration; }

    // Hides the bar shown, if any, then shows the text for the duration.
    void show(const QString &text);
    // Hides the bar shown, if any.
    void hide();

signals:
    // A bar with the text is to be shown for `durationMs`.
    void shown(const QString &text, int durationMs);
    // The bar shown is to be taken away.
    void hidden();
    void changed();

private:
    std::chrono::milliseconds m_duration;
    QPointer<QObject> m_host;
    std::optional<QString> m_current;
    QTimer m_expiry;
};

// The process-wide messenger that the root view gives to its message-bar host.
AppMessenger &appMessengerKey();

// Shows the text in the app-wide message bar for four seconds (see AppMessenger::show).
void showAppMessage(const QString &text);

// An ApiException becomes a message bar with its message and answers true
// (handled); a cancelled platform call and a call cut off by its offline
// session's end are dropped (true); any other error answers false.
bool reportUncaughtError(std::exception_ptr error);

// Installs reportUncaughtError as the uncaught-error route of spawn(), ahead of
// the route that was there: errors it does not handle go on to that one.
void installUncaughtErrorReporter();

} // namespace corvane
