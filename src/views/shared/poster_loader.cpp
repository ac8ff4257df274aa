/*
 * An address moves between three holders: the image cache, the in-flight set and the failed set.
 * image() answers from the cache or starts fetch(), whose coroutine waits for the reply and passes
 * it to finish(). That takes the address out of the in-flight set and files it as cached or failed
 * before emitting the matching signal. An image the cache has evicted is in neither set, so the
 * next image() call for it fetches again.
 */
#include "views/shared/poster_loader.h"

#include "platform/http_fetch.h"

#include <QCoroTask>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Images are small; a reply larger than this is not a poster.
constexpr qint64 kMaxPosterBytes = 8 * 1024 * 1024;

// The address is taken by value because the coroutine outlives the call that started it; a
// reference could dangle across the wait.
QCoro::Task<void> fetchPoster(QPointer<PosterLoader> loader, QUrl url, QNetworkAccessManager* manager,
                              std::function<void(PosterLoader*, const QUrl&, const QByteArray&, bool)> done) {
    HttpRequest request;
    request.url = url;
    request.maxBytes = kMaxPosterBytes;
    request.deadline = std::chrono::milliseconds(60000);
    const HttpReply reply = co_await httpFetch(std::move(request), manager);
    // The loader can be destroyed while the request runs; the guarded pointer is then null and the
    // reply is dropped.
    if (!loader)
        co_return;
    done(loader.data(), url, reply.body, reply.isOK());
}

} // namespace

QString PosterLoader::defaultImageBase() {
    return QStringLiteral("https://image.tmdb.org");
}

PosterLoader::PosterLoader(QString imageBase, QObject* parent)
    : QObject(parent), m_imageBase(std::move(imageBase)) {
    // Sizes and paths bring their own leading slash, so one left here would be doubled.
    while (m_imageBase.endsWith(QLatin1Char('/')))
        m_imageBase.chop(1);
    m_cache.setMaxCost(kCacheBytes);
}

PosterLoader::~PosterLoader() = default;

bool PosterLoader::isPlainPosterPath(const QString& path) {
    // The first character after the slash may not be a dot and no second slash is allowed:
    // "/abc.jpg" passes, "/../x" does not.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    return plain.match(path).hasMatch();
}

std::optional<QUrl> PosterLoader::posterUrl(const std::optional<QString>& posterPath, const QString& size) const {
    if (!posterPath || !isPlainPosterPath(*posterPath))
        return std::nullopt;
    const QUrl url(m_imageBase + size + *posterPath, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QImage PosterLoader::image(const QUrl& url) {
    if (const QImage* cached = m_cache.object(url))
        return *cached;
    if (!m_inFlight.contains(url) && !m_failed.contains(url))
        fetch(url);
    return {};
}

void PosterLoader::fetch(const QUrl& url) {
    m_inFlight.insert(url);
    ++m_requestsStarted;
    fetchPoster(QPointer<PosterLoader>(this), url, m_manager,
                [](PosterLoader* loader, const QUrl& u, const QByteArray& body, bool ok) { loader->finish(u, body, ok); });
}

void PosterLoader::finish(const QUrl& url, const QByteArray& body, bool ok) {
    m_inFlight.remove(url);
    QImage decoded;
    if (ok)
        decoded.loadFromData(body);
    // A failed request skips decoding and leaves the image null, so it ends here together with a
    // body that is no readable image.
    if (decoded.isNull()) {
        m_failed.insert(url);
        emit failed(url);
        return;
    }
    const qint64 cost = std::max<qint64>(1, decoded.sizeInBytes());
    if (cost > kCacheBytes) {
        // Too large to keep: say it loaded is pointless, so treat it as a failure.
        m_failed.insert(url);
        emit failed(url);
        return;
    }
    // The cache owns the new image and would delete it at once if its cost exceeded the limit,
    // hence the size check before this.
    m_cache.insert(url, new QImage(std::move(decoded)), cost);
    emit loaded(url);
}

void PosterLoader::remember(const QUrl& url, const QImage& image) {
    if (image.isNull())
        return;
    // With the failure forgotten, image() may fetch this address again once the picture is
    // evicted.
    m_failed.remove(url);
    m_cache.insert(url, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
    emit loaded(url);
}

PosterLoader* PosterLoader::shared() {
    static PosterLoader* loader = new PosterLoader();
    return loader;
}
