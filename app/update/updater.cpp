#include "update/updater.h"

#include "corvane/build_config.h"
#include "utils/async.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <coroutine>
#include <stdexcept>

namespace corvane {

namespace {

// The updater keeps no cookies.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// The system's temporary folder. Qt's path is empty when TMPDIR names a folder
// that does not exist, and an empty base would put the download in the current
// folder: the system's own (/tmp, as without TMPDIR) stands in.
QString systemTemporaryFolder()
{
    const QString path = QDir::tempPath();
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir::rootPath() + QStringLiteral("tmp");
}

// The feed names a version, an address, a size and release notes: a few
// kilobytes. A feed past this is not read on.
constexpr qint64 kMaxFeedBytes = 1024 * 1024;

// Aborts from the event loop, so the awaiting coroutine never resumes (and
// frees what called this) inside one of our own handlers.
void abortLater(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Awaits the end of a reply. The coroutine resumes inside the reply's
// finished signal, so an abort from the updater's destructor ends it there
// and then, before the reply goes away with its manager.
struct ReplyFinished {
    QNetworkReply *reply;
    QMetaObject::Connection connection;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        connection = QObject::connect(
            reply, &QNetworkReply::finished, reply,
            [this, waiter] {
                QObject::disconnect(connection);
                waiter.resume();
            },
            Qt::DirectConnection);
    }
    void await_resume() const noexcept {}
};

struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

std::optional<int> httpStatus(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

QNetworkRequest plainRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

} // namespace

Updater::Updater(QString currentVersion, std::optional<QUrl> feedUrl,
                 std::function<QCoro::Task<>()> onInstallerLaunched, QObject *parent)
    : Updater(std::move(currentVersion), std::move(feedUrl), std::move(onInstallerLaunched), Options{}, parent)
{
}

Updater::Updater(QString currentVersion, std::optional<QUrl> feedUrl,
                 std::function<QCoro::Task<>()> onInstallerLaunched, Options options, QObject *parent)
    : QObject(parent), m_currentVersion(std::move(currentVersion)), m_feedUrl(std::move(feedUrl)),
      m_onInstallerLaunched(std::move(onInstallerLaunched)), m_options(std::move(options))
{
    m_client = new QNetworkAccessManager(this);
    m_client->setCookieJar(new NoCookies(m_client));
    m_installerRunner =
        m_options.installerRunner
            ? m_options.installerRunner
            : std::shared_ptr<InstallerRunner>(makeInstallerRunner(QString::fromUtf8(build::signerOrganisation)));
    m_firstCheckTimer.setSingleShot(true);
    m_firstCheckTimer.setInterval(m_options.firstCheckAfter);
    m_checkTimer.setInterval(m_options.checkEvery);
    connect(&m_firstCheckTimer, &QTimer::timeout, this, [this] { spawn(check(false)); });
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { spawn(check(false)); });
}

Updater::~Updater()
{
    // Requests in flight end now, so the coroutines waiting on them finish
    // (and see that the updater is closing) instead of waiting forever.
    m_closing = true;
    m_firstCheckTimer.stop();
    m_checkTimer.stop();
    const auto replies = m_client->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

bool Updater::busy() const
{
    return m_status == UpdateStatus::downloading || m_status == UpdateStatus::installing;
}

bool Updater::showBanner() const
{
    if (!m_update)
        return false;
    if (m_update->required)
        return true;
    if (m_dismissedVersion && *m_dismissedVersion == m_update->version)
        return busy();
    return true;
}

QString Updater::downloadFolder() const
{
    return m_folder ? m_folder->path() : QString();
}

void Updater::set(UpdateStatus status)
{
    m_status = status;
    emit changed();
}

void Updater::start()
{
    if (!m_feedUrl)
        return;
    m_firstCheckTimer.start();
    m_checkTimer.start();
}

void Updater::dismiss()
{
    if (!m_update || m_update->required)
        return;
    m_dismissedVersion = m_update->version;
    emit changed();
}

QCoro::Task<> Updater::check(bool userAsked)
{
    if (!m_feedUrl || m_status == UpdateStatus::checking || busy())
        co_return;
    set(UpdateStatus::checking);
    QPointer<Updater> self(this);

    bool read = false;
    std::optional<AppUpdate> found;
    try {
        ReplyPtr reply(m_client->get(plainRequest(*m_feedUrl)));
        bool tooLarge = false;
        QTimer limit;
        limit.setSingleShot(true);
        // Owned by `reply` and by the manager, so there while the updater is.
        QNetworkReply *raw = reply.get();
        connect(&limit, &QTimer::timeout, raw, [raw] { abortLater(raw); });
        connect(raw, &QNetworkReply::downloadProgress, &limit, [raw, &tooLarge](qint64 received, qint64 total) {
            if (!tooLarge && std::max(received, total) > kMaxFeedBytes) {
                tooLarge = true;
                abortLater(raw);
            }
        });
        limit.start(m_options.feedTimeout);
        ReplyFinished finished{raw, {}};
        co_await finished;
        if (!self || m_closing)
            co_return;
        limit.stop();
        if (!tooLarge && httpStatus(*raw) == 200 && raw->error() == QNetworkReply::NoError) {
            const QByteArray body = raw->readAll();
            const auto feed = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
            if (feed.is_object()) {
                found = AppUpdate::fromFeed(feed, m_currentVersion);
                read = true;
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Update check: ") + QString::fromUtf8(e.what());
    }
    if (!self || m_closing)
        co_return;
    // An installation started meanwhile owns the status; this result is dropped.
    if (busy())
        co_return;
    if (read) {
        m_update = found;
        m_error.reset();
        set(found ? UpdateStatus::available : UpdateStatus::upToDate);
        co_return;
    }
    if (userAsked)
        m_error = updateTexts::kCheckFailed;
    else
        m_error.reset();
    set(m_update ? UpdateStatus::available : UpdateStatus::failed);
}

QCoro::Task<> Updater::install()
{
    if (!m_update || busy())
        co_return;
    const AppUpdate update = *m_update;
    std::shared_ptr<InstallerRunner> runner = m_installerRunner;
    QPointer<Updater> self(this);
    m_error.reset();
    // No percentage until the size is known.
    m_progress.reset();
    set(UpdateStatus::downloading);

    std::optional<QString> failure;
    try {
        // A fresh folder only we can enter, and a file made anew in it: nothing
        // planted in the temporary folder can redirect the write.
        const QString base = m_options.temporaryFolder.isEmpty() ? systemTemporaryFolder() : m_options.temporaryFolder;
        auto folder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("Corvane-update-XXXXXX")));
        if (!folder->isValid())
            throw std::runtime_error("cannot make the download folder: " + folder->errorString().toStdString());
        if (!isPlainVersion(update.version))
            throw std::runtime_error("the version cannot name a file");
        m_folder = std::move(folder);
        const QString path =
            m_folder->filePath(QStringLiteral("Corvane-Setup-") + update.version + QStringLiteral(".exe"));

        co_await download(update, path);
        if (!self || m_closing)
            co_return;
        const bool signedByUs = co_await runner->isSignedByUs(path);
        if (!self || m_closing)
            co_return;
        if (!signedByUs) {
            if (!QFile::remove(path))
                qDebug().noquote() << QStringLiteral("Update: could not delete ") + path;
            throw UpdateException{updateTexts::kNotVerified};
        }
        set(UpdateStatus::installing);
        co_await runner->launch(path);
        if (!self || m_closing)
            co_return;
        // The installer runs from the folder: it stays.
        m_folder->setAutoRemove(false);
        if (m_onInstallerLaunched)
            co_await m_onInstallerLaunched();
        co_return;
    } catch (const UpdateException &e) {
        failure = e.message;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Update install: ") + QString::fromUtf8(e.what());
        failure = updateTexts::kDownloadFailed;
    } catch (...) {
        failure = updateTexts::kDownloadFailed;
    }
    if (!self || m_closing)
        co_return;
    m_folder.reset();
    m_error = failure;
    m_progress.reset();
    set(UpdateStatus::available);
}

QCoro::Task<> Updater::download(AppUpdate update, QString path)
{
    QFile file(path);
    // NewOnly: fails on any existing name, a link included.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());

    QPointer<Updater> self(this);
    ReplyPtr reply(m_client->get(plainRequest(update.url)));
    // Owned by `reply` and by the manager, so there while the updater is.
    QNetworkReply *raw = reply.get();
    QTimer head;
    QTimer idle;
    head.setSingleShot(true);
    idle.setSingleShot(true);
    idle.setInterval(m_options.downloadIdleTimeout);
    bool timedOut = false;
    bool refused = false;
    bool writeFailed = false;
    bool headSeen = false;
    std::optional<qint64> total;
    qint64 received = 0;

    const auto expire = [raw, &timedOut] {
        timedOut = true;
        abortLater(raw);
    };
    connect(&head, &QTimer::timeout, raw, expire);
    connect(&idle, &QTimer::timeout, raw, expire);
    // The final answer's head: check its status, learn the size. A redirect's
    // head is passed over (Qt reports it before it has set the target): the
    // reply goes on to follow it, or ends on it, and the status at the end
    // is judged below.
    const auto onHead = [&, raw]() -> bool {
        if (headSeen)
            return !refused;
        const std::optional<int> status = httpStatus(*raw);
        if (!status || (*status >= 300 && *status < 400))
            return false;
        headSeen = true;
        head.stop();
        idle.start();
        if (*status != 200) {
            refused = true;
            abortLater(raw);
            return false;
        }
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > 0)
            total = length.toLongLong();
        else if (update.size)
            total = *update.size;
        if (total && *total >= 1) {
            m_progress = 0.0;
            emit changed();
        }
        return true;
    };
    const auto onData = [&, raw] {
        if (timedOut || writeFailed || !onHead())
            return;
        idle.start();
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            abortLater(raw);
            return;
        }
        received += chunk.size();
        if (total && *total >= 1) {
            m_progress = std::clamp(double(received) / double(*total), 0.0, 1.0);
            emit changed();
        }
    };
    connect(raw, &QNetworkReply::metaDataChanged, this, [&] { onHead(); });
    connect(raw, &QNetworkReply::readyRead, this, onData);
    head.start(m_options.downloadHeadTimeout);

    ReplyFinished finished{raw, {}};
    co_await finished;
    if (!self)
        co_return;
    head.stop();
    idle.stop();
    if (!timedOut && !refused && !writeFailed && !m_closing)
        onData();
    disconnect(raw, nullptr, this, nullptr);
    if (m_closing)
        co_return;
    const bool flushed = file.flush();
    file.close();

    if (refused || (httpStatus(*raw) && *httpStatus(*raw) != 200 && !timedOut))
        throw UpdateException{updateTexts::kDownloadRefused};
    if (timedOut)
        throw std::runtime_error("the download timed out");
    if (writeFailed || !flushed)
        throw std::runtime_error("cannot write " + path.toStdString());
    if (raw->error() != QNetworkReply::NoError)
        throw std::runtime_error("download failed: " + raw->errorString().toStdString());
}

} // namespace corvane
