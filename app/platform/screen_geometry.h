#pragma once

#include "platform/app_channels.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace corvane {

struct Display {
    QRectF full;
    // The part not covered by panels; none when the platform does not say.
    std::optional<QRectF> visible;
};

// The screen geometry plug-in, in logical pixels.
class ScreenGeometry : private ChannelClient {
public:
    explicit ScreenGeometry(Messenger *messenger);
    QCoro::Task<std::vector<Display>> displays();
};

} // namespace corvane
