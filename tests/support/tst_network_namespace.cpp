#include "support/child_process.h"
#include "support/network_namespace.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace tst_network_namespace {

namespace {

bool ip(const QStringList& arguments) {
    QProcess process;
    process.start(NetworkNamespace::ipProgram(), arguments);
    const bool ok =
        process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        qWarning("ip %s: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    return ok;
}

// The link that traffic to the address leaves by.
QString routeTo(const QString& address) {
    QProcess process;
    process.start(NetworkNamespace::ipProgram(), {QStringLiteral("-o"), QStringLiteral("route"), QStringLiteral("get"), address});
    if (!process.waitForFinished(10000))
        return {};
    const QStringList words = QString::fromLocal8Bit(process.readAllStandardOutput()).simplified().split(u' ');
    const qsizetype dev = words.indexOf(QStringLiteral("dev"));
    return dev >= 0 && dev + 1 < words.size() ? words.at(dev + 1) : QString();
}

bool namespaceExists(const QString& name) {
    return QFileInfo::exists(QStringLiteral("/run/netns/") + name);
}

bool linkExists(const QString& name) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/") + name);
}

// The network namespace that a process's or a name's handle stands for.
ino_t namespaceOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A process number that no process has now: the one of a process that has ended.
qint64 endedProcessId() {
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) ? 0 : pid;
}

} // namespace

// Namespaces and links for tests that run a program or a seeder beside the machine.
class NetworkNamespaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        if (::geteuid() != 0)
            QSKIP("network namespaces need root");
        if (NetworkNamespace::ipProgram().isEmpty())
            QSKIP("the ip program (iproute2) is not installed");
    }

    // A run killed before its destructor leaves its namespace and its end of the link, with the
    // address on it. The next run removes them and its own link carries the traffic. (A subnet
    // that addLink() never picks: runs beside this test keep theirs.)
    void aKilledRunsLeftoversGo() {
        const qint64 gone = endedProcessId();
        QVERIFY(gone > 0);
        const QString staleName = QStringLiteral("gf-test-%1-0").arg(gone);
        const QString staleHost = QStringLiteral("gf%1h0").arg(gone);
        const QString staleInner = QStringLiteral("gf%1n0").arg(gone);
        // Of a process that still runs (this one): kept.
        const QString liveName = QStringLiteral("gf-test-%1-999").arg(QCoreApplication::applicationPid());
        auto cleanUp = qScopeGuard([&] {
            if (linkExists(staleHost))
                ip({QStringLiteral("link"), QStringLiteral("delete"), staleHost});
            for (const QString& name : {staleName, liveName})
                if (namespaceExists(name))
                    ip({QStringLiteral("netns"), QStringLiteral("delete"), name});
        });
        QVERIFY(ip({QStringLiteral("netns"), QStringLiteral("add"), staleName}));
        QVERIFY(ip({QStringLiteral("netns"), QStringLiteral("add"), liveName}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), staleHost, QStringLiteral("type"), QStringLiteral("veth"),
                    QStringLiteral("peer"), QStringLiteral("name"), staleInner}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), staleInner, QStringLiteral("netns"), staleName}));
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.212.13.1/24"), QStringLiteral("dev"), staleHost}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), staleHost, QStringLiteral("up")}));
        QCOMPARE(routeTo(QStringLiteral("10.212.13.2")), staleHost);

        NetworkNamespace ns;
        QVERIFY2(ns.create(), qPrintable(ns.errorString()));
        QVERIFY(!namespaceExists(staleName));
        QVERIFY(!linkExists(staleHost));
        QVERIFY(namespaceExists(liveName));
        QVERIFY2(ns.addLink(QStringLiteral("10.212.13.1/24"), QStringLiteral("10.212.13.2/24")), qPrintable(ns.errorString()));
        QCOMPARE(routeTo(QStringLiteral("10.212.13.2")), ns.hostLink());
    }

    // The number of a killed run's process, taken by a process that started after its namespace
    // was made, keeps nothing.
    void aNumberTakenByALaterProcessKeepsNothing() {
        const QString probe = QStringLiteral("gf-probe-%1").arg(QCoreApplication::applicationPid());
        QProcess later;
        QString staleName;
        auto cleanUp = qScopeGuard([&] {
            stopChild(later);
            for (const QString& name : {staleName, probe})
                if (!name.isEmpty() && namespaceExists(name))
                    ip({QStringLiteral("netns"), QStringLiteral("delete"), name});
        });
        QVERIFY(ip({QStringLiteral("netns"), QStringLiteral("add"), probe}));
        // Start times are read to the second.
        QTest::qWait(2200);
        later.start(NetworkNamespace::ipProgram(),
                    {QStringLiteral("netns"), QStringLiteral("exec"), probe, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(later.waitForStarted());
        staleName = QStringLiteral("gf-test-%1-0").arg(later.processId());
        QTRY_COMPARE(namespaceOf(QStringLiteral("/proc/%1/ns/net").arg(later.processId())),
                     namespaceOf(QStringLiteral("/run/netns/") + probe));
        QVERIFY(ip({QStringLiteral("netns"), QStringLiteral("attach"), staleName, QString::number(later.processId())}));

        NetworkNamespace ns;
        QVERIFY2(ns.create(), qPrintable(ns.errorString()));
        QVERIFY(!namespaceExists(staleName));
        QVERIFY(namespaceExists(probe));
        QCOMPARE(later.state(), QProcess::Running);
    }

    // Runs side by side each get a subnet of their own, and traffic to each namespace leaves by
    // its own link.
    void linksSideBySideTakeSubnetsOfTheirOwn() {
        NetworkNamespace first;
        NetworkNamespace second;
        QVERIFY2(first.create() && first.addLink(), qPrintable(first.errorString()));
        QVERIFY2(second.create() && second.addLink(), qPrintable(second.errorString()));
        QVERIFY(first.hostAddress().startsWith(QStringLiteral("10.213.")));
        QCOMPARE(first.namespaceAddress().section(u'.', 0, 2), first.hostAddress().section(u'.', 0, 2));
        QVERIFY(first.hostAddress().section(u'.', 0, 2) != second.hostAddress().section(u'.', 0, 2));
        QCOMPARE(routeTo(first.namespaceAddress()), first.hostLink());
        QCOMPARE(routeTo(second.namespaceAddress()), second.hostLink());

        const QString link = first.hostLink();
        first.remove();
        QVERIFY(!first.exists());
        QVERIFY(!linkExists(link));
        QVERIFY(first.hostAddress().isEmpty());
    }
};

GF_TEST(NetworkNamespaceTest)

} // namespace tst_network_namespace

#include "tst_network_namespace.moc"
