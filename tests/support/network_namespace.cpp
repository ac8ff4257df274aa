#include "support/network_namespace.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>

#include <ctime>
#include <QStandardPaths>

#include <optional>
#include <unistd.h>

namespace {
QAtomicInt counter;

bool runIp(const QStringList& arguments, QString* error) {
    QProcess ip;
    ip.start(NetworkNamespace::ipProgram(), arguments);
    if (!ip.waitForStarted(5000)) {
        *error = QStringLiteral("cannot start ip: %1").arg(ip.errorString());
        return false;
    }
    if (!ip.waitForFinished(10000)) {
        ip.kill();
        ip.waitForFinished(2000);
        *error = QStringLiteral("ip %1 did not finish").arg(arguments.join(u' '));
        return false;
    }
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        *error = QStringLiteral("ip %1 failed: %2")
                     .arg(arguments.join(u' '), QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// The moment of boot in milliseconds since the epoch, from the clocks themselves: /proc/stat's
// btime is whole seconds and drifts from the boot clock by a good part of one.
qint64 bootTimeMs() {
    timespec real{}, boot{};
    ::clock_gettime(CLOCK_REALTIME, &real);
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    return (qint64(real.tv_sec) - boot.tv_sec) * 1000 + (qint64(real.tv_nsec) - boot.tv_nsec) / 1000000;
}

// When the process started, in milliseconds since the epoch; none when it is gone or a zombie.
std::optional<qint64> processStartMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // From the state (the line's third field) on; the start, in clock ticks since boot, is the 22nd.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z")
        return std::nullopt;
    return bootTimeMs() + fields.at(19).toLongLong() * 1000 / ::sysconf(_SC_CLK_TCK);
}

// The links holding an address in 10.213.subnet.0/24.
QStringList linksOnSubnet(int subnet) {
    QStringList links;
    for (const QNetworkInterface& link : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : link.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                entry.ip().toIPv4Address() >> 8 == (10u << 16 | 213u << 8 | quint32(subnet)))
                links.append(link.name());
    return links;
}
}

NetworkNamespace::NetworkNamespace() {
    const qint64 pid = QCoreApplication::applicationPid();
    const int n = counter.fetchAndAddRelaxed(1);
    m_name = QStringLiteral("gf-test-%1-%2").arg(pid).arg(n);
    // Interface names have at most 15 characters.
    m_hostLink = QStringLiteral("gf%1h%2").arg(pid).arg(n);
    m_innerLink = QStringLiteral("gf%1n%2").arg(pid).arg(n);
}

NetworkNamespace::~NetworkNamespace() {
    remove();
}

QString NetworkNamespace::ipProgram() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

bool NetworkNamespace::run(const QStringList& arguments) {
    return runIp(arguments, &m_error);
}

void NetworkNamespace::removeLeftovers() {
    QString ignored;
    // A namespace outlives its process only when the process was killed; one whose number a later
    // process has taken was made before that process started.
    static const QRegularExpression namespaceName(QStringLiteral("^gf-test-(\\d+)-\\d+$"));
    const QDir namespaces(QStringLiteral("/run/netns"));
    for (const QFileInfo& entry : namespaces.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = namespaceName.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        const std::optional<qint64> started = processStartMs(match.captured(1).toLongLong());
        if (started && *started <= entry.lastModified().toMSecsSinceEpoch() + 1000)
            continue;
        runIp({QStringLiteral("netns"), QStringLiteral("delete"), entry.fileName()}, &ignored);
    }
    // A link goes with its namespace; one left without it was made by a run killed before it
    // moved the link's inner end there.
    static const QRegularExpression linkName(QStringLiteral("^gf(\\d+)[hn](\\d+)$"));
    const QDir links(QStringLiteral("/sys/class/net"));
    for (const QString& link : links.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = linkName.match(link);
        if (!match.hasMatch() ||
            namespaces.exists(QStringLiteral("gf-test-%1-%2").arg(match.captured(1), match.captured(2))))
            continue;
        runIp({QStringLiteral("link"), QStringLiteral("delete"), link}, &ignored);
    }
}

bool NetworkNamespace::create() {
    if (m_created)
        return true;
    if (geteuid() != 0) {
        m_error = QStringLiteral("a network namespace of its own needs root");
        m_missing = true;
        return false;
    }
    if (ipProgram().isEmpty()) {
        m_error = QStringLiteral("the ip program (iproute2) is not installed");
        m_missing = true;
        return false;
    }
    removeLeftovers();
    if (!run({QStringLiteral("netns"), QStringLiteral("add"), m_name}))
        return false;
    m_created = true;
    if (!run({QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
              QStringLiteral("up")})) {
        remove();
        return false;
    }
    return true;
}

bool NetworkNamespace::addLink(const QString& hostAddress, const QString& namespaceAddress) {
    if (!m_created) {
        m_error = QStringLiteral("no namespace to link");
        return false;
    }
    if (m_linkCreated)
        return true;
    if (!run({QStringLiteral("link"), QStringLiteral("add"), m_hostLink, QStringLiteral("type"), QStringLiteral("veth"),
              QStringLiteral("peer"), QStringLiteral("name"), m_innerLink}))
        return false;
    m_linkCreated = true;
    const bool ok =
        run({QStringLiteral("link"), QStringLiteral("set"), m_innerLink, QStringLiteral("netns"), m_name}) &&
        run({QStringLiteral("addr"), QStringLiteral("add"), hostAddress, QStringLiteral("dev"), m_hostLink}) &&
        run({QStringLiteral("link"), QStringLiteral("set"), m_hostLink, QStringLiteral("up")}) &&
        run({QStringLiteral("-n"), m_name, QStringLiteral("addr"), QStringLiteral("add"), namespaceAddress,
             QStringLiteral("dev"), m_innerLink}) &&
        run({QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), m_innerLink,
             QStringLiteral("up")});
    if (!ok) {
        const QString error = m_error;
        removeLink();
        m_error = error;
        return false;
    }
    m_hostAddress = hostAddress.section(u'/', 0, 0);
    m_namespaceAddress = namespaceAddress.section(u'/', 0, 0);
    return true;
}

bool NetworkNamespace::addLink() {
    // Runs start apart by their process number; a subnet that another run took at the same
    // moment is given back and the next one tried.
    const int first = int(QCoreApplication::applicationPid() % 254);
    for (int i = 0; i < 254; ++i) {
        const int subnet = 1 + (first + i) % 254;
        if (!linksOnSubnet(subnet).isEmpty())
            continue;
        if (!addLink(QStringLiteral("10.213.%1.1/24").arg(subnet), QStringLiteral("10.213.%1.2/24").arg(subnet)))
            return false;
        if (linksOnSubnet(subnet) == QStringList{m_hostLink})
            return true;
        removeLink();
    }
    m_error = QStringLiteral("every /24 of 10.213.0.0/16 is in use");
    return false;
}

bool NetworkNamespace::linkExists() const {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/") + m_hostLink);
}

void NetworkNamespace::removeLink() {
    if (!m_linkCreated)
        return;
    // Deleting one end deletes the pair; the namespace's end also goes when the namespace does.
    if (!linkExists() || run({QStringLiteral("link"), QStringLiteral("delete"), m_hostLink}))
        m_linkCreated = false;
}

void NetworkNamespace::remove() {
    const QString error = m_error;
    removeLink();
    m_error = error;
    if (!m_created)
        return;
    if (run({QStringLiteral("netns"), QStringLiteral("delete"), m_name}))
        m_created = false;
    m_error = error;
}

bool NetworkNamespace::exists() const {
    return QFileInfo::exists(QStringLiteral("/run/netns/") + m_name);
}

QStringList NetworkNamespace::wrap(const QString& program, const QStringList& arguments) const {
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name, program} + arguments;
}
