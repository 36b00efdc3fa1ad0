#pragma once

#include "platform/app_channels.h"

#include <QStringList>

#include <map>

namespace corvane {

// The notifications plug-in.
class Notifications : private ChannelClient {
public:
    explicit Notifications(Messenger *messenger);

    QCoro::Task<> setup(QString appName, QString shortcutPolicy);
    // Shows one notification with a button per action text, in order. The
    // callbacks run when the user clicks it or one of its buttons (zero-based).
    QCoro::Task<> show(QString title, QString body, QStringList actions = {}, std::function<void()> onClick = {},
                       std::function<void(int index)> onAction = {});

private:
    struct Callbacks {
        std::function<void()> onClick;
        std::function<void(int)> onAction;
    };
    std::map<qulonglong, Callbacks> m_shown;
};

} // namespace corvane
