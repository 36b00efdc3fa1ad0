#pragma once

#include "models/time_entry.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The error of all service work (and of the offline store's rules). Thrown by
// value, caught by reference; rethrow with `throw;` so derived kinds survive.
class ApiException : public std::exception {
public:
    ApiException(std::int64_t statusCode, QString message, std::optional<QString> code = std::nullopt,
                 std::optional<std::chrono::milliseconds> retryAfter = std::nullopt);

    // HTTP status of the answer; 0 for transport failures.
    std::int64_t statusCode() const { return m_statusCode; }
    // User-facing text, shown unchanged.
    const QString &message() const { return m_message; }
    // Machine code ("too_many_requests", "unavailable", "maintenance",
    // "unauthenticated", "network", or the one the service gave).
    const std::optional<QString> &code() const { return m_code; }
    // The wait the service asked for in its "retry-after" header.
    const std::optional<std::chrono::milliseconds> &retryAfter() const { return m_retryAfter; }

    // True for 429, 502, 503 and 504.
    bool isTemporary() const;

    // Diagnostic text: "ApiException(<status>): <message>".
    virtual QString toString() const;

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::int64_t m_statusCode;
    QString m_message;
    std::optional<QString> m_code;
    std::optional<std::chrono::milliseconds> m_retryAfter;
    std::string m_what;
};

// A transport failure or an answer that is not JSON: status 0, code "network".
class NetworkException : public ApiException {
public:
    explicit NetworkException(QString message);

    // "Corvane didn't respond in time. Check your connection and try again."
    static const QString kTimeoutMessage;
    // "Can't reach Corvane. Check your connection and try again."
    static const QString kConnectionMessage;
    // "Corvane sent an unexpected response. If you're on public Wi-Fi, you may need to sign in to it first."
    static const QString kUnexpectedResponseMessage;

    static NetworkException timeout() { return NetworkException(kTimeoutMessage); }
    static NetworkException connection() { return NetworkException(kConnectionMessage); }
    static NetworkException unexpectedResponse() { return NetworkException(kUnexpectedResponseMessage); }

    // True for the connection error (recognised by its text).
    bool isConnectionError() const { return message() == kConnectionMessage; }
    // True for an answer that came but can't be read (recognised by its text).
    bool isUnexpectedResponse() const { return message() == kUnexpectedResponseMessage; }

    // "NetworkException: <message>".
    QString toString() const override;
};

// A time entry save refused because it overlaps other entries: status 409, no code.
class OverlapException : public ApiException {
public:
    OverlapException(QString message, std::vector<TimeEntry> overlappingEntries);

    // "This overlaps another entry."
    static const QString kDefaultMessage;

    const std::vector<TimeEntry> &overlappingEntries() const { return m_overlappingEntries; }

private:
    std::vector<TimeEntry> m_overlappingEntries;
};

// A line for the debug log: an ApiException's toString(), another exception's
// what(), or "unknown error".
QString describeError(std::exception_ptr error);

// For a failure ignored on purpose: writes where it happened and the
// describeError line of the exception being handled to the debug log. Call it
// only inside a catch block.
void logIgnoredFailure(const char *where);

} // namespace corvane
