#include "platform/http_fetch.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QTest>

using namespace std::chrono_literals;

class HttpFetchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsBodyStatusAndLogsTheRequest() {
        FakeWebServer server;
        FakeResponse response = FakeResponse::json(R"({"ok":true})");
        response.headers.append(qMakePair(QByteArray("X-Extra"), QByteArray("yes")));
        server.on("POST", QStringLiteral("/api"), response);

        HttpRequest request;
        request.url = server.url(QStringLiteral("/api?b=2&a=1%26x"));
        request.method = "POST";
        request.body = R"({"q":1})";
        request.headers = {{"User-Agent", "Glimmerfen/0.1"}, {"Content-Type", "application/json"}};
        const HttpReply reply = QCoro::waitFor(httpFetch(request));

        QVERIFY(reply.isOK());
        QCOMPARE(reply.body, QByteArray(R"({"ok":true})"));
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

        QTest::newRow("503") << FakeResponse::withStatus(503) << 503 << false << false << true;
        QTest::newRow("404") << FakeResponse::withStatus(404) << 404 << false << false << true;
        FakeResponse hang;
        hang.hang = true;
        QTest::newRow("no answer") << hang << 0 << true << false << false;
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

    void nothingListening() {
        quint16 port;
        {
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

Q_DECLARE_METATYPE(FakeResponse)
GF_TEST(HttpFetchTest)
#include "tst_http_fetch.moc"
