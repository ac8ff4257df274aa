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

NetworkNamespace::NetworkNamespace()
    : m_name(QStringLiteral("gf-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1))) {}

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

void NetworkNamespace::remove() {
    if (!m_created)
        return;
    const QString error = m_error;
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
