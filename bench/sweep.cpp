// A forced sweep of 100 followed series through the real store and the six real index clients.
// A fake TMDB answers at once (every series' next episode has aired, so all are due); the index
// fakes answer about 100 hits after 200 ms, except one that never answers, so that every series
// waits for the index time-out (1 s here). The fakes run on a thread of their own.
//
//   sweep [--benchmark_...]
//
// Counters: duration_s, cpu_ms_per_series (main-thread CPU), max_gap_ms (the longest gap between
// ticks of a 10 ms main-thread timer, up to the first tick after the sweep), max_gap_cpu_ms (the
// main thread's own CPU inside that gap; the rest it waited for a core), max_tick_cpu_ms (the
// most CPU the main thread spent between two ticks, whatever the gap), and the writes of
// shows.json and activity.json. idle_cpu_ms_per_series is what the ticker's wake-ups alone cost
// over the same time, measured after the sweep: it is part of cpu_ms_per_series, and
// cpu_ms_per_series_less_ticker is the sweep's own share.
// Targets, on a busy machine too: max_gap_ms at most 16 (one frame at 60 Hz),
// cpu_ms_per_series_less_ticker at most 3.

#include "watch/watchlist_store.h"

#include "model/episode_code.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int seriesCount = 100;
constexpr int hitsPerAnswer = 100;
constexpr int indexDelayMs = 200;

struct Request {
    QByteArray method;
    QUrl url;
    QByteArray body;
};

// A small HTTP/1.1 server with keep-alive. The handler gives the body to send, or none for a
// request that is never answered.
class MiniServer : public QTcpServer {
public:
    using Handler = std::function<std::optional<QByteArray>(const Request&)>;
    MiniServer(Handler handler, int delayMs) : m_handler(std::move(handler)), m_delayMs(delayMs) {
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            while (true) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> first = lines.first().trimmed().split(' ');
                qsizetype length = 0;
                for (const QByteArray& line : lines)
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer->size() < end + 4 + length)
                    return;
                Request request{first.value(0), QUrl(QString::fromLatin1(first.value(1))), buffer->mid(end + 4, length)};
                buffer->remove(0, end + 4 + length);
                const std::optional<QByteArray> body = m_handler(request);
                if (!body)
                    continue;
                QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                   QByteArray::number(body->size()) + "\r\nConnection: keep-alive\r\n\r\n" + *body;
                QTimer::singleShot(m_delayMs, socket, [socket, reply] { socket->write(reply); });
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    Handler m_handler;
    int m_delayMs;
};

QString nameOf(int series) {
    static const QStringList first{"Silent", "Northern", "Broken", "Golden", "Hidden", "Crimson", "Last", "Wild", "Iron", "Paper"};
    static const QStringList second{"Harbor", "Kingdom", "Frontier", "Signal", "Orchard", "Empire", "Station", "Valley", "Circuit", "Garden"};
    return first[series % 10] + u' ' + second[series / 10];
}

QString hashFor(const QString& title, int salt) {
    return QString::fromLatin1(
        QCryptographicHash::hash((title + QString::number(salt)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// About 100 releases for a query: half the series' own episodes at several resolutions, the rest
// other series.
struct Release {
    QString title;
    QString hash;
    qint64 seeders;
};
QList<Release> releasesFor(const QString& text, int salt) {
    static const QStringList forms{"%1.%2.1080p.WEB.H264-GRP", "%1.%2.720p.HDTV.x264-KILLERS",
                                   "%1.%2.2160p.WEB-DL.DDP5.1.H.265-FLUX", "%1.%2.480p.x264-mSD"};
    QRandomGenerator random(quint32(qHash(text) + salt));
    const QString dotted = QString(text).replace(u' ', u'.');
    QList<Release> releases;
    for (int i = 0; i < hitsPerAnswer; ++i) {
        const QString owner = i % 2 == 0 ? dotted : nameOf(random.bounded(seriesCount)).replace(u' ', u'.');
        const QString code = episodeCode(1, random.bounded(1, 7));
        const QString title = QString(forms[random.bounded(forms.size())]).arg(owner, code);
        releases.append({title, hashFor(title, salt), qint64(random.bounded(0, 2000))});
    }
    return releases;
}

QByteArray json(const QJsonValue& value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QString magnet(const Release& r) {
    return QStringLiteral("magnet:?xt=urn:btih:") + r.hash + QStringLiteral("&dn=") + r.title;
}

std::optional<QByteArray> knaben(const Request& request) {
    const QString text = QJsonDocument::fromJson(request.body).object().value("query").toString();
    QJsonArray hits;
    for (const Release& r : releasesFor(text, 1))
        hits.append(QJsonObject{{"id", r.hash}, {"title", r.title}, {"magnetUrl", magnet(r)}, {"hash", r.hash},
                                {"seeders", r.seeders}, {"peers", 3}, {"bytes", 1500000000.0},
                                {"date", "2026-03-01T02:00:00Z"}, {"tracker", "1337x"}});
    return json(QJsonObject{{"hits", hits}});
}

std::optional<QByteArray> apibay(const Request& request) {
    const QString text = QUrlQuery(request.url).queryItemValue("q", QUrl::FullyDecoded);
    QJsonArray records;
    for (const Release& r : releasesFor(text, 2))
        records.append(QJsonObject{{"id", r.hash.left(8)}, {"name", r.title}, {"info_hash", r.hash.toUpper()},
                                   {"seeders", QString::number(r.seeders)}, {"leechers", "4"}, {"size", "1500000000"},
                                   {"added", "1772330400"}, {"category", "208"}});
    return json(records);
}

std::optional<QByteArray> eztv(const Request& request) {
    const int series = QUrlQuery(request.url).queryItemValue("imdb_id").toInt() - 1000000;
    QJsonArray torrents;
    for (const Release& r : releasesFor(nameOf(series), 3))
        torrents.append(QJsonObject{{"id", 1}, {"hash", r.hash}, {"title", r.title}, {"magnet_url", magnet(r)},
                                    {"seeds", r.seeders}, {"peers", 2}, {"size_bytes", "1500000000"},
                                    {"date_released_unix", 1772330400}});
    return json(QJsonObject{{"torrents", torrents}, {"torrents_count", torrents.size()}});
}

std::optional<QByteArray> torrentsCsv(const Request& request) {
    const QString text = QUrlQuery(request.url).queryItemValue("q", QUrl::FullyDecoded);
    QJsonArray torrents;
    for (const Release& r : releasesFor(text, 4))
        torrents.append(QJsonObject{{"infohash", r.hash}, {"name", r.title}, {"size_bytes", 1500000000.0},
                                    {"created_unix", 1772330400}, {"seeders", r.seeders}, {"leechers", 1}});
    return json(QJsonObject{{"torrents", torrents}});
}

// Every series' episode 5 aired on 2026-03-01; the season lists episodes 1 to 6.
std::optional<QByteArray> tmdb(const Request& request) {
    const QString path = request.url.path();
    if (path.endsWith("/external_ids"))
        return json(QJsonObject{{"imdb_id", "tt0000001"}});
    if (path.contains("/season/")) {
        QJsonArray episodes;
        for (int e = 1; e <= 6; ++e)
            episodes.append(QJsonObject{{"episode_number", e},
                                        {"air_date", QDate(2026, 2, 1).addDays(7 * e).toString(Qt::ISODate)}});
        return json(QJsonObject{{"episodes", episodes}});
    }
    return json(QJsonObject{{"status", "Returning Series"},
                            {"origin_country", QJsonArray{"US"}},
                            {"next_episode_to_air", QJsonObject{{"season_number", 1}, {"episode_number", 6}}},
                            {"last_episode_to_air", QJsonObject{{"season_number", 1}, {"episode_number", 5}}}});
}

// The fakes on their own thread.
class FakeServices {
public:
    FakeServices() {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_servers.push_back(std::make_unique<MiniServer>(knaben, indexDelayMs));
                m_servers.push_back(std::make_unique<MiniServer>(apibay, indexDelayMs));
                m_servers.push_back(std::make_unique<MiniServer>(eztv, indexDelayMs));
                m_servers.push_back(std::make_unique<MiniServer>(torrentsCsv, indexDelayMs));
                // Nyaa never answers.
                m_servers.push_back(std::make_unique<MiniServer>([](const Request&) { return std::nullopt; }, 0));
                m_servers.push_back(std::make_unique<MiniServer>(knaben, indexDelayMs)); // films only
                m_servers.push_back(std::make_unique<MiniServer>(tmdb, 0));
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeServices() {
        QMetaObject::invokeMethod(&m_context, [this] { m_servers.clear(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString root(int i) const { return QStringLiteral("http://127.0.0.1:%1").arg(m_servers[i]->serverPort()); }

private:
    QThread m_thread;
    QObject m_context;
    std::vector<std::unique_ptr<MiniServer>> m_servers;
};

// Counts finished writes of named files in a folder.
class WriteCounter {
public:
    explicit WriteCounter(const QString& folder) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE | IN_MOVED_TO);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~WriteCounter() {
        m_notifier.reset();
        ::close(m_fd);
    }
    void drain() {
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0)
                    ++m_counts[QString::fromLocal8Bit(event->name)];
                p += sizeof(inotify_event) + event->len;
            }
        }
    }
    int count(const QString& name) {
        drain();
        return m_counts.value(name);
    }

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<QString, int> m_counts;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Main-thread CPU per second of the event loop with nothing but the 10 ms ticker: the part of
// cpu_ms_per_series that is the measurement's own (a wake-up costs over 100 µs on a loaded
// virtual machine).
double idleCpuMsPerSecond() {
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [] {});
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const double before = threadCpuMs();
    ticker.start();
    loop.exec();
    return (threadCpuMs() - before) / 5.0;
}

QCoro::Task<> noTask() {
    co_return;
}

void BM_ForcedSweep(benchmark::State& state) {
    FakeServices fakes;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("state");

    WatchlistStore::Options options;
    options.stateFolder = dir.path() + "/state";
    options.defaultRootFolder = dir.path() + "/root";
    options.indexAddresses.knaben = QUrl(fakes.root(0) + "/v1");
    options.indexAddresses.apibay = fakes.root(1) + "/q.php";
    options.indexAddresses.eztvMirrors = {fakes.root(2)};
    options.indexAddresses.torrentsCsv = fakes.root(3) + "/service/search";
    options.indexAddresses.nyaa = QUrl(fakes.root(4) + "/");
    options.indexAddresses.yts = fakes.root(5);
    options.indexAddresses.transport.timeout = std::chrono::milliseconds(1000);
    options.tmdbBase = fakes.root(6) + "/3";
    options.tvmazeBase = fakes.root(6);
    // Nothing listens on the daemon's port: grabs fail at once.
    options.rpc.port = 9;
    options.rpc.timeout = std::chrono::milliseconds(1000);
    options.countdownInterval = std::chrono::hours(1);
    options.pollInterval = std::chrono::hours(1);
    options.operations.pollDownloads = [] { return noTask(); };
    options.operations.removeLeftoverTorrents = [](int) { return noTask(); };
    options.operations.pauseEngine = [](int, bool) { return noTask(); };
    options.operations.refreshAirInfoNow = [] { return noTask(); };
    options.operations.refreshCalendar = [](bool) {};
    options.operations.startCheckCycle = [](bool) {};

    WatchlistStore store(nullptr, options);
    AppSettings settings = store.settings();
    settings.tmdbAPIKey = "bench-key";
    store.setSettings(settings);
    QList<Show> shows;
    for (int i = 0; i < seriesCount; ++i) {
        Show show;
        show.name = nameOf(i);
        show.tmdbID = 1000 + i;
        show.imdbID = QStringLiteral("tt%1").arg(1000000 + i, 7, 10, QLatin1Char('0'));
        show.downloadedEpisodes = {"S01E01", "S01E02", "S01E03"};
        show.monitorAnchor = "S01E00";
        shows.append(show);
    }
    store.setShows(shows);
    store.saveShows();
    store.flushStateFiles();

    for (auto _ : state) {
        WriteCounter writes(options.stateFolder);
        qint64 maxGap = 0;
        double maxGapCpu = 0;
        double maxTickCpu = 0;
        double maxTickCpuAt = 0;
        QElapsedTimer wall;
        double lastTickCpu = threadCpuMs();
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            const double cpu = threadCpuMs();
            if (gap > maxGap) {
                maxGap = gap;
                maxGapCpu = cpu - lastTickCpu;
            }
            if (cpu - lastTickCpu > maxTickCpu) {
                maxTickCpu = cpu - lastTickCpu;
                maxTickCpuAt = double(wall.elapsed()) / 1000.0;
            }
            lastTickCpu = cpu;
        });

        wall.start();
        const double cpuBefore = threadCpuMs();
        sinceTick.start();
        ticker.start();
        store.setIsChecking(true);
        store.checkAll(true);
        // Waits for the sweep's end without a timer of its own, whose wake-ups would count as
        // the sweep's CPU.
        QEventLoop loop;
        QObject::connect(&store, &WatchlistStore::isCheckingChanged, &loop, [&] {
            if (!store.isChecking())
                loop.quit();
        });
        if (store.isChecking())
            loop.exec();
        // The sweep's last turn ends in a gap that only the next tick sees.
        QEventLoop lastTick;
        QObject::connect(&ticker, &QTimer::timeout, &lastTick, &QEventLoop::quit);
        lastTick.exec();
        store.flushStateFiles();
        const double cpu = threadCpuMs() - cpuBefore;
        ticker.stop();
        const double seconds = double(wall.elapsed()) / 1000.0;

        state.counters["duration_s"] = seconds;
        state.counters["cpu_ms_per_series"] = cpu / seriesCount;
        state.counters["max_gap_ms"] = double(maxGap);
        // How much of that gap the main thread itself worked; the rest it waited for a core.
        state.counters["max_gap_cpu_ms"] = maxGapCpu;
        // The most the main thread worked between two ticks: the longest block of the sweep's own.
        state.counters["max_tick_cpu_ms"] = maxTickCpu;
        state.counters["max_tick_cpu_at_s"] = maxTickCpuAt;
        state.counters["shows_json_writes"] = writes.count("shows.json");
        state.counters["activity_json_writes"] = writes.count("activity.json");
        state.counters["activity_lines"] = double(store.activity().size());
        // Last: the failed adds still under way write lines and files meanwhile.
        const double idle = idleCpuMsPerSecond() * seconds / seriesCount;
        state.counters["idle_cpu_ms_per_series"] = idle;
        state.counters["cpu_ms_per_series_less_ticker"] = cpu / seriesCount - idle;
    }
}
BENCHMARK(BM_ForcedSweep)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
