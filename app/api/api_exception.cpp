/*
 * Implements the errors that service calls throw, and two helpers that turn a caught exception
 * into a line for the debug log. ApiException also keeps its message as a std::string, so what()
 * can return a pointer that lives as long as the exception. NetworkException and OverlapException
 * fix the status, and the code where there is one, in their base. describeError rethrows a stored
 * exception to choose its text by type, and logIgnoredFailure passes it the exception being
 * handled.
 */
#include "api/api_exception.h"

#include <QDebug>

#include <utility>

namespace corvane {

// m_what is built from m_message after the move, which works only because m_message is declared
// before m_what.
ApiException::ApiException(std::int64_t statusCode, QString message, std::optional<QString> code,
                           std::optional<std::chrono::milliseconds> retryAfter)
    : m_statusCode(statusCode), m_message(std::move(message)), m_code(std::move(code)), m_retryAfter(retryAfter),
      m_what(m_message.toStdString())
{
}

bool ApiException::isTemporary() const
{
    // A NetworkException has status 0, so it never counts as temporary here.
    return m_statusCode == 429 || m_statusCode == 502 || m_statusCode == 503 || m_statusCode == 504;
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1): %2").arg(m_statusCode).arg(m_message);
}

const QString NetworkException::kTimeoutMessage =
    QStringLiteral("Corvane didn't respond in time. Check your connection and try again.");
const QString NetworkException::kConnectionMessage =
    QStringLiteral("Can't reach Corvane. Check your connection and try again.");
const QString NetworkException::kUnexpectedResponseMessage = QStringLiteral(
    "Corvane sent an unexpected response. If you're on public Wi-Fi, you may need to sign in to it first.");

NetworkException::NetworkException(QString message) : ApiException(0, std::move(message), QStringLiteral("network")) {}

QString NetworkException::toString() const
{
    return QStringLiteral("NetworkException: ") + message();
}

const QString OverlapException::kDefaultMessage = QStringLiteral("This overlaps another entry.");

OverlapException::OverlapException(QString message, std::vector<TimeEntry> overlappingEntries)
    : ApiException(409, std::move(message)), m_overlappingEntries(std::move(overlappingEntries))
{
}

QString describeError(std::exception_ptr error)
{
    // ApiException is caught before std::exception so that toString() is used, including
    // NetworkException's override.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logIgnoredFailure(const char *where)
{
    // std::current_exception() captures the exception of the enclosing catch block.
    qDebug().noquote() << QStringLiteral("%1 failed (ignored): %2")
                              .arg(QString::fromUtf8(where), describeError(std::current_exception()));
}

} // namespace corvane
