/*
 * Reads the service address fixed into the build and derives a short host label from it.
 */
#include "api/server_address.h"

#include "corvane/build_config.h"

#include <QUrl>

namespace corvane {

QString defaultApiBaseUrl()
{
    return QString::fromUtf8(build::apiBaseUrl);
}

QString serverSuffixOf(const QString &baseUrl)
{
    const QUrl url(baseUrl);
    QString suffix = QStringLiteral(" (") + url.host();
    const int port = url.port();
    if (port != -1 && port != 80 && port != 443)
        suffix += QLatin1Char(':') + QString::number(port);
    return suffix + QLatin1Char(')');
}

QString serverSuffix()
{
    return serverSuffixOf(defaultApiBaseUrl());
}

} // namespace corvane
