/*
 * Drives TransmissionClient over real loopback connections against scripted HTTP servers and
 * checks both what goes over the wire and what the caller gets back. A test fills a fake server
 * with answers, builds the client from options naming that server's port, runs a coroutine to its
 * end with QCoro::waitFor, then compares the result with the requests the server recorded. The
 * handshake tests cover single exchanges, the listener tests who owns the port, the method tests
 * the operations built on rpc(), and the background tests answers parsed on a thread pool. The
 * helpers in the unnamed namespaces build the JSON bodies, and lambdas that capture local
 * variables by reference let a test change the server's behaviour between calls.
 */
#include "engine/transmission_client.h"
#include "support/fake_web_server.h"
#include "support/hostile_magnet_links.h"
#include "support/test_daemon.h"
#include "support/test_registry.h"

#include <QCoroTask>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tst_transmission_client {

using namespace std::chrono_literals;
using Kind = TransmissionClient::RPCError::Kind;

namespace {

// The handlers are registered under this path, so a client posting anywhere else would not reach
// them. requestShape checks the same path as part of the client's full address.
const QString rpcPath = QStringLiteral("/transmission/rpc");

// The 409 that starts the session-id handshake. An empty id leaves the header out altogether,
// which gives the client nothing to repeat the request with.
FakeResponse conflict(const QByteArray& sessionID) {
    FakeResponse r = FakeResponse::text("<h1>409: Conflict</h1>", 409);
    if (!sessionID.isEmpty())
        r.headers.append(qMakePair(QByteArray("X-Transmission-Session-Id"), sessionID));
    return r;
}

// The envelope around the daemon's answers. A refusal differs from a success only in the result
// text: the HTTP status stays 200, so the client has to look into the body to tell them apart.
FakeResponse answer(const QJsonObject& arguments, const QString& result = QStringLiteral("success")) {
    const QJsonObject body{{QStringLiteral("arguments"), arguments}, {QStringLiteral("result"), result}};
    return FakeResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A body that is not a JSON object comes back as an empty object, so a malformed request shows up
// as a failed comparison and not as a crash.
QJsonObject bodyOf(const FakeRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// The base for clients of a fake server. Tests change single fields of the returned copy before
// they construct the client.
TransmissionClient::Options optionsFor(const FakeWebServer& server) {
    TransmissionClient::Options options;
    options.port = server.port();
    // Only rows that make the server hang wait for it; the rest must not depend on it.
    options.timeout = 5s;
    return options;
}

// A port of 127.0.0.1 that nobody listens on.
TransmissionClient::Options closedPortOptions() {
    TransmissionClient::Options options;
    // The port is free when it is asked for and nothing here listens on it, so a connection
    // attempt has nobody to accept it.
    options.port = TestDaemon::freeLoopbackPort();
    options.timeout = 300ms;
    return options;
}

// Empty when the body has no method or the method is not a string, which matches none of the
// method names the tests compare with.
QString methodOf(const FakeRequest& request) {
    return bodyOf(request).value(QLatin1String("method")).toString();
}

// Empty when arguments is missing or not an object, so a comparison with expected arguments fails
// for a request that carries none.
QJsonObject argumentsOf(const FakeRequest& request) {
    return bodyOf(request).value(QLatin1String("arguments")).toObject();
}

// A daemon stand-in that answers each method from a table the test fills; a session-get
// reports the given RPC version.
class FakeDaemon {
public:
    // The handler keeps a pointer to this object and reads the table when a request arrives.
    // Answers set after construction therefore count, and the object must stay where it is while
    // its server runs.
    explicit FakeDaemon(int rpcVersion = 16) : m_rpcVersion(rpcVersion) {
        server.on("POST", rpcPath, [this](const FakeRequest& request) {
            const QString method = methodOf(request);
            // The table comes before the built-in session-get answer, so a test can replace that
            // one too, as publicTrackersWithoutAVersionWriteNothing does to make the version probe
            // fail.
            if (m_answers.contains(method))
                return m_answers.value(method);
            if (method == QLatin1String("session-get"))
                return answer({{QStringLiteral("rpc-version"), m_rpcVersion}});
            // Methods without an entry succeed with empty arguments. Tests of writing operations
            // can thus leave torrent-set or session-set unset and just look at what arrived.
            return answer({});
        });
    }

    // A second answer for the same method replaces the first; there is no queue of answers as in
    // the exchange test.
    void on(const QString& method, const FakeResponse& response) { m_answers.insert(method, response); }
    // Wraps the list the way a torrent-get answer carries it, under "torrents" inside the
    // arguments.
    void onTorrents(const QString& method, const QJsonArray& torrents) {
        on(method, answer({{QStringLiteral("torrents"), torrents}}));
    }
    // Methods in order of arrival, repeats included. Comparing the whole list therefore proves
    // both the order of the calls and that no extra request was sent.
    QStringList methods() const {
        QStringList out;
        for (const FakeRequest& r : server.requests())
            out.append(methodOf(r));
        return out;
    }
    // Arguments of the last request with this method.
    QJsonObject lastArguments(const QString& method) const {
        // The list is held in a local variable so that both iterators of the loop belong to the
        // same list.
        const QList<FakeRequest> requests = server.requests();
        // Searched from the newest request backwards, as a test may call several operations that
        // use the same method and look at the arguments after each.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (methodOf(*it) == method)
                return argumentsOf(*it);
        // No such request was sent. The empty object then fails a test that expects certain
        // arguments.
        return {};
    }

    FakeWebServer server;

private:
    int m_rpcVersion;
    QHash<QString, FakeResponse> m_answers;
};

// The two members that name a torrent in an answer. Tests insert further members where the
// operation reads more.
QJsonObject torrent(const QString& hash, const QString& name) {
    return QJsonObject{{QStringLiteral("hashString"), hash}, {QStringLiteral("name"), name}};
}

// The length is the same for all files, as the tests that use this list look at the names.
QJsonArray fileList(const QStringList& names) {
    QJsonArray files;
    for (const QString& name : names)
        files.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("length"), 10}});
    return files;
}

// A well-formed link with one hash and a display name, the form the client accepts. The refusal
// rows build on it or leave a part of it out.
QString magnetText(const QString& hash) {
    return QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=Show.S01E02.1080p");
}

// Letters in both cases make it visible whether the client changes case: answers often carry the
// upper-case form while results are expected in lower case.
const QString upperHash = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
// Computed from upperHash, so it has to stay below it: constants of one source file are
// initialised from top to bottom.
const QString lowerHash = upperHash.toLower();

// Another program that takes the port once the daemon's listener is gone: a child process
// holding a listener on 127.0.0.1:<port> that reads every connection to its end. The test reads
// "[connection]", each byte received, then "[closed]" for each one. The child ends with the object.
class PortThief {
public:
    // Binding and listening happen in the parent, before the fork. When the constructor returns
    // and isListening() holds, the port is already taken, and connections queue up even if the
    // child has not run yet.
    explicit PortThief(quint16 port) {
        int channel[2];
        // Close-on-exec keeps both pipe ends out of programs the test process starts. If the pipe
        // cannot be made, m_child stays -1 and isListening() reports the failure.
        if (::pipe2(channel, O_CLOEXEC) != 0)
            return;
        m_received = channel[0];
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connections of the previous listener may still exist on the port when this one binds.
        // Without SO_REUSEADDR they would make the bind fail.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Zeroed first, as the structure has padding that is not set below. Address and port go in
        // network byte order, hence htonl and htons.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Any step that fails skips the fork. The descriptors are closed below in either case, and
        // the object is left without a child.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 16) == 0) {
            // The child gets copies of the listener and of the pipe's writing end. The parent
            // closes its own afterwards, so the child alone holds the port and killing it frees
            // the port again.
            m_child = ::fork();
            // serve() does not return, so the child cannot fall through into the rest of the test
            // program.
            if (m_child == 0)
                serve(fd, channel[1]);
        }
        ::close(fd);
        ::close(channel[1]);
        ::fcntl(m_received, F_SETFL, O_NONBLOCK);
    }
    ~PortThief() {
        // The check matters: kill with -1, the value that stands for no child, would signal every
        // process the user may signal. SIGKILL ends the child's endless loop, and waitpid then
        // collects it so that no zombie remains.
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        // Still -1 when the pipe could not be made; there is nothing to close then.
        if (m_received >= 0)
            ::close(m_received);
    }
    // The process id is set only after pipe, bind and listen have succeeded, and a failed fork
    // gives -1, so a positive value stands for the whole setup.
    bool isListening() const { return m_child > 0; }
    // What the child has reported so far.
    QByteArray received() {
        // Fixed-size chunks; the loop below goes on until the pipe is drained, so longer reports
        // arrive whole.
        char buffer[4096];
        for (;;) {
            // The descriptor is non-blocking: with nothing to read the call returns -1 at once,
            // and 0 once the child is gone. Both end the loop, so a test can poll this method
            // without getting stuck.
            const ssize_t n = ::read(m_received, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // Kept between calls. A read takes the bytes out of the pipe, and a test that polls
            // for "[closed]" still wants to see what came before it.
            m_log.append(buffer, n);
        }
        return m_log;
    }

private:
    // In the child: nothing but async-signal-safe calls, as the test process has threads. It
    // keeps only the listener and its end of the pipe.
    [[noreturn]] static void serve(int listener, int report) {
        // Starts at 3 to leave the standard streams alone. The fork also copied the old server's
        // open connections; kept here, they would stay open after the test process closes its own,
        // and the waiting client would not see them end.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != listener && fd != report)
                ::close(fd);
        char buffer[4096];
        for (;;) {
            // Blocks until a client connects. A failed accept is simply tried again, as nothing
            // but SIGKILL is meant to end the child.
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            ::write(report, "[connection]", 12);
            // Reads on until the peer closes or the connection fails. "[closed]" therefore comes
            // after the last byte of the connection, and a test that has seen it knows that
            // nothing more will follow.
            for (;;) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                ::write(report, buffer, size_t(n));
            }
            ::write(report, "[closed]", 8);
            ::close(connection);
        }
    }

    // -1 until the fork, and also after a failed one.
    pid_t m_child = -1;
    // Reading end of the pipe, owned by this object and closed in the destructor.
    int m_received = -1;
    QByteArray m_log;
};

} // namespace

// The transport and the session-id handshake against a fake daemon.
class TransmissionHandshakeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row scripts the server's answers in order. sentIDs has one entry for each request the
    // client should make, holding its session-id header or nothing when there is none, so its
    // length is also the expected number of requests.
    void exchange_data() {
        QTest::addColumn<QList<FakeResponse>>("responses");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<QByteArray>>("sentIDs");
        QTest::addColumn<QByteArray>("storedID");

        // The content does not matter; the test checks only that an arguments member came through.
        const FakeResponse ok = answer({{QStringLiteral("x"), 1}});
        // Fills the kind column of rows that succeed, where the test does not look at it.
        const int none = -1;
        QTest::newRow("200 at once") << QList<FakeResponse>{ok} << true << none << 0 << QList<QByteArray>{""}
                                     << QByteArray();
        QTest::newRow("409, then 200 with the new id")
            << QList<FakeResponse>{conflict("id-1"), ok} << true << none << 0 << QList<QByteArray>{"", "id-1"}
            << QByteArray("id-1");
        // The client repeats a request once. Its second try, with id-1, meets another 409 and the
        // call fails: the third answer, which would succeed, is not fetched, and id-2 is not
        // stored.
        QTest::newRow("409 twice") << QList<FakeResponse>{conflict("id-1"), conflict("id-2"), ok} << false
                                   << int(Kind::handshakeFailed) << 0 << QList<QByteArray>{"", "id-1"}
                                   << QByteArray("id-1");
        // Without an id there is nothing to repeat the request with, so one request is all that
        // goes out although a success is waiting as the second answer.
        QTest::newRow("409 without the header")
            << QList<FakeResponse>{conflict(""), ok} << false << int(Kind::handshakeFailed) << 0
            << QList<QByteArray>{""} << QByteArray();
        // The id was learnt from the 409 itself and does not depend on the fate of the repeated
        // request, so the next call can start with it.
        QTest::newRow("409, then 500: the id stays")
            << QList<FakeResponse>{conflict("id-1"), FakeResponse::withStatus(500)} << false
            << int(Kind::badStatus) << 500 << QList<QByteArray>{"", "id-1"} << QByteArray("id-1");
        QTest::newRow("500") << QList<FakeResponse>{FakeResponse::withStatus(500)} << false
                             << int(Kind::badStatus) << 500 << QList<QByteArray>{""} << QByteArray();
        QTest::newRow("401") << QList<FakeResponse>{FakeResponse::withStatus(401)} << false
                             << int(Kind::badStatus) << 401 << QList<QByteArray>{""} << QByteArray();
        QTest::newRow("404") << QList<FakeResponse>{FakeResponse::withStatus(404)} << false
                             << int(Kind::badStatus) << 404 << QList<QByteArray>{""} << QByteArray();
        // The HTTP exchange went well, yet the body cannot be parsed. The error has its own kind,
        // and its status is 0 and not 200.
        QTest::newRow("200, not JSON")
            << QList<FakeResponse>{FakeResponse::text("<html>ok</html>")} << false << int(Kind::invalidJson)
            << 0 << QList<QByteArray>{""} << QByteArray();
        QTest::newRow("200, empty body")
            << QList<FakeResponse>{FakeResponse::json("")} << false << int(Kind::invalidJson) << 0
            << QList<QByteArray>{""} << QByteArray();
        QTest::newRow("200, truncated JSON")
            << QList<FakeResponse>{FakeResponse::json(R"({"arguments":{)")} << false << int(Kind::invalidJson)
            << 0 << QList<QByteArray>{""} << QByteArray();
        // Valid JSON that is not an object is told apart from unreadable text: it counts as
        // badStatus and carries the 200 it came with.
        QTest::newRow("200, JSON array")
            << QList<FakeResponse>{FakeResponse::json("[1,2]")} << false << int(Kind::badStatus) << 200
            << QList<QByteArray>{""} << QByteArray();
        // rpc() reports whether the exchange worked, not whether the daemon agreed. Reading the
        // result text is left to the operations above it: addMagnet turns such an answer into
        // Kind::refused.
        QTest::newRow("200, a failure result is still an answer")
            << QList<FakeResponse>{answer({}, QStringLiteral("no such method"))} << true << none << 0
            << QList<QByteArray>{""} << QByteArray();
        // The server takes the request and does not answer, so the call can end only by the
        // client's time-out.
        FakeResponse hang;
        hang.hang = true;
        QTest::newRow("no answer in time") << QList<FakeResponse>{hang} << false << int(Kind::transport) << 0
                                           << QList<QByteArray>{""} << QByteArray();
    }
    // Plays one row: runs a single rpc() call against the scripted answers, then checks the
    // outcome, the requests seen and the id the client is left with.
    void exchange() {
        QFETCH(QList<FakeResponse>, responses);
        QFETCH(bool, succeeds);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QList<QByteArray>, sentIDs);
        QFETCH(QByteArray, storedID);

        FakeWebServer server;
        int served = 0;
        // Answers are served in turn and the last one repeats. With two answers the indexes run 0,
        // 1, 1 and so on, so a client that asks too often is caught by the request count below and
        // not by an index past the end.
        server.on("POST", rpcPath,
                  [&](const FakeRequest&) { return responses.at(qMin(served++, responses.size() - 1)); });
        TransmissionClient::Options options = optionsFor(server);
        // The hanging row waits for the whole time-out, so it gets a short one.
        if (responses.first().hang)
            options.timeout = 300ms;
        TransmissionClient client(options);
        const QJsonObject request{
            {QStringLiteral("method"), QStringLiteral("torrent-get")},
            {QStringLiteral("arguments"),
             QJsonObject{{QStringLiteral("fields"), QJsonArray{QStringLiteral("name")}}}}};

        const auto result = QCoro::waitFor(client.rpc(request));

        QCOMPARE(result.ok(), succeeds);
        // Only the side that applies is read: the value after a success, the error after a
        // failure.
        if (succeeds) {
            QVERIFY(result->contains(QLatin1String("arguments")));
        } else {
            QCOMPARE(int(result.error().kind()), kind);
            QCOMPARE(result.error().status(), status);
        }
        const QList<FakeRequest> requests = server.requests();
        // Must come before the loop: a failed QCOMPARE leaves the test function, so the indexes
        // into sentIDs below are in range.
        QCOMPARE(requests.size(), sentIDs.size());
        for (int i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests[i].header("X-Transmission-Session-Id"), sentIDs[i]);
            QCOMPARE(bodyOf(requests[i]), request); // the same request each time
        }
        // The id is checked after failures too, since a stale or lost one would cost the next call
        // a handshake.
        QCOMPARE(client.sessionID(), storedID);
    }

    void requestShape() {
        FakeWebServer server;
        server.on("POST", rpcPath, answer({}));
        TransmissionClient::Options options = optionsFor(server);
        // The password has a colon, a space and a letter outside ASCII. Basic authentication ends
        // the user name at the first colon, so the second one belongs to the password, and the
        // text is expected as UTF-8 before the Base64 step.
        options.credentials = {QStringLiteral("glimmer"), QStringLiteral("pa:ss wörd")};
        TransmissionClient client(options);
        QCOMPARE(client.rpcURL(),
                 QUrl(QStringLiteral("http://127.0.0.1:%1/transmission/rpc").arg(server.port())));

        const QJsonObject request{{QStringLiteral("method"), QStringLiteral("torrent-stop")}};
        QVERIFY(QCoro::waitFor(client.rpc(request)).ok());

        // A single request: the server did not ask for a session id, so there was no handshake.
        QCOMPARE(server.requests().size(), 1);
        const FakeRequest seen = server.requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, rpcPath);
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), "Basic " + QByteArray("glimmer:pa:ss wörd").toBase64());
        QCOMPARE(bodyOf(seen), request);
        // The credentials travel in the header; the address the client reports must not show them.
        QVERIFY(!client.rpcURL().toString().contains(QLatin1String("glimmer")));
    }

    void noCredentialsNoAuthorizationHeader() {
        FakeWebServer server;
        server.on("POST", rpcPath, answer({}));
        TransmissionClient client(optionsFor(server));
        QVERIFY(QCoro::waitFor(
                    client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("torrent-start")}}))
                    .ok());
        // Without credentials the header is left out altogether, not sent with an empty name and
        // password.
        QVERIFY(server.requests().first().header("Authorization").isEmpty());
    }

    void laterRequestsCarryTheIdAndFollowARestart() {
        FakeWebServer server;
        // The id the fake daemon accepts at the moment. The handler captures it by reference, so
        // assigning a new value below is all it takes to play a restart.
        QByteArray current = "id-1";
        server.on("POST", rpcPath, [&](const FakeRequest& r) {
            return r.header("X-Transmission-Session-Id") == current ? answer({}) : conflict(current);
        });
        TransmissionClient client(optionsFor(server));
        const QJsonObject request{{QStringLiteral("method"), QStringLiteral("session-stats")}};

        QVERIFY(QCoro::waitFor(client.rpc(request)).ok());
        // One request refused for its missing id and the same one repeated with id-1.
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(QCoro::waitFor(client.rpc(request)).ok());
        QCOMPARE(server.requests().size(), 3); // no handshake this time
        QCOMPARE(server.requests().last().header("X-Transmission-Session-Id"), QByteArray("id-1"));

        current = "id-2"; // the daemon restarted
        QVERIFY(QCoro::waitFor(client.rpc(request)).ok());
        // Three so far, then one refused because it still carries id-1 and one repeated with id-2.
        // The caller sees just a success.
        QCOMPARE(server.requests().size(), 5);
        QCOMPARE(client.sessionID(), QByteArray("id-2"));
    }

    // A call that never reached a daemon is a transport failure and leaves the client as it was,
    // with neither a session id nor a version.
    void nobodyListening() {
        TransmissionClient client(closedPortOptions());
        const auto result = QCoro::waitFor(
            client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind(), Kind::transport);
        QVERIFY(client.sessionID().isEmpty());
        QVERIFY(!client.rpcVersion());
    }

    void concurrentCallsEachHandshake() {
        FakeWebServer server;
        server.on("POST", rpcPath, [&](const FakeRequest& r) {
            return r.header("X-Transmission-Session-Id") == "id-1" ? answer({}) : conflict("id-1");
        });
        TransmissionClient client(optionsFor(server));
        const QJsonObject request{{QStringLiteral("method"), QStringLiteral("session-stats")}};
        // Both calls are started before either is waited for. QCoro tasks run at once up to their
        // first suspension, so neither request has an id to send yet.
        auto first = client.rpc(request);
        auto second = client.rpc(request);
        QVERIFY(QCoro::waitFor(first).ok());
        QVERIFY(QCoro::waitFor(second).ok());
        // Two calls with a 409 and a repeat each. They neither share a handshake nor disturb each
        // other's retry.
        QCOMPARE(server.requests().size(), 4);
    }

    void rpcVersionFromTheFirstSessionGet() {
        FakeWebServer server;
        int version = 16;
        server.on("POST", rpcPath, [&](const FakeRequest& r) {
            // Other methods report 99 under the same name. If the client took the version from any
            // answer that has the member, the first check below would see it.
            return methodOf(r) == QLatin1String("session-get")
                       ? answer({{QStringLiteral("rpc-version"), version}})
                       : answer({{QStringLiteral("rpc-version"), 99}});
        });
        TransmissionClient client(optionsFor(server));
        QVERIFY(QCoro::waitFor(
                    client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-stats")}}))
                    .ok());
        // The session-stats answer carried a version, and the client must have ignored it.
        QVERIFY(!client.rpcVersion());
        QVERIFY(
            QCoro::waitFor(client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}))
                .ok());
        QCOMPARE(client.rpcVersion(), 16);
        // The daemon now claims another version, which shows whether a later session-get
        // overwrites the first value.
        version = 17;
        QVERIFY(
            QCoro::waitFor(client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}))
                .ok());
        QCOMPARE(client.rpcVersion(), 16); // kept
    }

    // Values that do not fit an int exactly must leave the version unset. Taken for a real one,
    // they would choose the wrong way of writing trackers in addPublicTrackers.
    void rpcVersionOutOfRangeIsUnknown_data() {
        QTest::addColumn<QByteArray>("version");
        // 2^32 + 17 would wrap to 17 and switch the tracker form.
        QTest::newRow("2^32 + 17") << QByteArray("4294967313");
        // One below the smallest 32-bit int.
        QTest::newRow("below int") << QByteArray("-2147483649");
        // Must be neither rounded nor cut down to 17.
        QTest::newRow("fraction") << QByteArray("17.5");
        // A string stays a string, even when its text is a number.
        QTest::newRow("text") << QByteArray("\"17\"");
    }
    void rpcVersionOutOfRangeIsUnknown() {
        QFETCH(QByteArray, version);
        FakeWebServer server;
        server.on("POST", rpcPath, [&](const FakeRequest&) {
            // Put together as text so that the number reaches the client exactly as the row spells
            // it. The first row gives {"result":"success","arguments":{"rpc-version":4294967313}}.
            return FakeResponse::json(R"({"result":"success","arguments":{"rpc-version":)" + version + "}}");
        });
        TransmissionClient client(optionsFor(server));
        QVERIFY(
            QCoro::waitFor(client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}))
                .ok());
        // The call itself succeeded: an unusable version makes it unknown, not an error.
        QVERIFY(!client.rpcVersion());
    }

    // An answer that trickles in a byte now and then is never idle for the time-out; the
    // deadline ends the call, the session-id retry included: the retry has only what the first
    // exchange left of it. Each answer would be complete in time without the deadline, or with
    // one that started afresh for the retry.
    void aTricklingAnswerEndsAtTheDeadline_data() {
        QTest::addColumn<bool>("handshakeFirst");
        QTest::addColumn<int>("handshakeMs");
        QTest::addColumn<int>("trickleMs"); // the whole answer, a byte at a time
        QTest::addColumn<int>("deadlineMs");
        // The body has 48 bytes, so 25000 / 48 leaves 520 ms between bytes: far below the idle
        // time-out of 5 s, yet the whole answer would take about 25 s. Only the deadline of 1.5 s
        // can end it.
        QTest::newRow("first exchange") << false << 0 << 25000 << 1500;
        // 2250 / 48 is 46 ms a byte, about 2.2 s for the body. After the 1.5 s of the 409 that
        // makes 3.7 s, past the deadline of 3 s; a deadline started afresh for the retry would let
        // the answer through.
        QTest::newRow("after a slow 409") << true << 1500 << 2250 << 3000;
    }
    void aTricklingAnswerEndsAtTheDeadline() {
        QFETCH(bool, handshakeFirst);
        QFETCH(int, handshakeMs);
        QFETCH(int, trickleMs);
        QFETCH(int, deadlineMs);
        FakeWebServer server;
        const QByteArray body = R"({"arguments":{"torrents":[]},"result":"success"})";
        server.on("POST", rpcPath, [&](const FakeRequest& r) {
            // A request without an id gets the slow 409. The repeated one has the id and goes on
            // to the trickling answer.
            if (handshakeFirst && r.header("X-Transmission-Session-Id").isEmpty()) {
                FakeResponse slow = conflict("id-1");
                slow.delayMs = handshakeMs;
                return slow;
            }
            return FakeResponse::trickle(body, int(trickleMs / body.size()));
        });
        TransmissionClient::Options options = optionsFor(server);
        options.deadline = std::chrono::milliseconds(deadlineMs);
        TransmissionClient client(options);
        // Uses an operation and not rpc() itself, which shows that the deadline's error passes
        // through the layer above unchanged.
        const auto hashes = QCoro::waitFor(client.allHashes());
        QVERIFY(!hashes.ok());
        QCOMPARE(hashes.error().kind(), Kind::transport);
        QCOMPARE(hashes.error().message(), QStringLiteral("no answer in time"));
        // The second request proves that the retry did go out, so the time ran out during its
        // answer and not during the 409.
        QCOMPARE(server.requests().size(), handshakeFirst ? 2 : 1);
    }
};

// Requests go out only while the socket listening on the port is the daemon's: the fake
// server of these tests is a listener of the test process itself.
class TransmissionListenerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The client asks for the daemon's process id and compares it with the owner of the listener.
    // Here the listener stays the same and the expected process changes, which covers refusal and
    // acceptance with one server.
    void sentOnlyToTheDaemonsOwnListener() {
        FakeWebServer server;
        server.on("POST", rpcPath, answer({}));
        QProcess other;
        // A real process that is alive but does not own the listener, so the refusal cannot come
        // from an id that does not exist.
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        // Captured by reference in the options below. Changing it affects the client that already
        // exists, which must therefore ask again for later requests.
        qint64 daemon = other.processId();
        TransmissionClient::Options options = optionsFor(server);
        options.credentials = {QStringLiteral("glimmer"), QStringLiteral("secret")};
        options.daemonProcess = [&daemon] { return daemon; };
        TransmissionClient client(options);
        const QJsonObject stop{{QStringLiteral("method"), QStringLiteral("torrent-stop")}};

        // Another process's listener, and no daemon at all: nothing is sent.
        for (const qint64 pid : {other.processId(), qint64(0)}) {
            daemon = pid;
            const auto refused = QCoro::waitFor(client.rpc(stop));
            QVERIFY(!refused.ok());
            QCOMPARE(refused.error().kind(), Kind::foreignListener);
            QCOMPARE(refused.error().description(), QStringLiteral("another program holds the download engine’s port"));
            // An operation is held back by the same check as a bare rpc() call.
            QVERIFY(!QCoro::waitFor(client.allHashes()).ok());
        }
        // Counted after both rounds: the refusals happened before any request, and with it the
        // password, was sent.
        QVERIFY(server.requests().isEmpty());

        // The listener is the daemon's own.
        daemon = QCoreApplication::applicationPid();
        QVERIFY(QCoro::waitFor(client.rpc(stop)).ok());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().header("Authorization"), "Basic " + QByteArray("glimmer:secret").toBase64());

        // New credentials go with the next request.
        client.setCredentials({QStringLiteral("glimmer"), QStringLiteral("fresh")});
        // setCredentials takes effect on a client already in use, and the header of the next
        // request shows it.
        QVERIFY(QCoro::waitFor(client.rpc(stop)).ok());
        QCOMPARE(server.requests().last().header("Authorization"), "Basic " + QByteArray("glimmer:fresh").toBase64());
        ::kill(pid_t(other.processId()), SIGKILL);
        // Waits for the killed process to be collected before the QProcess object is destroyed.
        other.waitForFinished();
    }

    // Six requests hang on the host's six connections and a seventh waits for one; the daemon
    // goes, another program takes the port, and the seventh's connection leads to it.
    void aQueuedRequestNeverReachesAProgramThatTookThePort() {
        // On the heap so that it can be destroyed in the middle of the test, while the client
        // lives on.
        auto daemon = std::make_unique<FakeWebServer>();
        FakeResponse hung = answer({});
        // The server keeps these answers back, so the connections they belong to stay busy.
        // heldCount() below tells how many requests have got that far.
        hung.held = true;
        daemon->on("POST", rpcPath, hung);
        const quint16 port = daemon->port();
        TransmissionClient::Options options = optionsFor(*daemon);
        options.timeout = 2s;
        options.credentials = {QStringLiteral("glimmer"), QStringLiteral("secret")};
        options.daemonProcess = fakeDaemonInThisProcess();
        TransmissionClient client(options);
        const QJsonObject stop{{QStringLiteral("method"), QStringLiteral("torrent-stop")}};

        // The tasks are kept so that all seven calls run at the same time and can be waited for
        // later.
        std::vector<QCoro::Task<TransmissionClient::Result<QJsonObject>>> calls;
        for (int i = 0; i < 7; ++i)
            calls.push_back(client.rpc(stop));
        // The steps below make sense only once all six connections are busy and the seventh
        // request is waiting.
        QTRY_COMPARE(daemon->heldCount(), 6);

        // Closes the listeners alone. The port becomes free for another program while the six held
        // connections stay open, so the seventh request goes on waiting.
        for (QTcpServer* listener : daemon->servers())
            listener->close();
        // Has to listen before the six connections close. Their end is what lets the seventh
        // request connect, and it must then find this program on the port.
        PortThief thief(port);
        QVERIFY(thief.isListening());
        daemon.reset(); // its six connections close with it

        // All seven calls are run to their end before anything is checked, so a failed check does
        // not leave tasks waiting.
        QList<TransmissionClient::Result<QJsonObject>> results;
        for (auto& call : calls)
            results.append(QCoro::waitFor(call));
        for (const auto& result : std::as_const(results))
            QVERIFY(!result.ok());
        // The seventh connected, and nothing came over the connection.
        QTRY_VERIFY(thief.received().contains("[closed]"));
        // An exact comparison: a single byte of the request or its headers would stand between the
        // two markers, and a second connection would add another pair.
        QCOMPARE(thief.received(), QByteArray("[connection][closed]"));
        // Results are in the order of the calls, so the last one is the queued request. It fails
        // for the owner of the port, not for a lost connection.
        QCOMPARE(results.last().error().kind(), Kind::foreignListener);
    }

    void nobodyListeningSendsNothing() {
        TransmissionClient::Options options = closedPortOptions();
        // The expected process is alive, so the outcome below depends on the empty port alone.
        options.daemonProcess = [] { return QCoreApplication::applicationPid(); };
        TransmissionClient client(options);
        QCOMPARE(client.listener(), TransmissionClient::Listener::nobody);
        const auto result = QCoro::waitFor(
            client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}));
        QVERIFY(!result.ok());
        // An empty port is an ordinary connection failure. foreignListener is kept for a port that
        // somebody else holds, and the two lead to different messages.
        QCOMPARE(result.error().kind(), Kind::transport);
    }
};

// The eleven operations against a fake daemon: what they send and how they read the answers.
class TransmissionMethodsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is one answer to torrent-add. Rows that succeed may still have no hash, as the
    // operation returns an optional one.
    void addMagnet_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("hash"); // empty: none
        QTest::addColumn<QString>("message");

        const int none = -1;
        QTest::newRow("added, upper-case hash")
            << answer({{QStringLiteral("torrent-added"), torrent(upperHash, QStringLiteral("Show"))}}) << true
            << none << lowerHash << QString();
        QTest::newRow("duplicate reported as success")
            << answer({{QStringLiteral("torrent-duplicate"), torrent(upperHash, QStringLiteral("Show"))}})
            << true << none << lowerHash << QString();
        // The result text is not "success" here, yet the torrent is in the daemon, so the client
        // treats it like the row before.
        QTest::newRow("duplicate reported as such")
            << answer({{QStringLiteral("torrent-duplicate"), torrent(lowerHash, QStringLiteral("Show"))}},
                      QStringLiteral("duplicate torrent"))
            << true << none << lowerHash << QString();
        // The daemon accepted the link without saying which torrent it made: a success with no
        // hash, not an error.
        QTest::newRow("success naming no torrent") << answer({}) << true << none << QString() << QString();
        QTest::newRow("added without a hash")
            << answer({{QStringLiteral("torrent-added"), QJsonObject{{QStringLiteral("id"), 3}}}}) << true
            << none << QString() << QString();
        QTest::newRow("refused") << answer({}, QStringLiteral("invalid or corrupt torrent file")) << false
                                 << int(Kind::refused) << QString()
                                 << QStringLiteral("invalid or corrupt torrent file");
        // The result text decides. A torrent named beside a refusal must not be taken for one that
        // was added.
        QTest::newRow("refused while naming a torrent")
            << answer({{QStringLiteral("torrent-added"), torrent(upperHash, QStringLiteral("Show"))}},
                      QStringLiteral("download directory path is not absolute"))
            << false << int(Kind::refused) << QString()
            << QStringLiteral("download directory path is not absolute");
        // Success without an arguments object is an answer the client cannot read, so it is
        // badPayload and not refused.
        QTest::newRow("no arguments") << FakeResponse::json(R"({"result":"success"})") << false
                                      << int(Kind::badPayload) << QString() << QString();
        // A missing result is not taken for a success. The message column is empty as the daemon
        // gave no text to compare with.
        QTest::newRow("no result") << FakeResponse::json(R"({"arguments":{}})") << false << int(Kind::refused)
                                   << QString() << QString();
    }
    void addMagnet() {
        QFETCH(FakeResponse, response);
        QFETCH(bool, succeeds);
        QFETCH(int, kind);
        QFETCH(QString, hash);
        QFETCH(QString, message);

        FakeDaemon daemon;
        daemon.on(QStringLiteral("torrent-add"), response);
        TransmissionClient client(optionsFor(daemon.server));
        // The link has the hash in upper case, and it must be sent that way; only hashes that come
        // back are put in lower case.
        const QUrl link(magnetText(upperHash));
        const auto result = QCoro::waitFor(client.addMagnet(link, QStringLiteral("/data/Working"), true));

        QCOMPARE(result.ok(), succeeds);
        if (succeeds) {
            // Both checks are needed: value_or turns "no hash" into an empty string, and has_value
            // then makes sure that it was not an empty hash.
            QCOMPARE(result->value_or(QString()), hash);
            QCOMPARE(result->has_value(), !hash.isEmpty());
        } else {
            QCOMPARE(int(result.error().kind()), kind);
            if (!message.isEmpty()) {
                QCOMPARE(result.error().message(), message);
                // The description meant for people must carry the daemon's own words, not just a
                // general text.
                QVERIFY(result.error().description().contains(message));
            }
        }
        // Checked for failures as well, since the request is the same whatever the daemon answers.
        const QJsonObject sent = daemon.lastArguments(QStringLiteral("torrent-add"));
        QCOMPARE(sent.value(QLatin1String("filename")).toString(), link.toString(QUrl::FullyEncoded));
        QCOMPARE(sent.value(QLatin1String("download-dir")).toString(), QStringLiteral("/data/Working"));
        QCOMPARE(sent.value(QLatin1String("paused")), QJsonValue(true));
    }

    // Transmission's torrent-add also takes web addresses and local paths in "filename". The
    // client must refuse these itself, or the daemon would fetch or open them.
    void addMagnetSendsOnlyMagnetLinks_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("web address") << QStringLiteral("http://127.0.0.1:1/file.torrent");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("plain path") << QStringLiteral("/home/user/x.torrent");
        // The same hash given twice: the second xt alone is enough for a refusal, even though both
        // name one torrent.
        QTest::newRow("two hashes") << magnetText(upperHash) + QStringLiteral("&xt=urn:btih:") + upperHash;
        QTest::newRow("no hash") << QStringLiteral("magnet:?dn=Show");
        QTest::newRow("bad hash") << QStringLiteral("magnet:?xt=urn:btih:nothex");
    }
    void addMagnetSendsOnlyMagnetLinks() {
        QFETCH(QString, link);
        FakeDaemon daemon;
        TransmissionClient client(optionsFor(daemon.server));
        const auto result = QCoro::waitFor(client.addMagnet(QUrl(link), QStringLiteral("/data"), false));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind(), Kind::badLink);
        // The refusal comes before any traffic, so not even a version probe or a handshake is
        // seen.
        QVERIFY(daemon.server.requests().isEmpty());
    }

    // The rows come from a shared table that pairs a link with the form in which it may be sent.
    void addMagnetSendsOnlyTheSafeParts_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("rebuilt"); // empty: refused
        for (const HostileMagnetLink& row : hostileMagnetLinks())
            QTest::newRow(row.label) << row.link << row.rebuilt;
    }
    void addMagnetSendsOnlyTheSafeParts() {
        QFETCH(QString, link);
        QFETCH(QString, rebuilt);
        FakeDaemon daemon;
        daemon.on(QStringLiteral("torrent-add"),
                  answer({{QStringLiteral("torrent-added"), torrent(upperHash, QStringLiteral("Show"))}}));
        TransmissionClient client(optionsFor(daemon.server));
        const auto result = QCoro::waitFor(client.addMagnet(QUrl(link), QStringLiteral("/data"), false));
        // A link with no rebuilt form must be refused like the ones above, with nothing sent; the
        // rest of the test does not apply to it.
        if (rebuilt.isEmpty()) {
            QVERIFY(!result.ok());
            QCOMPARE(result.error().kind(), Kind::badLink);
            QVERIFY(daemon.server.requests().isEmpty());
            return;
        }
        QVERIFY(result.ok());
        // The daemon gets the rebuilt link and not the text that came in, so anything the client
        // does not know is dropped on the way.
        QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-add")).value(QLatin1String("filename")).toString(),
                 rebuilt);
    }

    void addMagnetPassesTransportFailures() {
        FakeWebServer server;
        // An HTTP failure leaves no result text to read, so addMagnet hands on the error of rpc()
        // with its kind and status.
        server.on("POST", rpcPath, FakeResponse::withStatus(503));
        TransmissionClient client(optionsFor(server));
        const auto result =
            QCoro::waitFor(client.addMagnet(QUrl(magnetText(upperHash)), QStringLiteral("/d"), false));
        QVERIFY(!result.ok());
        QCOMPARE(result.error().kind(), Kind::badStatus);
        QCOMPARE(result.error().status(), 503);
    }

    void torrentInfosRequestAndReading() {
        FakeDaemon daemon;
        QJsonObject complete = torrent(upperHash, QStringLiteral("Show.S01E02"));
        // Full progress alone marks the torrent as finished: the answer has no isFinished member,
        // and the info is still expected to say so.
        complete.insert(QStringLiteral("percentDone"), 1);
        complete.insert(QStringLiteral("sizeWhenDone"), 1000);
        complete.insert(QStringLiteral("files"), fileList({QStringLiteral("Show.S01E02.mkv")}));
        complete.insert(QStringLiteral("status"), 6);
        // Has a hash and a name but no progress, size or files. It is left out of the list without
        // making the whole read fail.
        QJsonObject noProgress = torrent(QStringLiteral("BBBB"), QStringLiteral("Other"));
        // The incomplete torrent comes first, so a client that stopped at it would return nothing.
        daemon.onTorrents(QStringLiteral("torrent-get"), QJsonArray{noProgress, complete});
        TransmissionClient client(optionsFor(daemon.server));

        // The hashes differ in case on purpose. They go out exactly as given, while the hash in
        // the result is in lower case.
        const auto infos = QCoro::waitFor(client.torrentInfos({upperHash, QStringLiteral("bbbb")}));
        QVERIFY(infos.ok());
        QCOMPARE(infos->size(), 1);
        QCOMPARE(infos->first().hash, lowerHash);
        QVERIFY(infos->first().isFinished);
        QCOMPARE(infos->first().status, 6);

        const QJsonObject sent = daemon.lastArguments(QStringLiteral("torrent-get"));
        QCOMPARE(sent.value(QLatin1String("ids")).toArray(), (QJsonArray{upperHash, QStringLiteral("bbbb")}));
        // The whole list in its order. A field that is missing here would be missing from the
        // daemon's answers too, as torrent-get returns only what is asked for.
        QCOMPARE(
            sent.value(QLatin1String("fields")).toArray(),
            (QJsonArray{QStringLiteral("hashString"), QStringLiteral("name"), QStringLiteral("percentDone"),
                        QStringLiteral("isFinished"), QStringLiteral("downloadDir"), QStringLiteral("files"),
                        QStringLiteral("rateDownload"), QStringLiteral("leftUntilDone"),
                        QStringLiteral("sizeWhenDone"), QStringLiteral("peersConnected"),
                        QStringLiteral("trackerStats"), QStringLiteral("status"),
                        QStringLiteral("uploadRatio"), QStringLiteral("error")}));
    }

    void torrentInfosOfNothingSendsNothing() {
        FakeDaemon daemon;
        TransmissionClient client(optionsFor(daemon.server));
        const auto infos = QCoro::waitFor(client.torrentInfos({}));
        // Asking for no torrents is a success with an empty list, so callers need no special case.
        QVERIFY(infos.ok());
        QVERIFY(infos->isEmpty());
        QVERIFY(daemon.server.requests().isEmpty());
    }

    void readersRefuseAnswersWithoutTorrents_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("no torrents") << answer({});
        QTest::newRow("torrents not a list")
            << answer({{QStringLiteral("torrents"), QStringLiteral("none")}});
        // One bad entry spoils the answer: the good torrent beside it is not returned on its own.
        QTest::newRow("a torrent that is no object")
            << answer({{QStringLiteral("torrents"), QJsonArray{torrent(upperHash, QStringLiteral("A")), 5}}});
        QTest::newRow("arguments not an object")
            << FakeResponse::json(R"({"arguments":[],"result":"success"})");
    }
    void readersRefuseAnswersWithoutTorrents() {
        QFETCH(FakeResponse, response);
        FakeDaemon daemon;
        daemon.on(QStringLiteral("torrent-get"), response);
        TransmissionClient client(optionsFor(daemon.server));

        // Four operations read the same torrent-get answer in their own way, and all of them must
        // report an unreadable list as such and not as an empty one. A caller could take an empty
        // list to mean that the daemon has no torrents.
        const auto infos = QCoro::waitFor(client.torrentInfos({upperHash}));
        const auto hashes = QCoro::waitFor(client.allHashes());
        const auto names = QCoro::waitFor(client.activeItemNames());
        const auto dirs = QCoro::waitFor(client.downloadDirs());
        QVERIFY(!infos.ok() && !hashes.ok() && !names.ok() && !dirs.ok());
        for (Kind kind :
             {infos.error().kind(), hashes.error().kind(), names.error().kind(), dirs.error().kind()})
            QCOMPARE(kind, Kind::badPayload);
    }

    void allHashesAndDownloadDirs() {
        FakeDaemon daemon;
        QJsonObject a{{QStringLiteral("hashString"), upperHash},
                      {QStringLiteral("downloadDir"), QStringLiteral("/old")}};
        // Nothing can be said about a torrent without a hash, so it is skipped in both results.
        QJsonObject noHash{{QStringLiteral("downloadDir"), QStringLiteral("/x")}};
        // Counts for the hashes but not for the directories.
        QJsonObject noDir{{QStringLiteral("hashString"), QStringLiteral("CCCC")}};
        // The same torrent as the first one once the case is ignored. The list of hashes keeps
        // both entries, while the map of directories has one key for them.
        QJsonObject sameHash{{QStringLiteral("hashString"), lowerHash},
                             {QStringLiteral("downloadDir"), QStringLiteral("/new")}};
        daemon.onTorrents(QStringLiteral("torrent-get"), QJsonArray{a, noHash, noDir, sameHash});
        TransmissionClient client(optionsFor(daemon.server));

        const auto hashes = QCoro::waitFor(client.allHashes());
        QVERIFY(hashes.ok());
        // Four torrents give three hashes, in the order of the answer: the one without a hash is
        // gone and the repeated one stays.
        QCOMPARE(*hashes, (QStringList{lowerHash, QStringLiteral("cccc"), lowerHash}));
        // Without "ids" the daemon reports on all its torrents, which is what this operation is
        // for.
        QVERIFY(!daemon.lastArguments(QStringLiteral("torrent-get")).contains(QLatin1String("ids")));
        QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-get")).value(QLatin1String("fields")).toArray(),
                 QJsonArray{QStringLiteral("hashString")});

        const auto dirs = QCoro::waitFor(client.downloadDirs());
        QVERIFY(dirs.ok());
        QCOMPARE(dirs->size(), 1);
        QCOMPARE(dirs->value(lowerHash), QStringLiteral("/new")); // the later one wins
        QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-get")).value(QLatin1String("fields")).toArray(),
                 (QJsonArray{QStringLiteral("hashString"), QStringLiteral("downloadDir")}));
    }

    // The names are what the torrents occupy at the top of the download directory, so they are
    // taken from the torrent's name and from the first part of its file paths. Each torrent here
    // covers one way of getting there.
    void activeItemNames() {
        FakeDaemon daemon;
        // The name ends in the suffix of an unfinished file, which is cut off, leaving
        // Show.S01E02.mkv. The file gives the same name, and the set keeps it once.
        QJsonObject single = torrent(QStringLiteral("A"), QStringLiteral("Show.S01E02.mkv.part"));
        single.insert(QStringLiteral("files"), fileList({QStringLiteral("Show.S01E02.mkv.part")}));
        QJsonObject pack = torrent(QStringLiteral("B"), QStringLiteral("Pack"));
        // Both paths start with "Pack", which is also the torrent's name. The suffix of b.mkv.part
        // sits below the first part and plays no role.
        pack.insert(QStringLiteral("files"),
                    fileList({QStringLiteral("Pack/a.mkv"), QStringLiteral("Pack/b.mkv.part")}));
        // The suffix is matched in lower case only, so this name stays whole. The torrent has no
        // file list either, and its name counts all the same.
        QJsonObject capitals = torrent(QStringLiteral("C"), QStringLiteral("Film.PART"));
        // No name, so the files alone speak for it: "Loose/x.mkv" gives Loose, and "y.nfo.part"
        // gives y.nfo.
        QJsonObject loose{{QStringLiteral("files"),
                           fileList({QStringLiteral("Loose/x.mkv"), QStringLiteral("y.nfo.part")})}};
        QJsonObject oddFiles = torrent(QStringLiteral("D"), QStringLiteral("Odd"));
        // An unreadable file list costs the torrent its files, not its name, and the other
        // torrents are read as usual.
        oddFiles.insert(QStringLiteral("files"), QStringLiteral("not a list"));
        daemon.onTorrents(QStringLiteral("torrent-get"), QJsonArray{single, pack, capitals, loose, oddFiles});
        TransmissionClient client(optionsFor(daemon.server));

        const auto names = QCoro::waitFor(client.activeItemNames());
        QVERIFY(names.ok());
        QCOMPARE(*names, (QSet<QString>{QStringLiteral("Show.S01E02.mkv"), QStringLiteral("Pack"),
                                        QStringLiteral("Film.PART"), QStringLiteral("Loose"),
                                        QStringLiteral("y.nfo"), QStringLiteral("Odd")}));
        QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-get")).value(QLatin1String("fields")).toArray(),
                 (QJsonArray{QStringLiteral("name"), QStringLiteral("files")}));
    }

    // These operations report no outcome, so the requests are the one thing to check. Each is
    // waited for before the next starts, which makes the order of the recorded requests certain.
    void writingRequests() {
        FakeDaemon daemon;
        TransmissionClient client(optionsFor(daemon.server));
        QCoro::waitFor(
            client.setLocation({upperHash, QStringLiteral("bbbb")}, QStringLiteral("/root/Working")));
        QCoro::waitFor(client.reannounce(lowerHash));
        QCoro::waitFor(client.remove(lowerHash, true));
        QCoro::waitFor(client.setSeedRatio(false, 0));
        QCoro::waitFor(client.enableQueueStall());
        // The order of this list gives the meaning of the indexes below.
        QCOMPARE(daemon.methods(),
                 (QStringList{QStringLiteral("torrent-set-location"), QStringLiteral("torrent-reannounce"),
                              QStringLiteral("torrent-remove"), QStringLiteral("session-set"),
                              QStringLiteral("session-set")}));
        const QList<FakeRequest> requests = daemon.server.requests();
        // With "move" false the daemon is told where the data is now and does not move it itself.
        QCOMPARE(argumentsOf(requests[0]),
                 (QJsonObject{{QStringLiteral("ids"), QJsonArray{upperHash, QStringLiteral("bbbb")}},
                              {QStringLiteral("location"), QStringLiteral("/root/Working")},
                              {QStringLiteral("move"), false}}));
        QCOMPARE(argumentsOf(requests[1]), (QJsonObject{{QStringLiteral("ids"), QJsonArray{lowerHash}}}));
        // The second argument of remove() decides whether the files go with the torrent.
        QCOMPARE(argumentsOf(requests[2]), (QJsonObject{{QStringLiteral("ids"), QJsonArray{lowerHash}},
                                                        {QStringLiteral("delete-local-data"), true}}));
        // The limit is switched off by the flag; the number is sent along even then.
        QCOMPARE(argumentsOf(requests[3]), (QJsonObject{{QStringLiteral("seedRatioLimit"), 0},
                                                        {QStringLiteral("seedRatioLimited"), false}}));
        QCOMPARE(argumentsOf(requests[4]), (QJsonObject{{QStringLiteral("queue-stalled-enabled"), true},
                                                        {QStringLiteral("queue-stalled-minutes"), 5}}));
    }

    // With no hashes the call ends before it sends anything, so no request without a torrent to
    // name reaches the daemon.
    void setLocationOfNothingSendsNothing() {
        FakeDaemon daemon;
        TransmissionClient client(optionsFor(daemon.server));
        QCoro::waitFor(client.setLocation({}, QStringLiteral("/x")));
        QVERIFY(daemon.server.requests().isEmpty());
    }

    void writersCompleteWithTheDaemonGone() {
        // Nothing listens on the port, so each of the calls below fails to connect. They have no
        // result to carry the error and must swallow it.
        TransmissionClient client(closedPortOptions());
        // Each simply completes; there is nothing to check but that.
        QCoro::waitFor(client.remove(lowerHash, true));
        QCoro::waitFor(client.reannounce(lowerHash));
        QCoro::waitFor(client.setLocation({lowerHash}, QStringLiteral("/x")));
        QCoro::waitFor(client.addPublicTrackers(lowerHash));
        QCoro::waitFor(client.setSeedRatio(false, 0));
        QCoro::waitFor(client.enableQueueStall());
    }

    // Daemons from RPC version 17 on: the torrent's tracker text gets the missing ones appended.
    void publicTrackersAsTrackerList_data() {
        // The torrent's current text as the daemon reports it. A JSON value and not a string, so
        // that one row can hold something else.
        QTest::addColumn<QJsonValue>("own");
        QTest::addColumn<QString>("written"); // empty: no torrent-set

        const QStringList all = publicTrackers();
        // A blank line between addresses starts a new tier in Transmission's tracker list, so each
        // added tracker stands in a tier of its own.
        QTest::newRow("empty list") << QJsonValue(QString()) << all.join(QStringLiteral("\n\n"));
        // White space counts as an empty list; kept, it would stand in front of the first address.
        QTest::newRow("white space only")
            << QJsonValue(QStringLiteral(" \n\n ")) << all.join(QStringLiteral("\n\n"));
        // A single line break puts both addresses in one tier, and that grouping has to survive
        // the write.
        const QString own = QStringLiteral("http://127.0.0.1:7/announce\nhttp://127.0.0.1:8/announce");
        QTest::newRow("own trackers kept, trailing break trimmed")
            << QJsonValue(own + QStringLiteral("\n"))
            << own + QStringLiteral("\n\n") + all.join(QStringLiteral("\n\n"));
        // The addresses are found whatever separates them. With nothing missing there is no write
        // at all, rather than one that changes nothing.
        QTest::newRow("all present") << QJsonValue(all.join(QStringLiteral("\n"))) << QString();
        // Leaves out the first two public trackers, so these are the ones the client has to add.
        QStringList some = all.mid(2);
        some[0] = some[0] + QStringLiteral("?key=1"); // a longer address counts as the entry
        // The existing text goes back unchanged, with the longer address in it, and the two
        // missing ones follow at the end.
        QTest::newRow("some present") << QJsonValue(some.join(QStringLiteral("\n\n")))
                                      << some.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") +
                                             all.mid(0, 2).join(QStringLiteral("\n\n"));
        // Not a text, so the torrent's trackers are unknown. Writing would replace them, so
        // nothing is written.
        QTest::newRow("no text") << QJsonValue(0) << QString();
    }
    void publicTrackersAsTrackerList() {
        QFETCH(QJsonValue, own);
        QFETCH(QString, written);
        // The first version with "trackerList". The client learns it from its own session-get,
        // which is why that method comes first below.
        FakeDaemon daemon(17);
        daemon.onTorrents(QStringLiteral("torrent-get"),
                          QJsonArray{QJsonObject{{QStringLiteral("trackerList"), own}}});
        TransmissionClient client(optionsFor(daemon.server));

        QCoro::waitFor(client.addPublicTrackers(lowerHash));

        QStringList expected{QStringLiteral("session-get"), QStringLiteral("torrent-get")};
        if (!written.isEmpty())
            expected.append(QStringLiteral("torrent-set"));
        QCOMPARE(daemon.methods(), expected);
        // Reads the one torrent and the one field, which also shows that the version was known
        // before this request was built.
        QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-get")),
                 (QJsonObject{{QStringLiteral("ids"), QJsonArray{lowerHash}},
                              {QStringLiteral("fields"), QJsonArray{QStringLiteral("trackerList")}}}));
        if (!written.isEmpty())
            QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-set")),
                     (QJsonObject{{QStringLiteral("ids"), QJsonArray{lowerHash}},
                                  {QStringLiteral("trackerList"), written}}));
    }

    // Older daemons: read the announce addresses, add the missing ones with "trackerAdd".
    void publicTrackersAdded_data() {
        // Addresses the torrent has already, in the order the daemon lists them.
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<QStringList>("added"); // empty: no torrent-set

        const QStringList all = publicTrackers();
        QTest::newRow("none of its own") << QStringList() << all;
        QTest::newRow("one of its own") << QStringList{QStringLiteral("http://127.0.0.1:7/announce")} << all;
        // Entries 3 and 0 are there, in that order, so 1 and 2 and then everything from 4 on are
        // missing. The result keeps the order of publicTrackers().
        QTest::newRow("some present")
            << QStringList{QStringLiteral("http://127.0.0.1:7/announce"), all[3], all[0]}
            << (all.mid(1, 2) + all.mid(4));
        QTest::newRow("all present") << all << QStringList();
    }
    void publicTrackersAdded() {
        QFETCH(QStringList, own);
        QFETCH(QStringList, added);
        // One version below the switch, so the client has to take the older way.
        FakeDaemon daemon(16);
        QJsonArray trackers;
        for (int i = 0; i < own.size(); ++i)
            trackers.append(QJsonObject{{QStringLiteral("announce"), own[i]},
                                        {QStringLiteral("id"), i},
                                        {QStringLiteral("tier"), i}});
        daemon.onTorrents(QStringLiteral("torrent-get"),
                          QJsonArray{QJsonObject{{QStringLiteral("trackers"), trackers}}});
        TransmissionClient client(optionsFor(daemon.server));

        QCoro::waitFor(client.addPublicTrackers(lowerHash));

        QStringList expected{QStringLiteral("session-get"), QStringLiteral("torrent-get")};
        if (!added.isEmpty())
            expected.append(QStringLiteral("torrent-set"));
        QCOMPARE(daemon.methods(), expected);
        // The older field, with one object for each tracker, is asked for in place of
        // "trackerList".
        QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-get")).value(QLatin1String("fields")).toArray(),
                 QJsonArray{QStringLiteral("trackers")});
        // Only the missing addresses are sent. "trackerAdd" leaves the existing trackers alone, so
        // they need not be repeated as with "trackerList".
        if (!added.isEmpty())
            QCOMPARE(daemon.lastArguments(QStringLiteral("torrent-set")),
                     (QJsonObject{{QStringLiteral("ids"), QJsonArray{lowerHash}},
                                  {QStringLiteral("trackerAdd"), QJsonArray::fromStringList(added)}}));
    }

    // Covers both ways of writing, with a read that fails and with one that succeeds but does not
    // say which trackers the torrent has.
    void publicTrackersNeverReplaceUnreadTrackers_data() {
        QTest::addColumn<int>("rpcVersion");
        QTest::addColumn<FakeResponse>("torrentGet");
        QTest::newRow("17, read fails") << 17 << FakeResponse::withStatus(500);
        QTest::newRow("16, read fails") << 16 << FakeResponse::withStatus(500);
        QTest::newRow("17, unknown torrent") << 17 << answer({{QStringLiteral("torrents"), QJsonArray()}});
        QTest::newRow("16, no trackers member")
            << 16
            << answer({{QStringLiteral("torrents"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}}});
    }
    void publicTrackersNeverReplaceUnreadTrackers() {
        QFETCH(int, rpcVersion);
        QFETCH(FakeResponse, torrentGet);
        FakeDaemon daemon(rpcVersion);
        daemon.on(QStringLiteral("torrent-get"), torrentGet);
        TransmissionClient client(optionsFor(daemon.server));
        QCoro::waitFor(client.addPublicTrackers(lowerHash));
        // Without a successful read the client cannot know what it would overwrite or repeat, so
        // it must give up before the write.
        QVERIFY(!daemon.methods().contains(QStringLiteral("torrent-set")));
    }

    // The version is kept in the client, so the second torrent goes straight to torrent-get.
    void publicTrackersProbeTheVersionOnce() {
        FakeDaemon daemon(16);
        daemon.onTorrents(QStringLiteral("torrent-get"),
                          QJsonArray{QJsonObject{{QStringLiteral("trackers"), QJsonArray()}}});
        TransmissionClient client(optionsFor(daemon.server));
        QCoro::waitFor(client.addPublicTrackers(lowerHash));
        QCoro::waitFor(client.addPublicTrackers(QStringLiteral("bbbb")));
        QCOMPARE(daemon.methods().count(QStringLiteral("session-get")), 1);
        QCOMPARE(client.rpcVersion(), 16);
    }

    void publicTrackersWithoutAVersionWriteNothing() {
        FakeDaemon daemon;
        // Replaces the built-in answer. The client then cannot tell which form of writing the
        // daemon understands.
        daemon.on(QStringLiteral("session-get"), FakeResponse::withStatus(500));
        TransmissionClient client(optionsFor(daemon.server));
        QCoro::waitFor(client.addPublicTrackers(lowerHash));
        // The operation ends right after the failed probe: not even the read is tried, and no form
        // is guessed.
        QCOMPARE(daemon.methods(), QStringList{QStringLiteral("session-get")});
    }
};

namespace {

using InfosResult = TransmissionClient::Result<QList<TorrentInfo>>;

// A pool of one thread that the test holds until it lets go: reads queued on it wait till then.
class HeldPool {
public:
    // The blocking task must be the first one in. With a single thread, whatever is queued later
    // cannot start before release().
    HeldPool() {
        pool.setMaxThreadCount(1);
        pool.start([this] { m_gate.acquire(); });
    }
    // Also runs when a check fails before the test let go. The task would then still be blocked,
    // and waiting without releasing it first would not end. The wait itself is needed because the
    // task uses m_gate, which is destroyed before pool.
    ~HeldPool() {
        release();
        pool.waitForDone();
    }
    void release() {
        // The exchange returns the old value, so the gate opens at the first call and later ones,
        // such as the destructor's, do nothing.
        if (!std::exchange(m_released, true))
            m_gate.release();
    }

    QThreadPool pool;

private:
    // Starts with nothing to acquire, which is what blocks the task.
    QSemaphore m_gate;
    bool m_released = false;
};

// Downloads as a poll sees them, with files and trackers: a few hundred make an answer of
// hundreds of kilobytes.
QJsonArray downloadingTorrents(int count) {
    // Everything is derived from the index, so each run gets the same torrents, while the
    // different divisors mix finished and unfinished, stalled and connected ones.
    QJsonArray torrents;
    for (int i = 0; i < count; ++i) {
        // Two digits, padded with a zero: 7 gives Show.S01E07.1080p.WEB. From 100 on the names
        // repeat.
        const QString name = QStringLiteral("Show.S01E%1.1080p.WEB").arg(i % 100, 2, 10, QLatin1Char('0'));
        QJsonArray trackers;
        // The first tracker was scraped with success and the second was not, and announces failed
        // on both.
        for (int t = 0; t < 2; ++t)
            trackers.append(QJsonObject{{QStringLiteral("lastScrapeSucceeded"), t == 0},
                                        {QStringLiteral("seederCount"), i % 3},
                                        {QStringLiteral("lastAnnounceSucceeded"), false},
                                        {QStringLiteral("lastAnnounceTime"), 1772330401},
                                        {QStringLiteral("announce"), QStringLiteral("http://tracker%1.invalid/announce").arg(t)}});
        // The index in hexadecimal, filled up to 40 characters: 5 gives 39 times "A" and then "5".
        // The capitals have to come back in lower case.
        QJsonObject t = torrent(QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('A')), name);
        // Odd ones are complete, even ones stand at a quarter.
        t.insert(QStringLiteral("percentDone"), i % 2 ? 1.0 : 0.25);
        t.insert(QStringLiteral("sizeWhenDone"), 1500000000);
        t.insert(QStringLiteral("files"), fileList({name + QStringLiteral("/") + name + QStringLiteral(".mkv"),
                                                    name + QStringLiteral("/Sample/sample.mkv"),
                                                    name + QStringLiteral("/") + name + QStringLiteral(".nfo")}));
        t.insert(QStringLiteral("trackerStats"), trackers);
        t.insert(QStringLiteral("status"), i % 3 ? 4 : 3);
        t.insert(QStringLiteral("peersConnected"), i % 4 ? 0 : 5);
        t.insert(QStringLiteral("rateDownload"), 0);
        // Every fifth torrent gets a negative ratio and the others a tenth of their index: 5 gives
        // -1, 7 gives 0.7.
        t.insert(QStringLiteral("uploadRatio"), i % 5 ? 0.1 * i : -1.0);
        t.insert(QStringLiteral("downloadDir"), QStringLiteral("/downloads"));
        torrents.append(t);
    }
    return torrents;
}

// What a torrent-get in the background brought. The coroutine shares it: when a test fails
// before the answer, the answer still lands in live memory.
struct Collected {
    InfosResult infos;
    // Set after infos, so a test that sees it true can read the result.
    bool done = false;
};

// The list and the shared pointer are taken by value. They live in the coroutine's frame and stay
// valid over the suspension, whatever becomes of the caller's variables.
QCoro::Task<> collectInfos(TransmissionClient* client, QStringList hashes, std::shared_ptr<Collected> out) {
    out->infos = co_await client->torrentInfos(std::move(hashes));
    out->done = true;
}

// QCOMPARE leaves just this function when it fails; the test framework has recorded the failure by
// then, and the caller goes on.
void compareInfos(const QList<TorrentInfo>& got, const QList<TorrentInfo>& expected) {
    // Comes first, as it returns on a difference and so keeps the indexes of the loop inside both
    // lists.
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].hash, expected[i].hash);
        QCOMPARE(got[i].name, expected[i].name);
        QCOMPARE(got[i].percentDone, expected[i].percentDone);
        QCOMPARE(got[i].isFinished, expected[i].isFinished);
        QCOMPARE(got[i].downloadDir, expected[i].downloadDir);
        QCOMPARE(got[i].files, expected[i].files);
        QCOMPARE(got[i].peersConnected, expected[i].peersConnected);
        QCOMPARE(got[i].stallNote, expected[i].stallNote);
        QCOMPARE(got[i].seedsSeen, expected[i].seedsSeen);
        QCOMPARE(got[i].status, expected[i].status);
        QCOMPARE(got[i].uploadRatio, expected[i].uploadRatio);
    }
}

} // namespace

// Large answers are read on a pool thread while the event loop goes on; what callers get is
// the same, failures included.
class TransmissionBackgroundReadTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void largeAnswerIsReadWhileTheLoopRuns() {
        FakeDaemon daemon;
        const QJsonArray torrents = downloadingTorrents(300);
        daemon.onTorrents(QStringLiteral("torrent-get"), torrents);
        QStringList hashes;
        QList<TorrentInfo> expected;
        for (const QJsonValue& t : torrents) {
            hashes.append(t.toObject().value(QLatin1String("hashString")).toString());
            // Parsed here directly from the same JSON, without client or pool, as the measure for
            // both ways of reading below.
            expected.append(*TorrentInfo::fromJson(t.toObject()));
        }
        // Declared before the client, so the client is destroyed first and does not outlive the
        // pool it was given.
        HeldPool held;
        TransmissionClient::Options options = optionsFor(daemon.server);
        // Reads of large answers go to this pool, and so cannot start until the test lets go.
        options.readPool = &held.pool;
        TransmissionClient client(options);

        const auto collected = std::make_shared<Collected>();
        const InfosResult& infos = collected->infos;
        const bool& done = collected->done;
        // Runs up to its first suspension and returns. The task is kept while the test goes on
        // with the event loop.
        auto pending = collectInfos(&client, hashes, collected);
        // The request has arrived, which does not yet mean that the answer is back at the client.
        QVERIFY(daemon.server.waitForRequests(1));
        // The answer has its read queued behind the held thread; timers still fire.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        // The timer shares its thread with the client. If the client blocked while it waited for
        // the read, the ticks would stop and this check would run out of time.
        QTRY_VERIFY(ticks >= 20);
        // The read cannot have finished without the pool's thread, so a result here would mean
        // that the answer was read somewhere else.
        QVERIFY(!done);

        held.release();
        QTRY_VERIFY(done);
        QVERIFY(infos.ok());
        compareInfos(*infos, expected);

        // Read at once on the client's thread, the same answer gives the same values.
        TransmissionClient::Options inlineOptions = optionsFor(daemon.server);
        // No answer is larger than this, so none goes to the pool.
        inlineOptions.backgroundReadBytes = std::numeric_limits<qsizetype>::max();
        TransmissionClient inlineClient(inlineOptions);
        const auto again = QCoro::waitFor(inlineClient.torrentInfos(hashes));
        QVERIFY(again.ok());
        compareInfos(*again, expected);
    }

    // An answer can be fine for rpc() and still useless to an operation that wants torrents, so
    // each row has an expected kind for both.
    void backgroundReadsKeepTheFailures_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<int>("rpcKind"); // -1: an answer
        QTest::addColumn<int>("listKind");
        QTest::addColumn<int>("status");

        const int ok = -1;
        QTest::newRow("not JSON") << FakeResponse::text("<html>ok</html>") << int(Kind::invalidJson)
                                  << int(Kind::invalidJson) << 0;
        QTest::newRow("truncated JSON") << FakeResponse::json(R"({"arguments":{)") << int(Kind::invalidJson)
                                        << int(Kind::invalidJson) << 0;
        QTest::newRow("JSON array") << FakeResponse::json("[1,2]") << int(Kind::badStatus)
                                    << int(Kind::badStatus) << 200;
        // Valid JSON of the right shape: rpc() succeeds, and the missing list is noticed by the
        // operations alone.
        QTest::newRow("no torrents") << answer({}) << ok << int(Kind::badPayload) << 0;
        QTest::newRow("a torrent that is no object")
            << answer({{QStringLiteral("torrents"), QJsonArray{torrent(upperHash, QStringLiteral("A")), 5}}})
            << ok << int(Kind::badPayload) << 0;
    }
    void backgroundReadsKeepTheFailures() {
        QFETCH(FakeResponse, response);
        QFETCH(int, rpcKind);
        QFETCH(int, listKind);
        QFETCH(int, status);
        FakeDaemon daemon;
        daemon.on(QStringLiteral("torrent-get"), response);
        TransmissionClient::Options options = optionsFor(daemon.server);
        // Sends even these few bytes to the background, so the short answers take the same path as
        // large ones.
        options.backgroundReadBytes = 0;
        TransmissionClient client(options);

        const QJsonObject request{{QStringLiteral("method"), QStringLiteral("torrent-get")}};
        // This variable hides the helper answer() for the rest of the function.
        const auto answer = QCoro::waitFor(client.rpc(request));
        const auto infos = QCoro::waitFor(client.torrentInfos({upperHash}));
        const auto ratios = QCoro::waitFor(client.uploadRatios({upperHash}));
        const auto hashes = QCoro::waitFor(client.allHashes());

        // A negative kind stands for a success, so there is no error to look at then.
        QCOMPARE(answer.ok(), rpcKind < 0);
        if (rpcKind >= 0) {
            QCOMPARE(int(answer.error().kind()), rpcKind);
            QCOMPARE(answer.error().status(), status);
        }
        QVERIFY(!infos.ok() && !ratios.ok() && !hashes.ok());
        // The results are of different types but share the error type, so pointers to the errors
        // allow a single loop over them.
        for (const auto* error : {&infos.error(), &ratios.error(), &hashes.error()}) {
            QCOMPARE(int(error->kind()), listKind);
            QCOMPARE(error->status(), status);
        }
    }

    void backgroundReadsStillProbeTheVersionAndFollowTheSession() {
        FakeWebServer server;
        QByteArray current = "id-1";
        server.on("POST", rpcPath, [&](const FakeRequest& r) {
            // Whatever the method, an accepted request gets version 17. The test sends nothing but
            // a session-get, so the version may be taken from it.
            return r.header("X-Transmission-Session-Id") == current
                       ? answer({{QStringLiteral("rpc-version"), 17}})
                       : conflict(current);
        });
        TransmissionClient::Options options = optionsFor(server);
        // The answer that carries the version is parsed on another thread. Both the version and
        // the session id must still end up in the client.
        options.backgroundReadBytes = 0;
        TransmissionClient client(options);

        const auto answer = QCoro::waitFor(client.rpc(QJsonObject{{QStringLiteral("method"), QStringLiteral("session-get")}}));
        QVERIFY(answer.ok());
        QCOMPARE(client.rpcVersion(), std::optional<int>(17));
        QCOMPARE(client.sessionID(), QByteArray("id-1"));
        // The 409 and its repeat: reading in the background adds no request.
        QCOMPARE(server.requests().size(), 2);
    }

    void clientGoneWhileItsAnswerIsRead() {
        FakeDaemon daemon;
        daemon.onTorrents(QStringLiteral("torrent-get"), downloadingTorrents(300));
        HeldPool held;
        TransmissionClient::Options options = optionsFor(daemon.server);
        options.readPool = &held.pool;
        // A plain pointer, as the test deletes the client itself while a call is under way.
        auto* client = new TransmissionClient(options);

        const auto collected = std::make_shared<Collected>();
        const InfosResult& infos = collected->infos;
        const bool& done = collected->done;
        auto pending = collectInfos(client, {upperHash}, collected);
        QVERIFY(daemon.server.waitForRequests(1));
        // The request has arrived, but the answer still needs time to get back and have its read
        // queued. The held pool keeps that read from starting, so waiting longer does no harm.
        QTest::qWait(50);
        // Has to come before the release. The read then runs for a client that no longer exists,
        // and its result has nowhere to go.
        delete client;
        held.release();
        // The coroutine must still be resumed after its client is gone; otherwise a caller would
        // wait for ever.
        QTRY_VERIFY(done);
        QVERIFY(!infos.ok());
        // The data did arrive, yet the call ends as a transport failure, so callers handle it like
        // a lost connection.
        QCOMPARE(infos.error().kind(), Kind::transport);
    }
};

// The test classes are declared in this source file and use Q_OBJECT, so the code moc generates
// for them is included at the very end, after their definitions.
GF_TEST(TransmissionHandshakeTest)
GF_TEST(TransmissionListenerTest)
GF_TEST(TransmissionMethodsTest)
GF_TEST(TransmissionBackgroundReadTest)

} // namespace tst_transmission_client

#include "tst_transmission_client.moc"
