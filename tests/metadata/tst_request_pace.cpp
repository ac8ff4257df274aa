#include "metadata/request_pace.h"
#include "metadata/tmdb_client.h"
#include "metadata/tvmaze_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tst_request_pace {

using namespace std::chrono_literals;

namespace {

const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");

// A pace that a test can wait out: `requests` per `window`, a service's second lasting `second`.
RequestPace::Limits fastPace(int requests, std::chrono::milliseconds window, std::chrono::milliseconds second = 20ms) {
    return RequestPace::Limits{requests, window, second};
}

// Arrival times can bunch up by a few milliseconds on their way over the loopback: the log is
// read over a slightly shorter window than the pace's.
int peakWithin(const FakeWebServer& server, std::chrono::milliseconds window, const QString& prefix = QString()) {
    return server.peakRequests(window.count() * 9 / 10, prefix);
}

void routeTMDB(FakeWebServer& server) {
    server.on("GET", QStringLiteral("/3/search/tv"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_search_tv.json")));
    server.on("GET", QStringLiteral("/3/tv/4107"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_tv_airing.json")));
    server.on("GET", QStringLiteral("/3/tv/4107/season/3"), FakeResponse::fixture(QStringLiteral("metadata/tmdb_season_3.json")));
    server.on("GET", QStringLiteral("/3/tv/4107/episode_groups"),
              FakeResponse::fixture(QStringLiteral("metadata/tmdb_episode_groups.json")));
    for (const char* id : {"aa01", "dd04", "ee05", "ff06"})
        server.on("GET", QStringLiteral("/3/tv/episode_group/") + QLatin1String(id),
                  FakeResponse::fixture(QStringLiteral("metadata/tmdb_episode_group_%1.json").arg(QLatin1String(id))));
}

void routeTVmaze(FakeWebServer& server) {
    server.on("GET", QStringLiteral("/lookup/shows"), FakeResponse::fixture(QStringLiteral("metadata/tvmaze_lookup.json")));
    server.on("GET", QStringLiteral("/shows/82/episodes"),
              FakeResponse::fixture(QStringLiteral("metadata/tvmaze_episodes.json")));
}

QCoro::Task<> askSearch(TMDBClient* client) {
    co_await client->searchTVReported(QStringLiteral("Harbour Lights"), key);
}
QCoro::Task<> askSearchForUser(TMDBClient* client) {
    co_await client->searchTVReported(QStringLiteral("Harbour Lights"), key, TMDBClient::Urgency::interactive);
}
QCoro::Task<> askAirInfo(TMDBClient* client) {
    co_await client->airInfo(4107, key);
}
QCoro::Task<> askSeason(TMDBClient* client) {
    co_await client->seasonEpisodesReported(4107, 3, key);
}
QCoro::Task<> askGroups(TMDBClient* client) {
    co_await client->episodeGroupLayouts(4107, key);
}
QCoro::Task<> askLayout(const TVmazeClient* client) {
    QMap<int, int> counts;
    counts.insert(1, 20);
    co_await client->seasonLayout(QStringLiteral("tt4107000"), counts);
}

// Answers 429 (with the given Retry-After, none when empty) to the first `busy` requests of a
// path, then the response.
FakeWebServer::Handler busyThen(int busy, const QByteArray& retryAfter, FakeResponse response) {
    auto count = std::make_shared<int>(0);
    return [=](const FakeRequest&) {
        if ((*count)++ < busy) {
            FakeResponse refused = FakeResponse::json(R"({"status_code":25})", 429);
            if (!retryAfter.isEmpty())
                refused.headers.append({QByteArray("Retry-After"), retryAfter});
            return refused;
        }
        return response;
    };
}

// When one asker of several ended, and what it was told.
struct Ended {
    QString query;
    qint64 atMs = 0;
    std::optional<TMDBClient::Failure> failure;
};

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QCoro::Task<> askSearchAndNote(TMDBClient* client, QString query, std::shared_ptr<QList<Ended>> ended) {
    const auto answer = co_await client->searchTVReported(query, key);
    ended->append(Ended{query, steadyMs(), answer.failure});
}

// A 301 to `location` (made absolute against the server when it starts with "http").
FakeResponse movedTo(const QString& location) {
    FakeResponse moved = FakeResponse::json("", 301);
    moved.headers.append({QByteArray("Location"), location.toUtf8()});
    return moved;
}

// Keeps the one transfer thread that every exchange shares asleep for `length`, as a loaded
// machine can: a request whose connection check sleeps on that thread.
class TransferStall {
public:
    TransferStall(FakeWebServer& server, std::chrono::milliseconds length)
        : m_held(std::make_shared<std::atomic<bool>>(false)) {
        server.on("GET", QStringLiteral("/stall"), FakeResponse::json("{}"));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/stall"));
        request.connectionCheck = [held = m_held, length](const HttpRequest::Connection&) {
            held->store(true);
            std::this_thread::sleep_for(length);
            return true;
        };
        m_fetch = httpFetch(std::move(request));
    }
    ~TransferStall() { QCoro::waitFor(std::move(m_fetch)); }
    TransferStall(const TransferStall&) = delete;
    TransferStall& operator=(const TransferStall&) = delete;

    // True once the transfer thread sleeps.
    bool waitUntilHeld() {
        return QTest::qWaitFor([this] { return m_held->load(); }, 5000);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_held;
    QCoro::Task<HttpReply> m_fetch;
};

} // namespace

class RequestPaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Searches, air information, seasons and episode groups asked all at once by several callers
    // of one client: the server never sees more in any window than the pace allows, and every
    // request arrives. Also when the transfer thread sleeps while requests are handed to it (as
    // on a loaded machine) and sends them when it wakes: a turn counts from when its request goes
    // out, not from when it was handed over.
    void severalAskersShareOneTMDBPace_data() {
        QTest::addColumn<bool>("lateTransfers");
        QTest::newRow("transfers on time") << false;
        QTest::newRow("transfer thread late") << true;
    }
    void severalAskersShareOneTMDBPace() {
        QFETCH(bool, lateTransfers);
        FakeWebServer server;
        routeTMDB(server);
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        const auto window = 250ms;
        client->pace().setLimits(fastPace(4, window));
        std::optional<TransferStall> stall;
        if (lateTransfers) {
            stall.emplace(server, 2 * window);
            QVERIFY(stall->waitUntilHeld());
        }

        std::vector<QCoro::Task<>> askers;
        for (int i = 0; i < 4; ++i) {
            askers.push_back(askSearch(client.get()));
            askers.push_back(askAirInfo(client.get()));
            askers.push_back(askSeason(client.get()));
        }
        askers.push_back(askGroups(client.get()));
        for (QCoro::Task<>& asker : askers)
            QCoro::waitFor(std::move(asker));

        // Twelve single requests and the groups' listing with its readable groups.
        const auto asked = server.requests().size() - (lateTransfers ? 1 : 0);
        QVERIFY2(asked >= 15, qPrintable(QString::number(asked)));
        const int peak = peakWithin(server, window, QStringLiteral("/3/"));
        QVERIFY2(peak <= 4, qPrintable(QString::number(peak)));
    }

    void severalAskersShareOneTVmazePace() {
        FakeWebServer server;
        routeTVmaze(server);
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);
        const auto window = 250ms;
        client.pace().setLimits(fastPace(3, window));

        std::vector<QCoro::Task<>> askers;
        for (int i = 0; i < 5; ++i)
            askers.push_back(askLayout(&client));
        for (QCoro::Task<>& asker : askers)
            QCoro::waitFor(std::move(asker));

        QCOMPARE(server.requests().size(), 10);
        QVERIFY2(peakWithin(server, window) <= 3, qPrintable(QString::number(peakWithin(server, window))));
    }

    // A search the user waits for, asked while refreshes wait for their turns, goes next; the
    // refreshes then go in the order they asked.
    void aRequestTheUserWaitsForGoesAheadOfTheRefreshes() {
        FakeWebServer server;
        routeTMDB(server);
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        client->pace().setLimits(fastPace(1, 80ms));

        std::vector<QCoro::Task<>> askers;
        askers.push_back(askAirInfo(client.get()));
        askers.push_back(askSeason(client.get()));
        askers.push_back(askSeason(client.get()));
        askers.push_back(askSearchForUser(client.get()));
        askers.push_back(askAirInfo(client.get()));
        for (QCoro::Task<>& asker : askers)
            QCoro::waitFor(std::move(asker));

        QStringList paths;
        for (const FakeRequest& request : server.requests())
            paths.append(request.path);
        QCOMPARE(paths, QStringList({QStringLiteral("/3/tv/4107"), QStringLiteral("/3/search/tv"),
                                     QStringLiteral("/3/tv/4107/season/3"), QStringLiteral("/3/tv/4107/season/3"),
                                     QStringLiteral("/3/tv/4107")}));
    }

    // The refresh's requests keep getting 429: a user's search asked meanwhile waits out the wait
    // in force and goes, not behind every wait the refresh is told after it.
    void aSearchDuringABusyRefreshWaitsOneWait() {
        const auto second = 100ms;
        FakeWebServer server;
        routeTMDB(server);
        server.on("GET", QStringLiteral("/3/tv/4107"), busyThen(1000000, "2", FakeResponse::json("{}")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        client->pace().setLimits(fastPace(40, 1000ms, second));

        std::vector<QCoro::Task<>> refresh;
        for (int i = 0; i < 4; ++i)
            refresh.push_back(askAirInfo(client.get()));
        QVERIFY(server.waitForRequests(1));
        QTest::qWait(20); // the first 429 is in
        const qint64 asked = steadyMs();
        const auto answer = QCoro::waitFor(
            client->searchTVReported(QStringLiteral("Harbour Lights"), key, TMDBClient::Urgency::interactive));
        const qint64 took = steadyMs() - asked;
        for (QCoro::Task<>& task : refresh)
            QCoro::waitFor(std::move(task));

        QVERIFY2(!answer.failure, answer.failure ? qPrintable(answer.failure->reason) : "");
        QVERIFY2(took <= 2 * second.count() + 150, qPrintable(QString::number(took)));
    }

    // A 429 is waited out as its Retry-After says (in seconds; a date or nothing counts as a
    // short wait, a very long one is cut short) and asked again; the answer that follows is read
    // as if nothing had happened.
    void aBusyAnswerIsWaitedOutAndAskedAgain_data() {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("seconds"); // the wait expected, in the pace's seconds
        QTest::newRow("two seconds") << QByteArray("2") << 2;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("none") << QByteArray() << 1;
        QTest::newRow("a date") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << 1;
        QTest::newRow("an hour, cut to a minute") << QByteArray("3600") << RequestPace::longestRetryAfter;
    }
    void aBusyAnswerIsWaitedOutAndAskedAgain() {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, seconds);
        const auto second = 10ms;
        FakeWebServer server;
        routeTMDB(server);
        server.on("GET", QStringLiteral("/3/search/tv"),
                  busyThen(1, retryAfter, FakeResponse::fixture(QStringLiteral("metadata/tmdb_search_tv.json"))));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        client->pace().setLimits(fastPace(100, 100ms, second));

        const auto answer = QCoro::waitFor(client->searchTVReported(QStringLiteral("Harbour Lights"), key));

        QVERIFY2(!answer.failure, answer.failure ? qPrintable(answer.failure->reason) : "");
        QVERIFY(!answer.value.isEmpty());
        const QList<FakeRequest> asked = server.requestsTo(QStringLiteral("/3/search/tv"));
        QCOMPARE(asked.size(), 2);
        const qint64 waited = asked[1].receivedMs - asked[0].receivedMs;
        QVERIFY2(waited >= seconds * second.count() - 2, qPrintable(QString::number(waited)));
        QVERIFY2(waited < (seconds + 1) * second.count() + 2000, qPrintable(QString::number(waited)));
    }

    // While TMDB asks to wait, every asker waits, not only the one that was told.
    void aBusyAnswerHoldsEveryAsker() {
        FakeWebServer server;
        routeTMDB(server);
        server.on("GET", QStringLiteral("/3/search/tv"),
                  busyThen(1, "3", FakeResponse::fixture(QStringLiteral("metadata/tmdb_search_tv.json"))));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        client->pace().setLimits(fastPace(100, 100ms, 100ms));

        QCoro::Task<> search = askSearch(client.get());
        QVERIFY(server.waitForRequests(1));
        QTest::qWait(50); // the 429 is in
        QCoro::Task<> details = askAirInfo(client.get());
        QCoro::waitFor(std::move(search));
        QCoro::waitFor(std::move(details));

        const qint64 refused = server.requestsTo(QStringLiteral("/3/search/tv")).first().receivedMs;
        const qint64 asked = server.requestsTo(QStringLiteral("/3/tv/4107")).first().receivedMs;
        QVERIFY2(asked - refused >= 290, qPrintable(QString::number(asked - refused)));
    }

    // A TMDB that keeps answering 429 is asked a few times, then the call says TMDB is busy:
    // never that it could not be reached.
    void aServiceThatStaysBusyIsToldAsBusy() {
        FakeWebServer server;
        server.setFallback(busyThen(1000, "1", FakeResponse::json("{}")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        client->pace().setLimits(fastPace(100, 100ms, 5ms));

        const auto answer = QCoro::waitFor(client->searchTVReported(QStringLiteral("Harbour Lights"), key));

        QVERIFY(answer.value.isEmpty());
        QVERIFY(answer.failure);
        QCOMPARE(int(answer.failure->kind), int(TMDBClient::Failure::Kind::busy));
        QCOMPARE(server.requests().size(), 1 + RequestPace::retriesAfterBusy);
    }

    // Several askers at once of a TMDB that answers 429 to everything: each makes the tries and
    // waits it would make alone, and ends as busy within that bound of its own first try, not
    // behind the others' waits.
    void busyAskersEachEndWithinTheirOwnBound_data() {
        QTest::addColumn<int>("askers");
        QTest::newRow("four") << 4;
        QTest::newRow("six") << 6;
    }
    void busyAskersEachEndWithinTheirOwnBound() {
        QFETCH(int, askers);
        const auto second = 100ms;
        const qint64 retryAfter = 2 * second.count();
        FakeWebServer server;
        server.setFallback(busyThen(1000000, "2", FakeResponse::json("{}")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server));
        // TMDB's own spacing, with its seconds shortened.
        client->pace().setLimits(fastPace(40, 1000ms, second));

        auto ended = std::make_shared<QList<Ended>>();
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < askers; ++i)
            tasks.push_back(askSearchAndNote(client.get(), QStringLiteral("Asker %1").arg(i), ended));
        for (QCoro::Task<>& task : tasks)
            QCoro::waitFor(std::move(task));

        QCOMPARE(ended->size(), askers);
        // Alone: three waits of the Retry-After between four tries, and a little more for the
        // tries. Twice that leaves room for a loaded machine; waiting behind the others' waits
        // takes as many waits again for each asker ahead.
        const qint64 bound = 2 * (RequestPace::retriesAfterBusy + 1) * retryAfter + 100;
        for (const Ended& one : std::as_const(*ended)) {
            QVERIFY(one.failure);
            QCOMPARE(int(one.failure->kind), int(TMDBClient::Failure::Kind::busy));
            QList<qint64> tries;
            for (const FakeRequest& request : server.requests())
                if (request.queryValue(QStringLiteral("query")) == one.query)
                    tries.append(request.receivedMs);
            QCOMPARE(tries.size(), 1 + RequestPace::retriesAfterBusy);
            for (qsizetype i = 1; i < tries.size(); ++i)
                QVERIFY2(tries[i] - tries[i - 1] >= retryAfter - 2,
                         qPrintable(one.query + QStringLiteral(" asked again after %1 ms").arg(tries[i] - tries[i - 1])));
            const qint64 took = one.atMs - tries.first();
            QVERIFY2(took <= bound, qPrintable(one.query + QStringLiteral(" took %1 ms, bound %2 ms").arg(took).arg(bound)));
        }
    }

    // TVmaze answers a lookup with a redirect to the show: the hop is a request of its own and
    // waits its own turn.
    void tvmazeFollowsARedirectInATurnOfItsOwn_data() {
        QTest::addColumn<bool>("absolute");
        QTest::newRow("absolute") << true;
        QTest::newRow("relative") << false;
    }
    void tvmazeFollowsARedirectInATurnOfItsOwn() {
        QFETCH(bool, absolute);
        FakeWebServer server;
        routeTVmaze(server);
        const QString show = QStringLiteral("/shows/82");
        server.on("GET", QStringLiteral("/lookup/shows"), movedTo(absolute ? server.url(show).toString() : show));
        server.on("GET", show, FakeResponse::fixture(QStringLiteral("metadata/tvmaze_lookup.json")));
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);
        const auto window = 200ms;
        client.pace().setLimits(fastPace(1, window));

        QMap<int, int> counts;
        counts.insert(1, 20);
        const auto layout = QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), counts));

        QVERIFY(layout);
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(server.requests().at(1).path, show);
        QVERIFY2(peakWithin(server, window) <= 1, qPrintable(QString::number(peakWithin(server, window))));
    }

    // A redirect that leads back to itself ends after a few hops, each paced, as a failure.
    void aRedirectLoopEnds() {
        FakeWebServer server;
        server.on("GET", QStringLiteral("/lookup/shows"), movedTo(QStringLiteral("/lookup/shows?imdb=tt4107000")));
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);
        client.pace().setLimits(fastPace(100, 100ms));

        QMap<int, int> counts;
        counts.insert(1, 20);
        QVERIFY(!QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), counts)));
        QCOMPARE(server.requests().size(), 1 + RequestPace::maxRedirects);
    }

    // Each hop of a redirect chain answers within the deadline, the chain as a whole does not:
    // the exchange ends as timed out, and the hops past the deadline are never asked.
    void redirectHopsShareOneDeadline() {
        FakeWebServer server;
        for (int hop = 1; hop <= 3; ++hop) {
            FakeResponse moved = movedTo(QStringLiteral("/hop%1").arg(hop + 1));
            moved.delayMs = 400;
            server.on("GET", QStringLiteral("/hop%1").arg(hop), moved);
        }
        server.on("GET", QStringLiteral("/hop4"), FakeResponse::json("{}"));
        HttpRequest request;
        request.url = server.url(QStringLiteral("/hop1"));
        request.timeout = 5s;
        request.deadline = 600ms;

        const HttpReply reply =
            QCoro::waitFor(pacedFetch(RequestPace::create(fastPace(100, 100ms)), std::move(request), nullptr));

        QVERIFY(reply.timedOut);
        QVERIFY(!reply.isOK());
        QVERIFY(server.requestsTo(QStringLiteral("/hop4")).isEmpty());
        QVERIFY2(server.requests().size() <= 2, qPrintable(QString::number(server.requests().size())));
    }

    void tvmazeWaitsOutABusyAnswer() {
        FakeWebServer server;
        routeTVmaze(server);
        server.on("GET", QStringLiteral("/shows/82/episodes"),
                  busyThen(2, "1", FakeResponse::fixture(QStringLiteral("metadata/tvmaze_episodes.json"))));
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 5s);
        client.pace().setLimits(fastPace(100, 100ms, 10ms));

        QMap<int, int> counts;
        counts.insert(1, 20);
        const auto layout = QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), counts));

        QVERIFY(layout);
        QCOMPARE(server.requestsTo(QStringLiteral("/shows/82/episodes")).size(), 3);
    }

    // A request still waiting for its turn when its client goes is still made, and ends.
    void aWaitingRequestOutlivesItsClient() {
        FakeWebServer server;
        routeTMDB(server);
        auto* client = TmdbTest::clientFor(server);
        client->pace().setLimits(fastPace(1, 200ms));
        QCoro::Task<> first = askAirInfo(client);
        QCoro::Task<> second = askSeason(client);
        delete client;
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(server.requests().size(), 2);
    }
};

GF_TEST(RequestPaceTest)

} // namespace tst_request_pace

#include "tst_request_pace.moc"
