#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

// Loads TMDB poster images for the series and film views. Each address is fetched once; decoded
// images are kept in a cache bounded by their size in bytes, and a failed address is not asked
// again while the loader lives. Views ask for an image at every refresh and show their
// placeholder until `loaded` names the address.
class PosterLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCacheBytes = 32LL * 1024 * 1024;
    static QString defaultImageBase(); // "https://image.tmdb.org"

    explicit PosterLoader(QString imageBase = defaultImageBase(), QObject* parent = nullptr);
    ~PosterLoader() override;

    // base + size + path, or none when the path is not a plain poster path ("/abc123.jpg"):
    // anything that could point the request elsewhere ("/../", "?", "#", "//host") is refused.
    std::optional<QUrl> posterUrl(const std::optional<QString>& posterPath, const QString& size = QStringLiteral("/t/p/w92")) const;
    static bool isPlainPosterPath(const QString& path);

    // The decoded image when it is loaded; otherwise starts one fetch (unless one runs or the
    // address failed before) and returns a null image.
    QImage image(const QUrl& url);
    bool hasFailed(const QUrl& url) const { return m_failed.contains(url); }
    // Puts an image in the cache as if it had been fetched (screenshots draw without a network).
    void remember(const QUrl& url, const QImage& image);
    int requestsStarted() const { return m_requestsStarted; }
    qint64 cachedBytes() const { return m_cache.totalCost(); }

    // The application's shared loader for TMDB's image service.
    static PosterLoader* shared();

    void setNetworkManager(QNetworkAccessManager* manager) { m_manager = manager; }

signals:
    void loaded(const QUrl& url);
    void failed(const QUrl& url);

private:
    void fetch(const QUrl& url);
    void finish(const QUrl& url, const QByteArray& body, bool ok);

    QString m_imageBase;
    QCache<QUrl, QImage> m_cache;
    QSet<QUrl> m_inFlight;
    QSet<QUrl> m_failed;
    int m_requestsStarted = 0;
    QNetworkAccessManager* m_manager = nullptr;
};
