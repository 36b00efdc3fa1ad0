#include "api/network_client.h"

#include "api/api_exception.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <set>

namespace corvane {

namespace {

// Keeps no cookies: nothing is stored, nothing is sent.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// One request in flight: its reply, its guard timer and the body read so far.
class Exchange : public QObject {
public:
    Exchange(QNetworkReply *reply, std::chrono::milliseconds headTimeout, std::chrono::milliseconds bodyTimeout)
        : m_reply(reply), m_bodyTimeout(bodyTimeout)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            timedOut = true;
            m_reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > NetworkClient::kMaxBodyBytes) {
                refuseAsTooLarge();
                return;
            }
            if (length.isValid() && length.toLongLong() > body.capacity())
                body.reserve(qsizetype(length.toLongLong()));
            m_timer.start(m_bodyTimeout);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this] {
            if (readBody())
                m_timer.start(m_bodyTimeout);
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        m_timer.start(headTimeout);
        if (reply->isFinished())
            finish();
    }

    ~Exchange() override
    {
        // The manager deletes its replies itself when it goes first.
        if (m_reply)
            delete m_reply.data();
    }

    void abortByClient()
    {
        closedByClient = true;
        m_reply->abort();
    }

    bool done = false;
    bool timedOut = false;
    bool closedByClient = false;
    bool tooLarge = false;
    QByteArray body;
    std::coroutine_handle<> waiter;

private:
    // Takes what has arrived; false once the body has passed the size limit.
    bool readBody()
    {
        if (tooLarge || !m_reply->isOpen())
            return !tooLarge;
        const qint64 incoming = m_reply->bytesAvailable();
        if (incoming <= 0)
            return true;
        const qsizetype held = body.size();
        if (held + incoming > NetworkClient::kMaxBodyBytes) {
            refuseAsTooLarge();
            return false;
        }
        // Read straight into the body: growing it by resize() reallocates in
        // place where it can, where appending would copy it whole each time
        // its capacity runs out.
        body.resize(held + qsizetype(incoming));
        const qint64 read = m_reply->read(body.data() + held, incoming);
        body.truncate(held + qsizetype(std::max<qint64>(read, 0)));
        return true;
    }

    void refuseAsTooLarge()
    {
        tooLarge = true;
        m_timer.stop();
        body.clear();
        m_reply->abort();
    }

    void finish()
    {
        if (done)
            return;
        m_timer.stop();
        readBody();
        done = true;
        if (waiter) {
            auto handle = std::exchange(waiter, {});
            handle.resume();
        }
    }

    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    std::chrono::milliseconds m_bodyTimeout;
};

// Holds a plain pointer so that its destruction is trivial.
struct FinishedAwaiter {
    Exchange *exchange;
    bool await_ready() const noexcept { return exchange->done; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { exchange->waiter = handle; }
    void await_resume() const noexcept {}
};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Errors after which a status, if any, does not make the reply an answer:
// the transport broke (network and proxy errors, a refused redirect, an
// abort) or the HTTP exchange itself was malformed.
bool isTransportError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (error < QNetworkReply::ContentAccessDenied) // 1..199: network and proxy errors
        return true;
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

} // namespace

namespace {

// Only an uncompressed body can be measured against its "Content-Length"
// (Qt drops the header when it decompresses).
bool isShortOfDeclaredLength(const HttpResponse &response)
{
    const auto length = response.header("Content-Length");
    const auto encoding = response.header("Content-Encoding");
    if (!length || (encoding && encoding->trimmed().compare("identity", Qt::CaseInsensitive) != 0))
        return false;
    bool ok = false;
    const qint64 declared = length->trimmed().toLongLong(&ok);
    return ok && response.statusCode != 204 && response.statusCode != 304 && response.body.size() < declared;
}

} // namespace

struct NetworkClient::Shared {
    ~Shared()
    {
        // A reply may still be inside one of its signals when the last sender lets go.
        manager.release()->deleteLater();
    }

    std::chrono::milliseconds headTimeout;
    std::chrono::milliseconds bodyTimeout;
    std::unique_ptr<QNetworkAccessManager> manager;
    std::set<Exchange *> active;
    bool closed = false;
};

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

NetworkClient::NetworkClient(std::chrono::milliseconds headTimeout, std::chrono::milliseconds bodyTimeout)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->headTimeout = headTimeout;
    m_shared->bodyTimeout = bodyTimeout;
    m_shared->manager = std::make_unique<QNetworkAccessManager>();
    m_shared->manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_shared->manager->setCookieJar(new NoCookieJar(m_shared->manager.get()));
}

NetworkClient::~NetworkClient() = default;

std::chrono::milliseconds NetworkClient::headTimeout() const
{
    return m_shared->headTimeout;
}
std::chrono::milliseconds NetworkClient::bodyTimeout() const
{
    return m_shared->bodyTimeout;
}
QNetworkAccessManager *NetworkClient::manager() const
{
    return m_shared->manager.get();
}

void NetworkClient::close()
{
    m_shared->closed = true;
    const auto active = m_shared->active;
    for (Exchange *exchange : active)
        exchange->abortByClient();
}

QCoro::Task<HttpResponse> NetworkClient::send(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body)
{
    // The frame keeps the manager alive even if this client goes away meanwhile.
    std::shared_ptr<Shared> shared = m_shared;
    if (shared->closed)
        throw NetworkException::connection();

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // Deleted by the exchange at the frame's end or by the manager, which
    // `shared` keeps: there after the wait.
    QNetworkReply *reply = body ? shared->manager->sendCustomRequest(request, verb, *body)
                                : shared->manager->sendCustomRequest(request, verb);
    std::unique_ptr<Exchange, DeleteLater> exchange(new Exchange(reply, shared->headTimeout, shared->bodyTimeout));
    shared->active.insert(exchange.get());

    FinishedAwaiter finished{exchange.get()};
    co_await finished;
    shared->active.erase(exchange.get());

    if (exchange->timedOut)
        throw NetworkException::timeout();
    if (exchange->tooLarge && !exchange->closedByClient)
        throw NetworkException::unexpectedResponse();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (exchange->closedByClient || isTransportError(error) || !status.isValid())
        throw NetworkException::connection();

    HttpResponse response;
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(exchange->body);
    // Qt can report a body cut short by a closed connection as complete;
    // a declared length that was not reached gives it away.
    if (isShortOfDeclaredLength(response))
        throw NetworkException::connection();
    co_return response;
}

} // namespace corvane
