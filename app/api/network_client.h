#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

// A complete answer that carried an HTTP status.
struct HttpResponse {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (compared without regard to case), or none.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Sends requests through one QNetworkAccessManager and guards them with two
// time-outs: `headTimeout` from sending to the response head, then
// `bodyTimeout` for each wait for body bytes. Redirects are followed only
// within the same origin; cookies are neither stored nor sent; TLS errors are
// never ignored.
//
// An answer whose body passes kMaxBodyBytes is not read on: the request is
// aborted (at the head already when its declared length says so).
//
// Qt holds back the head and body of a 401 or 407 answer until the whole
// answer is in, so for those the head limit covers the body as well, and the
// size limit applies only once Qt hands the answer over.
//
// Failures are thrown as NetworkException: the time-out error when a limit
// expires, the unexpected-response error for a body over the size limit, the
// connection error for anything that did not end in an answer with an HTTP
// status (refused, closed, TLS, protocol, refused redirect).
class NetworkClient {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15'000};
    // No answer of the service comes near this. The largest are the first
    // page of a full pull, which carries the workspace's complete project,
    // task and tag lists (about 0.3, 0.15 and 0.1 KB a record) beside its 100
    // time entries (about 0.9 KB each), and a report, one row of about 0.5 KB
    // per entry of its range, whatever range the user picks. A workspace of
    // 2,000 projects and 20,000 tasks makes a first page of about 4 MB; a
    // year's report of a team of 20 logging 8 entries a day makes about
    // 20 MB. 64 MiB leaves three times that while capping what a broken or
    // hostile answer makes the client hold.
    static constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;

    explicit NetworkClient(std::chrono::milliseconds headTimeout = kDefaultTimeout,
                           std::chrono::milliseconds bodyTimeout = kDefaultTimeout);
    ~NetworkClient();
    NetworkClient(const NetworkClient &) = delete;
    NetworkClient &operator=(const NetworkClient &) = delete;

    // Sends `verb` with `body` (no body at all when none) and reads the whole answer.
    QCoro::Task<HttpResponse> send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body);

    // Aborts the requests in flight (they end in the connection error); later
    // sends fail the same way.
    void close();

    std::chrono::milliseconds headTimeout() const;
    std::chrono::milliseconds bodyTimeout() const;
    QNetworkAccessManager *manager() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace corvane
