#pragma once

#include <QString>

namespace corvane {

// The service address fixed into the build ("…/api").
QString defaultApiBaseUrl();

// " (host)" or " (host:port)" for `baseUrl`; ports 80 and 443 are left out.
// Separates the data stored per service.
QString serverSuffixOf(const QString &baseUrl);

// serverSuffixOf(defaultApiBaseUrl()).
QString serverSuffix();

} // namespace corvane
