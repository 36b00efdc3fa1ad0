#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace corvane::test {

// The hex SHA-256 that a pending revocation keeps of a token's secret.
inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace corvane::test
