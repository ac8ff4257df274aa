#include "support/network_namespace.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {
QAtomicInt counter;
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
    QProcess ip;
    ip.start(ipProgram(), arguments);
    if (!ip.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start ip: %1").arg(ip.errorString());
        return false;
    }
    if (!ip.waitForFinished(10000)) {
        ip.kill();
        ip.waitForFinished(2000);
        m_error = QStringLiteral("ip %1 did not finish").arg(arguments.join(u' '));
        return false;
    }
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        m_error = QStringLiteral("ip %1 failed: %2")
                      .arg(arguments.join(u' '), QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool NetworkNamespace::create() {
    if (m_created)
        return true;
    if (geteuid() != 0) {
        m_error = QStringLiteral("a network namespace of its own needs root");
        return false;
    }
    if (ipProgram().isEmpty()) {
        m_error = QStringLiteral("the ip program (iproute2) is not installed");
        return false;
    }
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
    }
    return ok;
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
