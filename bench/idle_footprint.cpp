// The built program left alone: 200 followed series, nothing downloading. It runs in a network
// namespace of its own with only loopback when this runs as root (else on the host, with its
// default ports), on temporary XDG folders, on an X display (Xvfb) and session bus of its own. After
// a settling minute it is sampled for a minute, once a second. Five cases:
//   never_shown         a tray host is there from the start; the window never opens
//   shown_then_hidden   the same, the window opened (a show request) and hidden again (the tray item's click)
//   closed_to_tray      no tray at start, so the window opens; a tray host comes, and the window goes
//                       to the background (the tray item's click)
//   heavy_user          a heavy user at rest (1,000 series, 300 films, 5,000 history records, 500
//                       activity lines; nothing downloading or sharing), a tray host from the start;
//                       the window opened once, held open a few seconds, and hidden (the tray item's click)
//   window_shown        a tray host from the start; the window opened (a show request) and left open on
//                       screen while sampling
//   empty_hidden        no series, films or history; the window opened once, held open a few seconds,
//                       and hidden (the tray item's click): the empty state beside the next three
//   empty_shown         the same empty state, the window left open on screen while sampling
//   download_hidden     the heavy user with one download followed: a torrent the daemon holds that
//                       finds no peer (its tracker is a closed port), so each poll answers the same;
//                       the window opened, held open and hidden as for the heavy user
//   download_shown      the same, the window left open on screen while sampling
//
//   idle_footprint [--benchmark_filter='case:3'] [--benchmark_...]
//   GF_APP_BINARY=<path>  another program than the one built beside this one
//   GF_IDLE_SETTLE_S / GF_IDLE_SAMPLE_S  other settling and sampling times (seconds)
//   GF_IDLE_OPEN_S        how long the heavy user's window stays open (seconds, 5)
//
// Counters: rss_mb (largest resident set seen while sampling) and cpu_percent (of one core, user +
// system, over the sampling minute) of the program; daemon_rss_mb and daemon_cpu_percent of its
// download daemon, for reference. The heavy user's case adds tray_rss_mb (resident before the
// window first opens) and open_rss_mb (largest resident set while the window is open).
// Targets: rss_mb under 60, cpu_percent at most 0.1. The heavy user: open_rss_mb at most 80,
// cpu_percent at most 0.1 (after the window was hidden). The window shown: cpu_percent at most 1.
// The heavy user following a download: cpu_percent at most 0.1 hidden and at most 1 shown, read
// beside the empty state's figures of the same run.

#include "model/app_settings.h"
#include "model/show.h"
#include "support/heavy_user.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

// A tray host's watcher (org.kde.StatusNotifierWatcher) on the bench's own bus; it records the
// items that register.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    bool claim(QDBusConnection connection) {
        return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                             QDBusConnection::ExportAllProperties) &&
               connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        m_items << (service.startsWith(u'/') ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

namespace {

enum class IdleCase {
    neverShown,
    shownThenHidden,
    closedToTray,
    heavyUser,
    windowShown,
    emptyHidden,
    emptyShown,
    downloadHidden,
    downloadShown
};

// The cases whose window is opened, held open and hidden again before sampling, and those whose
// window stays on screen.
bool opensAndHides(IdleCase idleCase) {
    return idleCase == IdleCase::heavyUser || idleCase == IdleCase::emptyHidden ||
           idleCase == IdleCase::downloadHidden;
}

bool staysShown(IdleCase idleCase) {
    return idleCase == IdleCase::windowShown || idleCase == IdleCase::emptyShown ||
           idleCase == IdleCase::downloadShown;
}

// Runs the event loop for a while (the watcher answers from it).
void waitFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Condition>
bool waitUntil(Condition condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        waitFor(100);
    }
    return true;
}

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    const qint64 pid = process.processId();
    ::kill(pid_t(pid), SIGTERM);
    if (!process.waitForFinished(5000)) {
        ::kill(pid_t(pid), SIGKILL);
        process.waitForFinished(5000);
    }
}

// An X display (Xvfb) and a session bus of the bench's own, each ended by its process id.
struct Desktop {
    QTemporaryDir folder;
    QProcess xvfb;
    QProcess bus;
    QString display;
    QString address;

    bool start() {
        const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfbProgram.isEmpty() || !folder.isValid())
            return false;
        for (QProcess* process : {&xvfb, &bus})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        xvfb.start(xvfbProgram, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("1600x1000x24")});
        if (!readLine(xvfb, display))
            return false;
        display.prepend(u':');
        const QString config = folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Sockets in a folder, not abstract ones: the program's own network namespace reaches those.
        file.write(QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                     "<busconfig><type>session</type><listen>unix:dir=") +
                   folder.path().toUtf8() +
                   QByteArrayLiteral("</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     "<allow own=\"*\"/></policy></busconfig>\n"));
        file.close();
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        return readLine(bus, address);
    }
    static bool readLine(QProcess& process, QString& line) {
        if (!process.waitForStarted(10000))
            return false;
        QByteArray printed;
        QDeadlineTimer deadline(10000);
        while (!printed.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            printed += process.readAllStandardOutput();
        }
        line = QString::fromUtf8(printed.left(printed.indexOf('\n'))).trimmed();
        return !line.isEmpty();
    }
    ~Desktop() {
        stopProcess(bus);
        stopProcess(xvfb);
    }
};

// The item's click, as a tray host sends it.
void clickTrayItem(QDBusConnection connection, const QString& service) {
    QDBusMessage activate = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QStringLiteral("Activate"));
    activate << 0 << 0;
    connection.call(activate, QDBus::NoBlock);
}

// What a second copy says to the running one: show the window.
bool requestWindow(const QString& runtimeFolder) {
    QLocalSocket socket;
    socket.connectToServer(runtimeFolder + QStringLiteral("/com.velmorra.Glimmerfen.showWindow"), QIODevice::WriteOnly);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("show-window\n");
    const bool written = socket.waitForBytesWritten(5000);
    socket.disconnectFromServer();
    return written;
}

constexpr int seriesCount = 200;

int secondsFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QString programPath() {
    const QString fromEnvironment = qEnvironmentVariable("GF_APP_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef GF_APP_BINARY
    return QStringLiteral(GF_APP_BINARY);
#else
    return {};
#endif
}

bool runIp(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                                   QStringLiteral("/usr/bin"), QStringLiteral("/bin")}),
             arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// A network namespace with only loopback, removed with the object.
struct Namespace {
    QString name = QStringLiteral("gf-idle-%1").arg(QCoreApplication::applicationPid());
    bool created = false;
    bool create() {
        if (geteuid() != 0 || !runIp({QStringLiteral("netns"), QStringLiteral("add"), name}))
            return false;
        created = true;
        return runIp({QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                      QStringLiteral("up")});
    }
    ~Namespace() {
        if (created)
            runIp({QStringLiteral("netns"), QStringLiteral("delete"), name});
    }
};

// User + system CPU time in clock ticks, and the resident set in kB.
struct Usage {
    qint64 ticks = 0;
    qint64 rssKB = 0;
};

std::optional<Usage> usageOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    if (fields.size() < 13 || fields.at(0) == "Z")
        return std::nullopt;
    Usage usage;
    usage.ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.rssKB = line.mid(6).simplified().split(' ').value(0).toLongLong();
        }
    }
    return usage;
}

qint64 daemonChild(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& id : file.readAll().split(' ')) {
            const qint64 child = id.trimmed().toLongLong();
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(child)).symLinkTarget();
            if (child > 0 && QFileInfo(exe).fileName().startsWith(QLatin1String("transmission-daemon")))
                return child;
        }
    }
    return 0;
}

// The main window mapped on the display, as the window system sees it; nothing known without
// xdotool.
std::optional<bool> windowVisible(const QString& display) {
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        return std::nullopt;
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(env);
    search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                           QStringLiteral("^Glimmerfen$")});
    if (!search.waitForFinished(5000)) {
        stopProcess(search);
        return std::nullopt;
    }
    return search.exitStatus() == QProcess::NormalExit && search.exitCode() == 0;
}

template <class Item>
void writeList(const QString& path, const QList<Item>& items) {
    QJsonArray array;
    for (const Item& item : items)
        array.append(item.toJson());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void writeSettings(const QString& folder, SeriesSort sort) {
    AppSettings settings;
    settings.hasSeenWelcome = true;
    settings.seriesSort = sort;
    QFile settingsFile(folder + QStringLiteral("/settings.json"));
    settingsFile.open(QIODevice::WriteOnly);
    settingsFile.write(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
}

// A heavy user at rest, in the files the program reads at start.
void writeHeavyStateFolder(const QString& folder) {
    QDir().mkpath(folder);
    const HeavyUser user(QDateTime::currentDateTimeUtc(), false);
    writeList(folder + QStringLiteral("/shows.json"), user.shows);
    writeList(folder + QStringLiteral("/movies.json"), user.movies);
    writeList(folder + QStringLiteral("/history.json"), user.history);
    writeList(folder + QStringLiteral("/activity.json"), user.activity);
    writeSettings(folder, SeriesSort::latestDownload);
}

// A torrent of a small file whose only tracker is a closed port on loopback, made with
// transmission-create in `folder`; its info hash, or none.
std::optional<QString> makeLonelyTorrent(const QString& folder, const QString& torrentPath) {
    QFile data(folder + QStringLiteral("/Lonely.Series.S01E01.1080p.WEB.h264-GRP.mkv"));
    if (!data.open(QIODevice::WriteOnly))
        return std::nullopt;
    data.write(QByteArray(512 * 1024, 'x'));
    data.close();
    QProcess create;
    create.start(QStringLiteral("transmission-create"),
                 {QStringLiteral("-o"), torrentPath, QStringLiteral("-t"), QStringLiteral("http://127.0.0.1:9/announce"),
                  data.fileName()});
    if (!create.waitForFinished(30000) || create.exitCode() != 0)
        return std::nullopt;
    QProcess show;
    show.start(QStringLiteral("transmission-show"), {torrentPath});
    if (!show.waitForFinished(30000))
        return std::nullopt;
    for (const QByteArray& line : show.readAllStandardOutput().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("Hash:"))
            return QString::fromLatin1(trimmed.mid(5).trimmed()).toLower();
    }
    return std::nullopt;
}

// The heavy user with one episode downloading: the torrent sits in the daemon's own folder, which
// the daemon loads at start, and the store follows it. False when the torrent could not be made.
bool writeDownloadStateFolder(const QString& folder, const QString& scratch) {
    QDir().mkpath(folder + QStringLiteral("/transmission-config/torrents"));
    const QString torrent = folder + QStringLiteral("/transmission-config/torrents/lonely.torrent");
    const std::optional<QString> hash = makeLonelyTorrent(scratch, torrent);
    if (!hash)
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    HeavyUser user(now, false);
    Show& show = user.shows.first();
    const QString code = QStringLiteral("S09E01");
    show.status.state = ShowStatus::State::downloading;
    show.status.episode = code;
    show.status.lastEventDate = now;
    DownloadRecord record;
    record.id = *hash;
    record.showID = show.id;
    record.showName = show.name;
    record.episode = code;
    record.title = QStringLiteral("Lonely.Series.S01E01.1080p.WEB.h264-GRP");
    record.addedAt = now;
    record.state = DownloadRecord::State::downloading;
    user.history.prepend(record);
    user.history.resize(HeavyUser::historyCount);
    ActiveDownload download;
    download.showID = show.id;
    download.episodeCode = code;
    download.source = QStringLiteral("Knaben");
    writeList(folder + QStringLiteral("/shows.json"), user.shows);
    writeList(folder + QStringLiteral("/movies.json"), user.movies);
    writeList(folder + QStringLiteral("/history.json"), user.history);
    writeList(folder + QStringLiteral("/activity.json"), user.activity);
    QFile downloads(folder + QStringLiteral("/downloads.json"));
    downloads.open(QIODevice::WriteOnly);
    downloads.write(QJsonDocument(QJsonObject{{*hash, download.toJson()}}).toJson(QJsonDocument::Compact));
    writeSettings(folder, SeriesSort::latestDownload);
    return true;
}

// 200 followed series whose next episodes air in a few days and whose air information is fresh.
void writeStateFolder(const QString& folder) {
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray shows;
    for (int i = 0; i < seriesCount; ++i) {
        Show show;
        show.name = QStringLiteral("Followed Series %1").arg(i + 1);
        show.tmdbID = 100000 + i;
        show.imdbID = QStringLiteral("tt%1").arg(1000000 + i);
        show.firstAirYear = QStringLiteral("2019");
        show.nextAirDate = QDateTime(now.date().addDays(2 + i % 5), QTime(0, 0), Qt::UTC);
        show.tmdbStatus = QStringLiteral("Returning Series");
        show.airInfoRefreshedAt = now;
        show.lastCheckedAt = now;
        show.monitorAnchor = QStringLiteral("S02E00");
        show.downloadedEpisodes = {QStringLiteral("S01E08"), QStringLiteral("S01E07")};
        shows.append(show.toJson());
    }
    QFile showsFile(folder + QStringLiteral("/shows.json"));
    showsFile.open(QIODevice::WriteOnly);
    showsFile.write(QJsonDocument(shows).toJson(QJsonDocument::Compact));
    AppSettings settings;
    settings.hasSeenWelcome = true;
    QFile settingsFile(folder + QStringLiteral("/settings.json"));
    settingsFile.open(QIODevice::WriteOnly);
    settingsFile.write(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
}

void BM_IdleFootprint(benchmark::State& state) {
    const auto idleCase = IdleCase(state.range(0));
    const QString binary = programPath();
    if (binary.isEmpty() || !QFileInfo(binary).isExecutable()) {
        state.SkipWithError("the program is not built (set GF_APP_BINARY)");
        return;
    }
    const int settleSeconds = secondsFromEnvironment("GF_IDLE_SETTLE_S", 60);
    const int sampleSeconds = secondsFromEnvironment("GF_IDLE_SAMPLE_S", 60);

    for (auto _ : state) {
        QTemporaryDir base;
        const QString runtime = base.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString stateFolder = base.filePath(QStringLiteral("data/Glimmerfen"));
        if (idleCase == IdleCase::heavyUser) {
            writeHeavyStateFolder(stateFolder);
        } else if (idleCase == IdleCase::emptyHidden || idleCase == IdleCase::emptyShown) {
            QDir().mkpath(stateFolder);
            writeSettings(stateFolder, SeriesSort::alphabetical);
        } else if (idleCase == IdleCase::downloadHidden || idleCase == IdleCase::downloadShown) {
            QDir().mkpath(base.filePath(QStringLiteral("scratch")));
            if (!writeDownloadStateFolder(stateFolder, base.filePath(QStringLiteral("scratch")))) {
                state.SkipWithError("no torrent to follow (transmission-create and transmission-show)");
                return;
            }
        } else {
            writeStateFolder(stateFolder);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), base.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), base.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        Desktop desktop;
        if (!desktop.start()) {
            state.SkipWithError("no display of its own (Xvfb) or no session bus (dbus-daemon)");
            return;
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), desktop.display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.address);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QDBusConnection host = QDBusConnection::connectToBus(
            desktop.address, QStringLiteral("tray-host-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        TrayWatcher watcher;
        if (idleCase != IdleCase::closedToTray && !watcher.claim(host)) {
            state.SkipWithError("the tray host's watcher could not take its name");
            return;
        }

        Namespace ns;
        const bool isolated = ns.create();

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        if (isolated)
            program.start(QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"),
                                                                                QStringLiteral("/sbin")}),
                          {QStringLiteral("netns"), QStringLiteral("exec"), ns.name, binary});
        else
            program.start(binary, {});
        if (!program.waitForStarted(10000)) {
            state.SkipWithError("the program did not start");
            return;
        }
        const qint64 pid = program.processId();

        auto registered = [&watcher] { return !watcher.items().isEmpty(); };
        bool driven = true;
        qint64 trayKB = 0;
        qint64 openPeakKB = 0;
        if (opensAndHides(idleCase)) {
            driven = waitUntil(registered, 60000);
            if (driven) {
                waitFor(5000); // the start-up tasks
                if (const std::optional<Usage> usage = usageOf(pid))
                    trayKB = usage->rssKB;
                driven = requestWindow(runtime);
            }
            // Without xdotool the window is taken to be up once the open time has passed.
            if (driven && windowVisible(desktop.display).has_value())
                driven = waitUntil([&desktop] { return windowVisible(desktop.display).value_or(false); }, 30000);
            if (driven) {
                for (int i = 0; i < secondsFromEnvironment("GF_IDLE_OPEN_S", 5); ++i) {
                    waitFor(1000);
                    if (const std::optional<Usage> usage = usageOf(pid))
                        openPeakKB = std::max(openPeakKB, usage->rssKB);
                }
                clickTrayItem(host, watcher.items().constFirst());
                if (windowVisible(desktop.display).has_value())
                    driven = waitUntil([&desktop] { return !windowVisible(desktop.display).value_or(true); }, 30000);
            }
        } else if (staysShown(idleCase)) {
            driven = waitUntil(registered, 60000) && requestWindow(runtime);
            if (driven && windowVisible(desktop.display).has_value())
                driven = waitUntil([&desktop] { return windowVisible(desktop.display).value_or(false); }, 30000);
        } else if (idleCase == IdleCase::shownThenHidden) {
            driven = waitUntil(registered, 60000) && requestWindow(runtime);
            waitFor(3000);
            if (driven)
                clickTrayItem(host, watcher.items().constFirst());
        } else if (idleCase == IdleCase::closedToTray) {
            waitFor(10000); // the window is open meanwhile
            driven = watcher.claim(host) && waitUntil(registered, 60000);
            if (driven)
                clickTrayItem(host, watcher.items().constFirst());
        } else {
            driven = waitUntil(registered, 60000);
        }
        if (!driven) {
            ::kill(pid_t(pid), SIGKILL);
            program.waitForFinished(5000);
            state.SkipWithError(opensAndHides(idleCase)
                                    ? "the tray item did not register, or the window did not open and hide"
                                : staysShown(idleCase)
                                    ? "the tray item did not register, or the window did not open"
                                    : "the program's tray item did not register with the tray host");
            return;
        }

        waitFor(settleSeconds * 1000);
        const qint64 daemon = daemonChild(pid);
        const std::optional<Usage> first = usageOf(pid);
        const std::optional<Usage> daemonFirst = daemon ? usageOf(daemon) : std::nullopt;
        QElapsedTimer timer;
        timer.start();
        qint64 peakKB = first ? first->rssKB : 0;
        qint64 daemonPeakKB = daemonFirst ? daemonFirst->rssKB : 0;
        std::optional<Usage> last = first;
        std::optional<Usage> daemonLast = daemonFirst;
        for (int i = 0; i < sampleSeconds && first; ++i) {
            waitFor(1000);
            last = usageOf(pid);
            if (!last)
                break;
            peakKB = std::max(peakKB, last->rssKB);
            if (daemonFirst) {
                daemonLast = usageOf(daemon);
                if (daemonLast)
                    daemonPeakKB = std::max(daemonPeakKB, daemonLast->rssKB);
            }
        }
        const double seconds = timer.elapsed() / 1000.0;
        const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));

        ::kill(pid_t(pid), SIGTERM);
        if (!program.waitForFinished(20000)) {
            ::kill(pid_t(pid), SIGKILL);
            program.waitForFinished(5000);
        }
        if (!first || !last) {
            state.SkipWithError("the program ended while it was measured");
            return;
        }
        static const char* const names[] = {"never shown",
                                            "shown then hidden",
                                            "closed to the tray",
                                            "heavy user, shown then hidden",
                                            "window shown",
                                            "empty, shown then hidden",
                                            "empty, window shown",
                                            "heavy user following a download, shown then hidden",
                                            "heavy user following a download, window shown"};
        state.SetLabel(std::string(names[int(idleCase)]) + (isolated ? "" : " (no network namespace: on the host)"));
        state.counters["rss_mb"] = peakKB / 1024.0;
        state.counters["cpu_percent"] = 100.0 * double(last->ticks - first->ticks) / ticksPerSecond / seconds;
        if (opensAndHides(idleCase)) {
            state.counters["tray_rss_mb"] = trayKB / 1024.0;
            state.counters["open_rss_mb"] = openPeakKB / 1024.0;
        }
        if (daemonFirst && daemonLast) {
            state.counters["daemon_rss_mb"] = daemonPeakKB / 1024.0;
            state.counters["daemon_cpu_percent"] =
                100.0 * double(daemonLast->ticks - daemonFirst->ticks) / ticksPerSecond / seconds;
        }
    }
}
BENCHMARK(BM_IdleFootprint)
    ->ArgName("case")
    ->Arg(int(IdleCase::neverShown))
    ->Arg(int(IdleCase::shownThenHidden))
    ->Arg(int(IdleCase::closedToTray))
    ->Arg(int(IdleCase::heavyUser))
    ->Arg(int(IdleCase::windowShown))
    ->Arg(int(IdleCase::emptyHidden))
    ->Arg(int(IdleCase::emptyShown))
    ->Arg(int(IdleCase::downloadHidden))
    ->Arg(int(IdleCase::downloadShown))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "idle_footprint.moc"
