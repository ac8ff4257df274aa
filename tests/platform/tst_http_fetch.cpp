/*
 * Drives httpFetch() against servers on the loopback and compares what the HttpReply says with
 * what the server saw. Most tests give a FakeWebServer one response for a path, run the coroutine
 * to its end with QCoro::waitFor(), which keeps the event loop going meanwhile, and then check
 * both sides. Plain Qt servers take over where the TLS handshake or the raw connection matters.
 * Two helpers read /proc for the resident memory and for the descriptor behind a connection, so
 * those checks need Linux.
 */
#include "build_config.h"
#include "platform/http_fetch.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace tst_http_fetch {

using namespace std::chrono_literals;

namespace {

// The resident memory of this process, from /proc.
// {"title":"<title>","n":1}
QByteArray titledReply(const QByteArray& title) {
    // The title goes in as raw bytes without escaping, so that bytes which are not UTF-8 reach the
    // parser as they are.
    return "{\"title\":\"" + title + "\",\"n\":1}";
}

// The second field of statm counts resident pages, so it is multiplied by the page size: 5000
// pages of 4096 bytes are 20480000 bytes. The result is 0 when the file cannot be read.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The file descriptor of this process that holds the live TCP connection from 127.0.0.1:localPort
// to 127.0.0.1:remotePort, and whether it is close-on-exec; -1 when there is none. Both ends and
// the state are matched: a connection of another test that used the same local port may linger in
// TIME_WAIT, and such a line names no socket of ours.
std::pair<int, bool> loopbackSocket(quint16 localPort, quint16 remotePort) {
    QFile table(QStringLiteral("/proc/self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {-1, false};
    auto end = [](quint16 port) {
        return "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    };
    const QByteArray established = "01";
    QByteArray inode;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Columns are padded with blanks; simplified() folds these so that fields can be counted.
        // Field 1 is the local end, 2 the remote end, 3 the state and 9 the inode. The heading and
        // the empty last line match neither end and drop out.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields.at(1) == end(localPort) && fields.at(2) == end(remotePort) &&
            fields.at(3) == established && fields.at(9) != "0")
            inode = fields.at(9);
    }
    if (inode.isEmpty())
        return {-1, false};
    const QString socket = QStringLiteral("socket:[") + QString::fromLatin1(inode) + u']';
    // The entries are links whose targets, such as socket:[123], are not paths that exist. QDir
    // lists such broken links only when QDir::System is given.
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Qt turns a relative link target into an absolute path, here /proc/self/fd/socket:[123],
        // so only the part after the last slash is compared.
        if (QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd).section(u'/', -1) != socket)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            return {fd.toInt(), false};
        // The flags are printed in octal, hence base 8. On x86, 02000002 has the O_CLOEXEC bit
        // 02000000 set, while 02 does not.
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("flags:"))
                return {fd.toInt(), (line.mid(6).trimmed().toLongLong(nullptr, 8) & O_CLOEXEC) != 0};
        return {fd.toInt(), false};
    }
    return {-1, false};
}

} // namespace

class HttpFetchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsBodyStatusAndLogsTheRequest() {
        FakeWebServer server;
        FakeResponse response = FakeResponse::json(R"({"ok":true})");
        response.headers.append(qMakePair(QByteArray("X-Extra"), QByteArray("yes")));
        server.on("POST", QStringLiteral("/api"), response);

        HttpRequest request;
        // The query must reach the server as written: b stays before a, and %26 stays encoded.
        // Decoded too early, the & would split the value 1&x into two items.
        request.url = server.url(QStringLiteral("/api?b=2&a=1%26x"));
        request.method = "POST";
        request.body = R"({"q":1})";
        request.headers = {{"User-Agent", "Glimmerfen/0.1"}, {"Content-Type", "application/json"}};
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QVERIFY(reply.isOK());
        QCOMPARE(reply.body, QByteArray(R"({"ok":true})"));
        // The server sent X-Extra; header names are looked up without regard to case.
        QCOMPARE(reply.header("x-extra"), QByteArray("yes"));
        QCOMPARE(server.requests().size(), 1);
        const FakeRequest seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, QStringLiteral("/api"));
        QCOMPARE(seen.rawQuery, QStringLiteral("b=2&a=1%26x"));
        QCOMPARE(seen.queryItems.at(1), (QPair<QString, QString>(QStringLiteral("a"), QStringLiteral("1&x"))));
        QCOMPARE(seen.header("user-agent"), QByteArray("Glimmerfen/0.1"));
        QCOMPARE(seen.body, QByteArray(R"({"q":1})"));
    }

    void failures_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<bool>("transportOK");

        // An error status is still a complete exchange: isOK() is false, but transportOK() stays
        // true. Callers can so tell a server that said no from one that could not be reached.
        QTest::newRow("503") << FakeResponse::withStatus(503) << 503 << false << false << true;
        QTest::newRow("404") << FakeResponse::withStatus(404) << 404 << false << false << true;
        FakeResponse hang;
        hang.hang = true;
        QTest::newRow("no answer") << hang << 0 << true << false << false;
        // 5000 bytes meet the cap of 1000 set in the test. The status is 200 because the head was
        // read before the body was refused, while the silent server above leaves it at 0.
        QTest::newRow("over the cap") << FakeResponse::json(QByteArray(5000, 'x')) << 200 << false << true << false;
    }
    void failures() {
        QFETCH(FakeResponse, response);
        QFETCH(int, status);
        QFETCH(bool, timedOut);
        QFETCH(bool, tooLarge);
        QFETCH(bool, transportOK);
        FakeWebServer server;
        server.on("GET", QStringLiteral("/x"), response);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/x"));
        // Only the silent server should run into the time-out, also on a busy machine.
        request.timeout = response.hang ? 300ms : 10000ms;
        request.maxBytes = 1000;
        const HttpReply reply = QCoro::waitFor(httpFetch(request));
        QVERIFY(!reply.isOK());
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.timedOut, timedOut);
        QCOMPARE(reply.tooLarge, tooLarge);
        QCOMPARE(reply.transportOK(), transportOK);
    }

    // A server that sends a byte now and then is cut off by the deadline, not waited for.
    void deadlineEndsATrickle_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("timedOut");

        // One byte goes out every 100 ms, so 3 bytes take about 0.3 s and finish well inside the
        // deadline of 1.5 s. 200 bytes would need 20 s.
        QTest::newRow("done before the deadline") << 3 << false;
        QTest::newRow("still trickling at the deadline") << 200 << true;
    }
    void deadlineEndsATrickle() {
        QFETCH(int, bytes);
        QFETCH(bool, timedOut);
        FakeWebServer server;
        const QByteArray body(bytes, 'x');
        server.on("GET", QStringLiteral("/slow"), FakeResponse::trickle(body, 100));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/slow"));
        // Far more than the gap between two bytes: only the deadline can end the exchange.
        request.timeout = 5000ms;
        request.deadline = 1500ms;
        QElapsedTimer clock;
        clock.start();
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QCOMPARE(reply.timedOut, timedOut);
        QCOMPARE(reply.isOK(), !timedOut);
        // What had arrived by the deadline is not handed on: a reply that timed out has an empty
        // body, so half an answer cannot be taken for a whole one.
        QCOMPARE(reply.body, timedOut ? QByteArray() : body);
        // The whole trickle would take 20 s.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // Six requests to a host run at once and the rest wait for a connection: a request's
    // time-out and deadline count from when it goes out, not from when it was made.
    void queuedRequestsGetTheirFullTime_data() {
        QTest::addColumn<bool>("withDeadline");
        QTest::newRow("time-out") << false;
        QTest::newRow("time-out and deadline") << true;
    }
    void queuedRequestsGetTheirFullTime() {
        QFETCH(bool, withDeadline);
        FakeWebServer server;
        FakeResponse slow = FakeResponse::json(R"({"ok":true})");
        // With six at a time and 2 s each, the second six end about 4 s after they were made. That
        // is past the limit of 3 s if it counted from the call, but only 2 s after they went out.
        slow.delayMs = 2000;
        server.on("GET", QStringLiteral("/poster"), slow);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/poster"));
        request.timeout = 3000ms;
        if (withDeadline)
            request.deadline = 3000ms;
        // A QCoro task starts running when it is made, so all twelve requests are under way or
        // queued before the first is waited for. Waiting for them one by one does not put them in
        // sequence.
        std::vector<QCoro::Task<HttpReply>> fetches;
        for (int i = 0; i < 12; ++i)
            fetches.push_back(httpFetch(request));
        int ok = 0;
        for (auto& fetch : fetches)
            ok += QCoro::waitFor(fetch).isOK() ? 1 : 0;
        QCOMPARE(ok, 12);
        QCOMPARE(server.requests().size(), 12);
    }

    // A chunked reply announces no length: it is counted as it arrives.
    void chunkedReplies_data() {
        QTest::addColumn<qint64>("pieces");
        QTest::addColumn<bool>("tooLarge");

        // With pieces of 1000 bytes and a cap of 40000, 30 pieces stay below it, 40 meet it
        // exactly and still pass, and 41 make 41000 and are refused. The cap is the largest body
        // allowed.
        QTest::newRow("under the cap") << qint64(30) << false;
        QTest::newRow("at the cap") << qint64(40) << false;
        QTest::newRow("one piece past the cap") << qint64(41) << true;
    }
    void chunkedReplies() {
        QFETCH(qint64, pieces);
        QFETCH(bool, tooLarge);
        FakeWebServer server;
        const QByteArray piece(1000, 'y');
        server.on("GET", QStringLiteral("/chunked"), FakeResponse::chunked(piece, pieces));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/chunked"));
        request.maxBytes = 40000;
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QCOMPARE(reply.tooLarge, tooLarge);
        QCOMPARE(reply.isOK(), !tooLarge);
        QCOMPARE(reply.body, tooLarge ? QByteArray() : piece.repeated(int(pieces)));
    }

    // A huge chunked reply is refused once it passes the cap, not gathered whole, even when it
    // comes as fast as the loopback takes it.
    void floodOfChunksIsRefusedWithBoundedMemory() {
        FakeWebServer server;
        // 100 MiB in 64 KiB pieces; the server holds a few pieces at a time.
        server.on("GET", QStringLiteral("/flood"), FakeResponse::chunked(QByteArray(64 * 1024, 'z'), 1600));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/flood"));
        request.maxBytes = 4 * 1024 * 1024;
        // One small exchange first, so that the transfer thread is counted before, not in, the growth.
        server.on("GET", QStringLiteral("/small"), FakeResponse::chunked("{}", 2));
        HttpRequest warmUp;
        warmUp.url = server.url(QStringLiteral("/small"));
        QVERIFY(QCoro::waitFor(httpFetch(warmUp)).isOK());

        // residentBytes() knows only the present size, so the peak is gathered by sampling. The
        // timer fires while waitFor() runs the event loop, and one more sample after it stops
        // covers the time since the last tick.
        const qint64 before = residentBytes();
        qint64 peak = before;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(5);
        const HttpReply reply = QCoro::waitFor(httpFetch(request));
        sampler.stop();
        peak = std::max(peak, residentBytes());

        QVERIFY(reply.tooLarge);
        QVERIFY(!reply.isOK());
        QVERIFY(reply.body.isEmpty());
        // The limit lies between the cap of 4 MiB and the body of 100 MiB: buffers and the
        // allocator have room, but a body gathered whole would go past it.
        const qint64 growth = peak - before;
        QVERIFY2(growth < 32 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(growth)));
    }

    // Indexes now and then send a byte that is not UTF-8; the rest of the reply still reads.
    void jsonWithBytesThatAreNotUtf8_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("title");

        QTest::newRow("plain") << titledReply("Caf\xc3\xa9") << true << QStringLiteral(u"Caf\u00e9");
        // The literal is split after \x80 because a hexadecimal escape takes every hex digit that
        // follows, and B is one. The stray byte becomes one U+FFFD, and the letters around it
        // stay.
        QTest::newRow("stray continuation byte") << titledReply("A\x80" "B") << true << QStringLiteral(u"A\uFFFDB");
        QTest::newRow("byte that never starts a character") << titledReply("A\xff" "B") << true << QStringLiteral(u"A\uFFFDB");
        // \xc3 announces a second byte, but the bracket is not a continuation byte. Only \xc3 is
        // replaced; the bracket must survive as a character of its own.
        QTest::newRow("sequence cut short") << titledReply("A\xc3(B") << true << QStringLiteral(u"A\uFFFD(B");
        // Cutting off the last two bytes, 1 and the closing brace, leaves the text ending after
        // "n": and so broken as JSON. Replacing bad bytes must not make such a reply pass.
        QTest::newRow("still not JSON") << titledReply("A\xff" "B").chopped(2) << false << QString();
    }
    void jsonWithBytesThatAreNotUtf8() {
        QFETCH(QByteArray, body);
        QFETCH(bool, reads);
        QFETCH(QString, title);
        const std::optional<QJsonValue> json = parseJsonReply(body);
        QCOMPARE(json.has_value(), reads);
        if (!reads)
            return;
        const QJsonObject object = json->toObject();
        QCOMPARE(object.value(QStringLiteral("title")).toString(), title);
        // This field comes after the title, so reading it shows that parsing went on past the
        // replaced bytes.
        QCOMPARE(object.value(QStringLiteral("n")).toInt(), 1);
    }

    // Redirects are followed to http and https addresses only.
    void redirects_data() {
        QTest::addColumn<QByteArray>("location"); // "<server>" stands for the server's own address
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("followed");

        QTest::newRow("same server") << QByteArray("<server>/target") << 200 << true;
        QTest::newRow("relative") << QByteArray("/target") << 200 << true;
        QTest::newRow("a local file") << QByteArray("file:///etc/hostname") << 302 << false;
        QTest::newRow("another scheme") << QByteArray("ftp://127.0.0.1/target") << 302 << false;
    }
    void redirects() {
        QFETCH(QByteArray, location);
        QFETCH(int, status);
        QFETCH(bool, followed);
        FakeWebServer server;
        FakeResponse moved = FakeResponse::withStatus(302);
        // The port is known only once the server runs, so the placeholder is filled in here. Rows
        // without it keep their address unchanged.
        location.replace("<server>", server.url(QStringLiteral("")).toEncoded());
        moved.headers.append({QByteArray("Location"), location});
        server.on("GET", QStringLiteral("/start"), moved);
        server.on("GET", QStringLiteral("/target"), FakeResponse::json(R"({"here":1})"));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/start"));
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        // The count on the server's side shows whether the redirect was really followed, apart
        // from what the reply claims.
        QCOMPARE(server.requestsTo(QStringLiteral("/target")).size(), followed ? 1 : 0);
        QCOMPARE(reply.isOK(), followed);
        // The status is compared only for a followed redirect, where it is the target's 200 and
        // not the 302 before it. A refused target must show as a failed transport, so that the
        // caller does not take the redirect for an answer.
        if (followed) {
            QCOMPARE(reply.status, status);
            QCOMPARE(reply.body, QByteArray(R"({"here":1})"));
        } else {
            QVERIFY(!reply.transportOK());
        }
    }

    // A redirect that leads back to itself (as an index behind a broken mirror answers) ends
    // after a few hops: the first request and five more, then a failure.
    void aRedirectLoopEndsAfterFiveHops() {
        FakeWebServer server;
        FakeResponse moved = FakeResponse::withStatus(302);
        // Responses are chosen by path without the query, so /loop?q=again meets the same redirect
        // on each hop.
        moved.headers.append({QByteArray("Location"), QByteArray("/loop?q=again")});
        server.on("GET", QStringLiteral("/loop"), moved);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/loop"));
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QCOMPARE(server.requests().size(), 1 + maxRedirectHops);
        QVERIFY(!reply.transportOK());
        QCOMPARE(reply.error, QNetworkReply::TooManyRedirectsError);
    }

    // A server whose certificate nothing vouches for is not talked to.
    void refusesACertificateItCannotVerify() {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromData(readFixture(QStringLiteral("platform/self_signed_cert.pem")));
        QCOMPARE(certificates.size(), 1);
        tls.setLocalCertificate(certificates.first());
        tls.setPrivateKey(QSslKey(readFixture(QStringLiteral("platform/self_signed_key.pem")), QSsl::Rsa));
        QSslServer server;
        server.setSslConfiguration(tls);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Set only when request bytes come out of a finished handshake. It stays false if the
        // client breaks off first, which shows that neither the path nor the headers were given to
        // the unverified server.
        bool requested = false;
        connect(&server, &QSslServer::pendingConnectionAvailable, this, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, &requested] {
                    requested = true;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                });
            }
        });
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()));
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QCOMPARE(reply.status, 0);
        QVERIFY(!reply.transportOK());
        // The error is checked by name, since a server that could not be reached would also give
        // status 0 and a failed transport.
        QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!requested);
    }

    // Nothing of the transport outlives the application object: a process that made a TLS
    // exchange ends without a word from the network stack, even with every warning fatal.
    void endsQuietlyAfterATlsExchange() {
        // The child started below gets this variable. A run that already has it must not start
        // another, or runs could nest without end.
        if (qEnvironmentVariableIsSet("QT_FATAL_WARNINGS"))
            QSKIP("this is the run that the test starts");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        // The child is this same test program, told to run just the one TLS test. With
        // QT_FATAL_WARNINGS set, a warning aborts it, also one given while the application is
        // being torn down, and the exit status below then shows a crash.
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("HttpFetchTest"), QStringLiteral("refusesACertificateItCannotVerify")});
        QVERIFY(run.waitForFinished(60000));
        // Both streams are joined so that a failure prints what the child had to say.
        const QByteArray output = run.readAllStandardOutput() + run.readAllStandardError();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

    // Every request names the program, unless its client names itself.
    void userAgent_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("none given") << QByteArray() << applicationUserAgent();
        QTest::newRow("the client's own") << QByteArray("Other/2") << QByteArray("Other/2");
    }
    void userAgent() {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, sent);
        FakeWebServer server;
        server.on("GET", QStringLiteral("/x"), FakeResponse::json("{}"));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/x"));
        // The header is left out altogether in the first row: an empty User-Agent would be a
        // header the client gave, not a missing one.
        if (!given.isEmpty())
            request.headers.append({QByteArray("User-Agent"), given});
        QVERIFY(QCoro::waitFor(httpFetch(request)).isOK());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("user-agent"), sent);
        // The two literals are joined by the compiler, so GLIMMERFEN_VERSION has to be a string
        // literal.
        QCOMPARE(applicationUserAgent(), QByteArray("Glimmerfen/" GLIMMERFEN_VERSION));
    }

    // The check sees every request's connection once it is open, a kept-alive one again for the
    // next request, and a refusal sends nothing over it.
    void theConnectionCheckComesBeforeTheFirstByte() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/a"), FakeResponse::text("ok"));
        // The check may be called on the transfer thread, so its notes are guarded by a mutex.
        // They are held by a shared pointer, which the callback copies, so they live as long as it
        // does.
        struct Seen {
            std::mutex mutex;
            QList<quint16> localPorts;
            bool allow = true;
        };
        auto seen = std::make_shared<Seen>();
        HttpRequest request;
        request.url = server.url(QStringLiteral("/a"));
        request.connectionCheck = [seen, port = server.port()](const HttpRequest::Connection& connection) {
            std::lock_guard lock(seen->mutex);
            const bool loopback = qstrcmp(connection.peerAddress, "127.0.0.1") == 0 &&
                                  qstrcmp(connection.localAddress, "127.0.0.1") == 0 && connection.peerPort == port;
            // A connection with unexpected ends is noted as port 0, which no open connection has.
            // The callback cannot fail the test itself; the last line of the test looks for a 0
            // instead.
            seen->localPorts.append(loopback ? connection.localPort : 0);
            return seen->allow;
        };

        for (int i = 0; i < 2; ++i) {
            const HttpReply reply = QCoro::waitFor(httpFetch(request));
            QVERIFY(reply.isOK());
            QVERIFY(!reply.refusedConnection);
        }
        // The lock is released before the next fetch: the check takes the same mutex, and the
        // fetch could not finish while it was held here.
        seen->mutex.lock();
        seen->allow = false;
        seen->mutex.unlock();
        const HttpReply refused = QCoro::waitFor(httpFetch(request));

        // Three checks but two requests: the third connection was looked at and refused before a
        // request reached the server.
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(refused.refusedConnection);
        QCOMPARE(refused.status, 0);
        QVERIFY(!refused.transportOK());
        std::lock_guard lock(seen->mutex);
        QCOMPARE(seen->localPorts.size(), 3);
        QVERIFY(!seen->localPorts.contains(0));
    }

    // The caller hears that its request went out, before the reply and before the server has it;
    // a request that never went out is never told as sent.
    void theCallerIsToldWhenTheRequestWentOut_data() {
        QTest::addColumn<bool>("allowed");
        QTest::newRow("sent") << true;
        QTest::newRow("refused before the first byte") << false;
    }
    void theCallerIsToldWhenTheRequestWentOut() {
        QFETCH(bool, allowed);
        FakeWebServer server;
        server.on("GET", QStringLiteral("/a"), FakeResponse::text("ok"));
        auto told = std::make_shared<QList<std::chrono::steady_clock::time_point>>();
        HttpRequest request;
        request.url = server.url(QStringLiteral("/a"));
        request.connectionCheck = [allowed](const HttpRequest::Connection&) { return allowed; };
        request.onSent = [told](std::chrono::steady_clock::time_point at) { told->append(at); };
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QCOMPARE(reply.isOK(), allowed);
        QCOMPARE(told->size(), allowed ? 1 : 0);
        if (allowed) {
            // Both times are compared in milliseconds. The cast drops fractions, so 12.9 ms
            // becomes 12, and equal values are allowed because sending and receiving can fall in
            // the same millisecond.
            const qint64 sentMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(told->first().time_since_epoch()).count();
            QVERIFY(sentMs <= server.requests().first().receivedMs);
        }
    }

    // A connection kept for the next request is close-on-exec: a program started meanwhile does
    // not hold it open.
    void aKeptConnectionIsNotInherited() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> connections;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connections.append(socket);
                // The length tells the client where the body ends, and without "Connection: close"
                // an HTTP/1.1 connection stays open. Both are needed for the client to keep it.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                });
            }
        });
        quint16 localPort = 0;
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        // The check is the way to learn the client's local port. It writes to a local variable by
        // reference, which holds because the fetch is waited for before the function goes on.
        request.connectionCheck = [&localPort](const HttpRequest::Connection& connection) {
            localPort = connection.localPort;
            return true;
        };
        QVERIFY(QCoro::waitFor(httpFetch(request)).isOK());
        QVERIFY(localPort != 0);
        QCOMPARE(connections.size(), 1);
        QCOMPARE(connections.first()->state(), QAbstractSocket::ConnectedState);
        // Both ends of the connection belong to this process, so the order of the ports matters:
        // the client's port comes first. Swapped, they would find the server's socket, whose flags
        // say nothing about the client.
        const auto [fd, closeOnExec] = loopbackSocket(localPort, server.serverPort());
        QVERIFY2(fd >= 0, "the kept connection is not open");
        QVERIFY(closeOnExec);
    }

    void nothingListening() {
        quint16 port;
        {
            // The server lives only in this block. Its port was free to listen on a moment ago and
            // is closed again when the request goes out.
            FakeWebServer server;
            port = server.port();
        }
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        const HttpReply reply = QCoro::waitFor(httpFetch(request));
        QCOMPARE(reply.status, 0);
        QVERIFY(!reply.transportOK());
    }
};

GF_TEST(HttpFetchTest)

} // namespace tst_http_fetch

#include "tst_http_fetch.moc"
