#pragma once

#include "platform/app_channels.h"

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace corvane {

class WindowListener {
public:
    virtual ~WindowListener() = default;
    // Only while close requests are held.
    virtual void onWindowClose() {}
    virtual void onWindowMove() {}
    virtual void onWindowResize() {}
    virtual void onWindowMaximize() {}
    virtual void onWindowUnmaximize() {}
};

// The window management plug-in over the main window, in logical pixels.
class WindowManager : private ChannelClient {
public:
    explicit WindowManager(Messenger *messenger);

    QCoro::Task<> ensureInitialized();
    QCoro::Task<> setMinimumSize(QSizeF size);
    QCoro::Task<> show();
    QCoro::Task<> hide();
    QCoro::Task<> focus();
    QCoro::Task<> restore();
    QCoro::Task<> maximize();
    QCoro::Task<> unmaximize();
    QCoro::Task<bool> isMaximized();
    QCoro::Task<bool> isMinimized();
    QCoro::Task<QRectF> getBounds();
    QCoro::Task<> setBounds(QRectF bounds);
    // While held, a close request reaches onWindowClose and the window stays.
    QCoro::Task<> setPreventClose(bool prevent);
    // Closes the window; the host program then ends.
    QCoro::Task<> destroy();

    void addListener(WindowListener *listener);
    void removeListener(WindowListener *listener);

private:
    ListenerList<WindowListener> m_listeners;
};

} // namespace corvane
