#pragma once

// A local stand-in for the Corvane web service. Tests start it in-process on
// a free loopback port, give each route the answers it should send (canned
// replies, or scripted faults for a given call), and read back every request
// it received. The executable corvane-devservice serves the same routes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::dev {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True when the two texts are equal but for the case of ASCII letters.
bool equalsIgnoringCase(const std::string &a, const std::string &b);
// The value of the first header with that name (compared without regard to case).
std::optional<std::string> findHeader(const HeaderList &headers, const std::string &name);

// One request as it arrived.
struct LoggedRequest {
    std::string method;
    // The full path, "/api" included.
    std::string path;
    // The route it matched ("GET /workspaces/{w}/projects"), empty when none did.
    std::string route;
    // 1 for the first request on its route, 2 for the next, ...
    int call = 0;
    // The query text as sent (after "?"; empty when there was none) ...
    std::string rawQuery;
    bool hasQuery = false;
    // ... and its pairs in order, decoded as a web service does ("+" is a space).
    std::vector<std::pair<std::string, std::string>> query;
    HeaderList headers;
    std::string body;

    // The value of the first header with that name (compared without regard to case).
    std::optional<std::string> header(const std::string &name) const;
};

// What the service sends back for one request.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    HeaderList headers;

    // Faults: hold back the response head this long ...
    std::chrono::milliseconds delayBeforeHead{0};
    // ... send the body chunked, `chunkBytes` at a time (0: in one piece with
    // its length), waiting `pauseBetweenChunks` before each chunk after the first ...
    std::size_t chunkBytes = 0;
    std::chrono::milliseconds pauseBetweenChunks{0};
    // ... and close the connection after this many chunks instead of ending the body.
    std::optional<int> closeAfterChunks;
    // With chunkBytes: announce the whole length up front and send the pieces
    // unframed, instead of chunked transfer encoding.
    bool declareLength = false;
    // Sends this many spaces before the body, streamed without being held: a
    // huge answer that reads as the same JSON (or the same non-JSON). Without
    // chunkBytes it goes in pieces of 64 KiB with its whole length announced.
    std::size_t padding = 0;

    static Reply json(int status, std::string body);
    static Reply empty(int status);
};

// Answers a request on a route; `params` are the path's placeholders in order.
using Handler = std::function<Reply(const LoggedRequest &request, const std::vector<std::string> &params)>;

class DevService {
public:
    struct Options {
        // Serve HTTPS with a self-signed certificate made at start.
        bool https = false;
        // 0 picks a free port.
        int port = 0;
        std::string host = "127.0.0.1";
    };

    DevService();
    explicit DevService(Options options);
    ~DevService();
    DevService(const DevService &) = delete;
    DevService &operator=(const DevService &) = delete;

    // Starts serving on a background thread; false when the port cannot be bound.
    bool start();
    // Stops serving, interrupting scripted delays; called by the destructor.
    void stop();
    bool isRunning() const;

    int port() const;
    // "http://127.0.0.1:<port>/api" (or https).
    std::string baseUrl() const;
    std::string origin() const;

    // Route keys ("METHOD /path/{placeholder}") of every endpoint, in table order.
    std::vector<std::string> routes() const;
    // Routes outside "/api", keyed by their whole path: "GET /updates/windows.json"
    // (the update feed) and "GET /updates/files/{name}" (installer downloads).
    std::vector<std::string> rootRoutes() const;

    // With https: the PEM text of the certificate made at start, for a client
    // to trust; empty otherwise.
    std::string certificatePem() const;

    // The answer a route gives for every call (unless a fault is scripted).
    void respond(const std::string &route, Reply reply);
    // A route's answer computed per request (replaces the canned reply).
    void setHandler(const std::string &route, Handler handler);
    // The answer of call number `call` (1-based) on a route; overrides everything else.
    void fault(const std::string &route, int call, Reply reply);
    // Answers requests on routes that have no canned reply or handler (instead
    // of 501); faults still come first. Kept by reset().
    void setFallback(std::function<Reply(const LoggedRequest &request)> fallback);
    // Forgets canned replies, handlers, faults, call counts and the log.
    void reset();

    std::vector<LoggedRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvane::dev
