// The built program left alone: 200 followed series, nothing downloading, no window shown. It runs
// in a network namespace of its own with only loopback when this runs as root (else on the host,
// with its default ports), on temporary XDG folders. After a settling minute it is sampled for a
// minute, once a second.
//
//   idle_footprint [--benchmark_...]
//   GF_APP_BINARY=<path>  another program than the one built beside this one
//   GF_IDLE_SETTLE_S / GF_IDLE_SAMPLE_S  other settling and sampling times (seconds)
//
// Counters: rss_mb (largest resident set seen while sampling) and cpu_percent (of one core, user +
// system, over the sampling minute) of the program; daemon_rss_mb and daemon_cpu_percent of its
// download daemon, for reference.
// Targets: rss_mb under 60, cpu_percent at most 0.1.

#include "model/app_settings.h"
#include "model/show.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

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
        writeStateFolder(base.filePath(QStringLiteral("data/Glimmerfen")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), base.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), base.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), base.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        Namespace ns;
        const bool isolated = ns.create();
        if (isolated)
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else
            state.SetLabel("no network namespace (not root): the program ran on the host");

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

        QThread::sleep(settleSeconds);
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
            QThread::sleep(1);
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
        state.counters["rss_mb"] = peakKB / 1024.0;
        state.counters["cpu_percent"] = 100.0 * double(last->ticks - first->ticks) / ticksPerSecond / seconds;
        if (daemonFirst && daemonLast) {
            state.counters["daemon_rss_mb"] = daemonPeakKB / 1024.0;
            state.counters["daemon_cpu_percent"] =
                100.0 * double(daemonLast->ticks - daemonFirst->ticks) / ticksPerSecond / seconds;
        }
    }
}
BENCHMARK(BM_IdleFootprint)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
