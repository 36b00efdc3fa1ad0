#pragma once

#include "api/api_exception.h"
#include "state/app_messages.h"

#include <QCoroTask>
#include <QPointer>

namespace corvane {

// Awaits the call; a refusal of the service (ApiException) shows its message
// in the message bar while `page` is still shown. Other errors go on.
template <typename T, typename Page> QCoro::Task<> showingRefusal(QPointer<Page> page, QCoro::Task<T> call)
{
    try {
        co_await call;
    } catch (const ApiException &e) {
        if (page)
            showAppMessage(e.message());
    }
}

} // namespace corvane
