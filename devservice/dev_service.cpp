/*
 * Runs a local HTTP or HTTPS server that answers a client in place of its real backend. Every GET,
 * POST, PUT, PATCH and DELETE reaches Impl::serve, which logs the request, matches it against
 * fixed route keys such as "GET /user", and picks an answer under one mutex. Impl::write then
 * sends that Reply, with optional delays, padding, chunking or an early close, and stop() cuts
 * short any pause through a condition variable. start() binds the port and runs the server on its
 * own thread. respond, setHandler and fault accept only keys from the two route tables.
 */
#include "devservice/dev_service.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::dev {

namespace {

// Every endpoint the client calls, relative to "/api".
const std::vector<std::string> &routeTable()
{
    // Keys are "METHOD path" with one space. {w} and {id} match any non-empty segment.
    // requireRoute compares whole strings, so callers must pass a key exactly as written here.
    static const std::vector<std::string> table = {
        "POST /login",
        "POST /logout",
        "POST /tokens/revoke",
        "GET /user",
        "GET /workspaces",
        "GET /workspaces/{w}/projects",
        "POST /workspaces/{w}/projects",
        "PUT /workspaces/{w}/projects/{id}",
        "DELETE /workspaces/{w}/projects/{id}",
        "POST /workspaces/{w}/projects/{id}/complete",
        "POST /workspaces/{w}/projects/{id}/reopen",
        "GET /workspaces/{w}/projects/{id}/tasks",
        "POST /workspaces/{w}/projects/{id}/tasks",
        "PATCH /workspaces/{w}/tasks/{id}",
        "DELETE /workspaces/{w}/tasks/{id}",
        "GET /workspaces/{w}/projects/{id}/ticket-keys",
        "POST /workspaces/{w}/projects/{id}/tasks/from-ticket-keys",
        "GET /workspaces/{w}/tags",
        "POST /workspaces/{w}/tags",
        "PUT /workspaces/{w}/tags/{id}",
        "DELETE /workspaces/{w}/tags/{id}",
        "GET /workspaces/{w}/time-entries",
        "POST /workspaces/{w}/time-entries",
        "PUT /workspaces/{w}/time-entries/{id}",
        "DELETE /workspaces/{w}/time-entries/{id}",
        "GET /workspaces/{w}/timer/current",
        "POST /workspaces/{w}/timer/start",
        "POST /workspaces/{w}/timer/{id}/stop",
        "PATCH /workspaces/{w}/timer/{id}",
        "GET /workspaces/{w}/reports",
        "GET /workspaces/{w}/sync/changes",
        "POST /workspaces/{w}/sync/push",
    };
    return table;
}

// Stripped from request paths before they are matched against routeTable, and appended to origin()
// by baseUrl().
const std::string kPrefix = "/api";

// Routes outside "/api", matched against the whole path: the update feed and
// the installers it points to.
const std::vector<std::string> &rootRouteTable()
{
    static const std::vector<std::string> table = {
        "GET /updates/windows.json",
        "GET /updates/files/{name}",
    };
    return table;
}

// Skips the first character, assumed to be '/', then splits on '/'. "/workspaces/7/tags" gives
// ["workspaces","7","tags"]. "/user/" gives ["user",""], so a trailing slash never matches
// "/user". "" gives no segments.
std::vector<std::string> routeSegments(const std::string &path)
{
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return segments;
}

// Matches `method path` against a route key, collecting the placeholders.
bool matchRoute(const std::string &route, const std::string &method, const std::string &path,
                std::vector<std::string> *params)
{
    // The method must equal the text before the space and have the same length, so "PUT" does not
    // match a "PATCH" key.
    const std::size_t space = route.find(' ');
    if (route.compare(0, space, method) != 0 || space != method.size())
        return false;
    const auto pattern = routeSegments(route.substr(space + 1));
    const auto segments = routeSegments(path);
    if (pattern.size() != segments.size())
        return false;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::string &want = pattern[i];
        // A placeholder must be at least three characters wrapped in braces. Its values are
        // collected in order: "PUT /workspaces/{w}/tags/{id}" against "/workspaces/ab/tags/9"
        // yields ["ab","9"].
        if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
            if (segments[i].empty())
                return false;
            found.push_back(segments[i]);
        } else if (want != segments[i]) {
            return false;
        }
    }
    *params = std::move(found);
    return true;
}

// Returns -1 for anything that is not a hex digit, which decodeQueryPart uses to reject a
// malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding of a query part: "%XX" escapes and "+" as a space.
std::string decodeQueryPart(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Returns no pairs for an empty string. Otherwise it splits on '&' and then on the first '=',
// keeping order and duplicates. A part without '=' gets an empty value, and "a=1&" also yields a
// trailing ("","") pair.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string &raw)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (raw.empty())
        return pairs;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('&', start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string part = raw.substr(start, end - start);
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos)
            pairs.emplace_back(decodeQueryPart(part), "");
        else
            pairs.emplace_back(decodeQueryPart(part.substr(0, eq)), decodeQueryPart(part.substr(eq + 1)));
        start = end + 1;
    }
    return pairs;
}

// A self-signed certificate for 127.0.0.1 and localhost.
struct Certificate {
    // Both pointers are owned and freed in the destructor; copying is disabled so each is freed
    // once.
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;

    Certificate()
    {
        // A P-256 elliptic-curve key is generated anew for every instance, and so for every HTTPS
        // start().
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        if (!key || !cert)
            throw std::runtime_error("cannot make a certificate");
        // Version value 2 means an X.509 v3 certificate, which the subject-alternative-name
        // extension below needs.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from one hour back to one day ahead. A service left running longer than a day
        // presents an expired certificate.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                                   -1, 0);
        // The issuer name equals the subject name and the key signs its own certificate, which
        // makes it self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // If the extension cannot be built it is silently left out, and the certificate still gets
        // signed.
        if (X509_EXTENSION *ext =
                X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        if (!X509_sign(cert, key, EVP_sha256()))
            throw std::runtime_error("cannot sign the certificate");
    }
    // Returns an empty string when the memory BIO cannot be made or the write fails.
    std::string pem() const
    {
        std::string text;
        if (BIO *bio = BIO_new(BIO_s_mem())) {
            if (PEM_write_bio_X509(bio, cert) == 1) {
                char *data = nullptr;
                const long size = BIO_get_mem_data(bio, &data);
                text.assign(data, static_cast<std::size_t>(size));
            }
            BIO_free(bio);
        }
        return text;
    }
    ~Certificate()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    Certificate(const Certificate &) = delete;
    Certificate &operator=(const Certificate &) = delete;
};

} // namespace

// Compares byte by byte with ASCII case folding. The size check comes first so std::equal never
// reads past b.
bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns the first match in list order; later headers with the same name are ignored.
std::optional<std::string> findHeader(const HeaderList &headers, const std::string &name)
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> LoggedRequest::header(const std::string &name) const
{
    return findHeader(headers, name);
}

Reply Reply::json(int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::empty(int status)
{
    Reply reply;
    reply.status = status;
    return reply;
}

// mutex guards the reply tables, fallback, call counts and log. waitMutex guards only stopping, so
// pauses never hold the main mutex.
struct DevService::Impl {
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::string certificatePem;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // respond and setHandler each erase the other table's entry, so a route has at most one of the
    // two.
    std::map<std::string, Reply> canned;
    std::map<std::string, Handler> handlers;
    std::function<Reply(const LoggedRequest &)> fallback;
    // Keyed by route and call number; calls holds the per-route count since the last reset.
    std::map<std::pair<std::string, int>, Reply> faults;
    std::map<std::string, int> calls;
    std::vector<LoggedRequest> log;

    std::mutex waitMutex;
    std::condition_variable waitChanged;
    bool stopping = false;

    // Waits `duration` unless the service stops first; false when it stopped.
    bool pause(std::chrono::milliseconds duration)
    {
        std::unique_lock lock(waitMutex);
        // wait_for with a predicate returns true once stopping is set, so the result is negated.
        return !waitChanged.wait_for(lock, duration, [this] { return stopping; });
    }

    void serve(const httplib::Request &req, httplib::Response &res)
    {
        LoggedRequest logged;
        logged.method = req.method;
        logged.path = req.path;
        // The query is taken from the raw target. hasQuery is true even for a bare "?", and
        // rawQuery stays undecoded.
        const std::size_t mark = req.target.find('?');
        if (mark != std::string::npos) {
            logged.hasQuery = true;
            logged.rawQuery = req.target.substr(mark + 1);
            logged.query = parseQuery(logged.rawQuery);
        }
        for (const auto &[key, value] : req.headers) {
            // These entries describe the connection rather than headers the client sent, so they
            // are left out of the log.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT")
                continue;
            logged.headers.emplace_back(key, value);
        }
        logged.body = req.body;
        // Answers go out uncompressed, so a scripted chunk reaches the client
        // when it is written, not when a compressor flushes. (The request is
        // the server's own object; only its view here is const.)
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");

        std::vector<std::string> params;
        // Paths under "/api" are matched against routeTable after the prefix is stripped; all
        // other paths are matched whole against rootRouteTable.
        if (req.path.compare(0, kPrefix.size(), kPrefix) == 0) {
            const std::string path = req.path.substr(kPrefix.size());
            for (const auto &route : routeTable()) {
                if (matchRoute(route, req.method, path, &params)) {
                    logged.route = route;
                    break;
                }
            }
        } else {
            for (const auto &route : rootRouteTable()) {
                if (matchRoute(route, req.method, req.path, &params)) {
                    logged.route = route;
                    break;
                }
            }
        }

        Reply reply;
        Handler handler;
        std::function<Reply(const LoggedRequest &)> fallbackHandler;
        bool answered = false;
        {
            std::lock_guard lock(mutex);
            if (!logged.route.empty())
                logged.call = ++calls[logged.route];
            log.push_back(logged);
            // Precedence: unknown route 404, then a fault for this call, then a handler, then a
            // canned reply, then the fallback, else 501.
            if (logged.route.empty()) {
                reply = Reply::json(404, R"({"message":"Not found","code":"not_found"})");
                answered = true;
            } else if (auto fault = faults.find({logged.route, logged.call}); fault != faults.end()) {
                reply = fault->second;
                answered = true;
            } else if (auto found = handlers.find(logged.route); found != handlers.end()) {
                handler = found->second;
            } else if (auto cannedReply = canned.find(logged.route); cannedReply != canned.end()) {
                reply = cannedReply->second;
                answered = true;
            } else if (fallback) {
                fallbackHandler = fallback;
            } else {
                reply = Reply::json(501, R"({"message":"No answer set for this route","code":"not_implemented"})");
                answered = true;
            }
        }
        // Handlers run after the lock is released. They may therefore block or call respond and
        // the other setters without stalling other requests or deadlocking.
        if (!answered)
            reply = handler ? handler(logged, params) : fallbackHandler(logged);
        write(reply, res);
    }

    void write(const Reply &reply, httplib::Response &res)
    {
        // If stop() interrupts the delay, the client gets a bare 503 instead of the scripted
        // reply.
        if (reply.delayBeforeHead.count() > 0 && !pause(reply.delayBeforeHead)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        for (const auto &[key, value] : reply.headers)
            res.set_header(key, value);
        // Without chunking or padding the body is sent in one piece, and an empty body sets no
        // content at all.
        if (reply.chunkBytes == 0 && reply.padding == 0) {
            if (!reply.body.empty())
                res.set_content(reply.body, reply.contentType);
            return;
        }
        constexpr std::size_t kPaddingPiece = 64 * 1024;
        // One shared run of spaces serves every padding piece, so a piece of padding is never
        // longer than kPaddingPiece.
        static const std::string spaces(kPaddingPiece, ' ');
        struct Stream {
            std::string body;
            std::size_t padding;
            std::size_t chunkBytes;
            std::chrono::milliseconds pauseFor;
            std::optional<int> closeAfter;
            std::size_t sent = 0;
            int chunks = 0;
        };
        // Held through a shared_ptr because the provider lambdas run after write() returns. With
        // chunkBytes 0, pieces are 64 KiB: padding 100000 plus a 10-byte body goes out as 65536
        // spaces, 34464 spaces, then 10 body bytes.
        auto stream = std::make_shared<Stream>(Stream{reply.body, reply.padding,
                                                      reply.chunkBytes ? reply.chunkBytes : kPaddingPiece,
                                                      reply.pauseBetweenChunks, reply.closeAfterChunks});
        const std::size_t total = reply.padding + reply.body.size();
        // Sends the next piece (the padding and the body never share one);
        // false closes the connection.
        auto next = [this, stream, total](httplib::DataSink &sink) {
            // Checked before completion, so once the piece count reaches closeAfterChunks the
            // connection is dropped instead of finished.
            if (stream->closeAfter && stream->chunks >= *stream->closeAfter)
                return false;
            if (stream->sent >= total) {
                sink.done();
                return true;
            }
            // No pause before the first piece. A pause cut short by stop() closes the connection.
            if (stream->chunks > 0 && stream->pauseFor.count() > 0 && !pause(stream->pauseFor))
                return false;
            std::size_t size = 0;
            const char *data = nullptr;
            if (stream->sent < stream->padding) {
                size = std::min({stream->chunkBytes, kPaddingPiece, stream->padding - stream->sent});
                data = spaces.data();
            } else {
                const std::size_t offset = stream->sent - stream->padding;
                size = std::min(stream->chunkBytes, stream->body.size() - offset);
                data = stream->body.data() + offset;
            }
            if (!sink.write(data, size))
                return false;
            stream->sent += size;
            ++stream->chunks;
            return true;
        };
        // Padding alone or declareLength sends a Content-Length of the padding plus the body;
        // otherwise chunked transfer encoding is used.
        if (reply.declareLength || reply.chunkBytes == 0) {
            res.set_content_provider(total, reply.contentType,
                                     [next](std::size_t, std::size_t, httplib::DataSink &sink) { return next(sink); });
        } else {
            res.set_chunked_content_provider(reply.contentType,
                                             [next](std::size_t, httplib::DataSink &sink) { return next(sink); });
        }
    }
};

DevService::DevService() : DevService(Options{}) {}

DevService::DevService(Options options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
}

DevService::~DevService()
{
    stop();
}

bool DevService::start()
{
    // Calling start() again while a server exists does nothing and reports success.
    if (m_impl->server)
        return true;
    {
        // Cleared so that after a stop() and restart, pauses do not return at once.
        std::lock_guard lock(m_impl->waitMutex);
        m_impl->stopping = false;
    }
    if (m_impl->options.https) {
        // A fresh certificate each start means certificatePem() changes every time the service
        // starts over HTTPS.
        Certificate certificate;
        m_impl->certificatePem = certificate.pem();
        m_impl->server = std::make_unique<httplib::SSLServer>(certificate.cert, certificate.key);
    } else {
        m_impl->server = std::make_unique<httplib::Server>();
    }
    httplib::Server &server = *m_impl->server;
    server.set_keep_alive_timeout(2);
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    // The library's default, SO_REUSEPORT, lets a second service listen on
    // the same port and the kernel then splits the connections between them:
    // one program's requests would reach another service that does not know
    // its token. SO_REUSEADDR alone still allows a restart on the port.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The raw pointer stays valid because stop(), also called by the destructor, joins the thread
    // and drops the server before Impl goes away.
    Impl *impl = m_impl.get();
    auto serve = [impl](const httplib::Request &req, httplib::Response &res) { impl->serve(req, res); };
    // Every path goes to serve, which does its own routing; other methods such as HEAD or OPTIONS
    // are not registered.
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Patch(".*", serve);
    server.Delete(".*", serve);

    // Port 0 asks for any free port. A non-positive result, or a failed bind on a fixed port,
    // drops the server so isRunning() is false and start() can be retried.
    int port = m_impl->options.port;
    if (port == 0) {
        port = server.bind_to_any_port(m_impl->options.host);
    } else if (!server.bind_to_port(m_impl->options.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        m_impl->server.reset();
        return false;
    }
    m_impl->port = port;
    m_impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() only takes effect once the server runs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void DevService::stop()
{
    if (!m_impl->server)
        return;
    {
        std::lock_guard lock(m_impl->waitMutex);
        // Set and signalled before server->stop(), so handlers paused in write() return at once
        // and the listener thread can be joined.
        m_impl->stopping = true;
    }
    m_impl->waitChanged.notify_all();
    m_impl->server->stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->server.reset();
}

bool DevService::isRunning() const
{
    // True from a successful start() until stop(), even before the listener thread is running.
    return m_impl->server != nullptr;
}

int DevService::port() const
{
    return m_impl->port;
}

std::string DevService::origin() const
{
    // Uses the configured host as given; the port is 0 before the first successful start().
    return std::string(m_impl->options.https ? "https" : "http") + "://" + m_impl->options.host + ":" +
           std::to_string(m_impl->port);
}

std::string DevService::baseUrl() const
{
    return origin() + kPrefix;
}

std::vector<std::string> DevService::routes() const
{
    return routeTable();
}

std::vector<std::string> DevService::rootRoutes() const
{
    return rootRouteTable();
}

std::string DevService::certificatePem() const
{
    return m_impl->certificatePem;
}

namespace {
// Exact string match against both tables; anything else throws std::invalid_argument.
void requireRoute(const std::string &route)
{
    const auto &table = routeTable();
    const auto &root = rootRouteTable();
    if (std::find(table.begin(), table.end(), route) == table.end() &&
        std::find(root.begin(), root.end(), route) == root.end())
        throw std::invalid_argument("no such route: " + route);
}
} // namespace

void DevService::respond(const std::string &route, Reply reply)
{
    requireRoute(route);
    std::lock_guard lock(m_impl->mutex);
    m_impl->handlers.erase(route);
    m_impl->canned[route] = std::move(reply);
}

void DevService::setHandler(const std::string &route, Handler handler)
{
    requireRoute(route);
    std::lock_guard lock(m_impl->mutex);
    m_impl->canned.erase(route);
    m_impl->handlers[route] = std::move(handler);
}

// Fires only when the route's count equals call, e.g. call 2 hits the second request since the
// last reset. It outranks handlers and canned replies and stays stored until reset().
void DevService::fault(const std::string &route, int call, Reply reply)
{
    requireRoute(route);
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults[{route, call}] = std::move(reply);
}

// Used only for known routes with no fault, handler or canned reply; reset() does not clear it.
void DevService::setFallback(std::function<Reply(const LoggedRequest &)> fallback)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->fallback = std::move(fallback);
}

// Also restarts call numbering, so faults added afterwards count from 1 again.
void DevService::reset()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->canned.clear();
    m_impl->handlers.clear();
    m_impl->faults.clear();
    m_impl->calls.clear();
    m_impl->log.clear();
}

std::vector<LoggedRequest> DevService::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    // Returns a copy, so the caller can read it while requests keep arriving.
    return m_impl->log;
}

void DevService::clearRequests()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->log.clear();
}

} // namespace corvane::dev
