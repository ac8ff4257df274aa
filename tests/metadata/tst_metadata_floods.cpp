/*
 * Feeds the TMDB and TVmaze clients oversized, malformed and slow answers from a local fake server
 * and checks where each client stops reading. The helpers build a JSON search answer, run a search
 * to its end and return the listed names, so most tests compare a list of names sent with a list
 * of names received. Each test sets up its own server and client, with routes registered before
 * the first request. Size tests grow the body with trailing spaces, and the slow test measures
 * elapsed time instead of content.
 */
#include "metadata/tmdb_client.h"
#include "metadata/tvmaze_client.h"
#include "support/fake_web_server.h"
#include "support/test_registry.h"
#include "tmdb_test_helpers.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace tst_metadata_floods {

using namespace std::chrono_literals;

namespace {

const QString key = QStringLiteral("k3y");

// A search answer with one entry per name; a series search reads "name", a film search "title".
QByteArray searchAnswer(const QList<QByteArray>& names, const QByteArray& member, qsizetype padding = 0) {
    QList<QByteArray> entries;
    // Ids count from 1 in list order. Names are pasted in unescaped, so a quote or backslash in
    // one would break the JSON, while a raw byte reaches the client unchanged.
    for (int i = 0; i < names.size(); ++i)
        entries.append("{\"id\":" + QByteArray::number(i + 1) + ",\"" + member + "\":\"" + names.at(i) + "\"}");
    // Spaces after the closing brace are legal JSON whitespace: the body grows by exactly the
    // padding and still holds the same results.
    return "{\"page\":1,\"results\":[" + entries.join(',') + "]}" + QByteArray(padding, ' ');
}

QList<QByteArray> numberedNames(int count) {
    QList<QByteArray> out;
    for (int i = 1; i <= count; ++i)
        out.append("Result " + QByteArray::number(i));
    return out;
}

// Decodes the names sent so that they can be compared with the QString names a client lists.
QStringList strings(const QList<QByteArray>& names) {
    QStringList out;
    for (const QByteArray& name : names)
        out.append(QString::fromUtf8(name));
    return out;
}

// The names a search operation lists.
QStringList search(TMDBClient& client, const QString& operation) {
    QStringList out;
    // Anything other than "searchTV" runs the film search; pathOf() and memberOf() split the same
    // way, so route, member name and call stay matched.
    if (operation == QLatin1String("searchTV"))
        for (const auto& result : QCoro::waitFor(client.searchTV(QStringLiteral("Result"), key)))
            out.append(result.name);
    else
        for (const auto& result : QCoro::waitFor(client.searchMovie(QStringLiteral("Result"), key)))
            out.append(result.title);
    return out;
}

QString pathOf(const QString& operation) {
    return operation == QLatin1String("searchTV") ? QStringLiteral("/3/search/tv") : QStringLiteral("/3/search/movie");
}

QByteArray memberOf(const QString& operation) {
    return operation == QLatin1String("searchTV") ? QByteArray("name") : QByteArray("title");
}

} // namespace

class MetadataFloodsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // TMDB sends one page of 20 results; an answer with more is read no further than that.
    void searchListsAtMostOnePage_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("listed");
        for (const QString& operation : {QStringLiteral("searchTV"), QStringLiteral("searchMovie")}) {
            QTest::newRow(qPrintable(operation + QStringLiteral(", 3 sent"))) << operation << 3 << 3;
            QTest::newRow(qPrintable(operation + QStringLiteral(", 20 sent"))) << operation << 20 << 20;
            // Far more than a page: the first 20 of the 5000 names are expected, in the order
            // sent.
            QTest::newRow(qPrintable(operation + QStringLiteral(", 5000 sent"))) << operation << 5000 << 20;
        }
    }
    void searchListsAtMostOnePage() {
        QFETCH(QString, operation);
        QFETCH(int, sent);
        QFETCH(int, listed);
        FakeWebServer server;
        server.on("GET", pathOf(operation), FakeResponse::json(searchAnswer(numberedNames(sent), memberOf(operation))));
        // clientFor() hands over a bare new pointer, so the test must own it. Declared after the
        // server, the client is destroyed before it.
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server, 20s));

        QCOMPARE(search(*client, operation), strings(numberedNames(listed)));
    }

    // Entries that do not read do not count against the page.
    void unreadableEntriesDoNotTakeAPlace() {
        FakeWebServer server;
        QByteArray answer = searchAnswer(numberedNames(25), "name");
        // The comma in the pattern limits the match to id 1; ids 10 to 19 also start with 1 but
        // stay numeric.
        answer.replace("{\"id\":1,", "{\"id\":\"one\",");
        server.on("GET", QStringLiteral("/3/search/tv"), FakeResponse::json(answer));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server, 20s));

        // Entry 1 is skipped and 2 to 21 fill the page: 21 names less the first make 20. Had the
        // bad entry taken a place, the list would end at Result 20.
        QCOMPARE(search(*client, QStringLiteral("searchTV")), strings(numberedNames(21).mid(1)));
    }

    // One byte that is not UTF-8 costs the other results nothing.
    void oneBadByteKeepsTheOtherResults() {
        FakeWebServer server;
        QList<QByteArray> names = numberedNames(3);
        // The byte E9 opens a multi-byte UTF-8 sequence, but a space follows, so it decodes to one
        // replacement character and the rest of the name survives.
        names[1] = "Caf\xe9 Society";
        server.on("GET", QStringLiteral("/3/search/movie"), FakeResponse::json(searchAnswer(names, "title")));
        std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server, 20s));

        QCOMPARE(search(*client, QStringLiteral("searchMovie")),
                 (QStringList{QStringLiteral("Result 1"), QStringLiteral(u"Caf\uFFFD Society"), QStringLiteral("Result 3")}));
    }

    // Real answers are tens of kilobytes; past 8 MiB the answer is refused, however well formed.
    void answerOverTheCapIsRefused_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<bool>("read");
        for (const QString& service : {QStringLiteral("TMDB"), QStringLiteral("TVmaze")}) {
            // The two rows pin the limit as inclusive: a body of exactly maxAnswerBytes is read,
            // and one more byte turns it away.
            QTest::newRow(qPrintable(service + QStringLiteral(", at the cap"))) << service << qint64(0) << true;
            QTest::newRow(qPrintable(service + QStringLiteral(", one byte over"))) << service << qint64(1) << false;
        }
    }
    void answerOverTheCapIsRefused() {
        QFETCH(QString, service);
        QFETCH(qint64, extra);
        QFETCH(bool, read);
        FakeWebServer server;
        if (service == QLatin1String("TMDB")) {
            const QByteArray document = searchAnswer(numberedNames(2), "name");
            // The unpadded document is measured first, so the padded body comes to maxAnswerBytes
            // plus extra, whatever the names add up to.
            const qint64 padding = TMDBClient::maxAnswerBytes - document.size() + extra;
            server.on("GET", QStringLiteral("/3/search/tv"),
                      FakeResponse::json(searchAnswer(numberedNames(2), "name", padding)));
            std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server, 20s));
            QCOMPARE(search(*client, QStringLiteral("searchTV")).size(), read ? 2 : 0);
            return;
        }
        const QByteArray lookup = "{\"id\":82}";
        // The lookup is 9 bytes long, so maxAnswerBytes - 9 + extra spaces follow it.
        server.on("GET", QStringLiteral("/lookup/shows"),
                  FakeResponse::json(lookup + QByteArray(TVmazeClient::maxAnswerBytes - lookup.size() + extra, ' ')));
        // With an empty episode list no layout comes back in either row, so the result cannot tell
        // them apart; the count of episode requests does.
        server.on("GET", QStringLiteral("/shows/82/episodes"), FakeResponse::json("[]"));
        const TVmazeClient client(server.url(QStringLiteral("")).toString(), 20s);
        QVERIFY(!QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), {{1, 10}})));
        // The lookup was read only when the episodes were asked for next.
        QCOMPARE(server.requestsTo(QStringLiteral("/shows/82/episodes")).size(), read ? 1 : 0);
    }

    // An answer that trickles in a byte a second ends at twice the inactivity limit.
    void tricklingAnswerEndsByTheDeadline_data() {
        QTest::addColumn<QString>("service");
        QTest::newRow("TMDB") << QStringLiteral("TMDB");
        QTest::newRow("TVmaze") << QStringLiteral("TVmaze");
    }
    void tricklingAnswerEndsByTheDeadline() {
        QFETCH(QString, service);
        FakeWebServer server;
        // The body is 103 bytes, so at one byte every 1000 ms it would need over a minute and a
        // half to arrive whole.
        const FakeResponse trickle = FakeResponse::trickle(searchAnswer(numberedNames(3), "name"), 1000);
        server.on("GET", QStringLiteral("/3/search/tv"), trickle);
        server.on("GET", QStringLiteral("/lookup/shows"), trickle);
        QElapsedTimer clock;
        clock.start();
        if (service == QLatin1String("TMDB")) {
            // The 2000 ms given here is the inactivity limit, which puts the expected end near
            // 4000 ms.
            std::unique_ptr<TMDBClient> client(TmdbTest::clientFor(server, 2000ms));
            QVERIFY(search(*client, QStringLiteral("searchTV")).isEmpty());
        } else {
            const TVmazeClient client(server.url(QStringLiteral("")).toString(), 2000ms);
            QVERIFY(!QCoro::waitFor(client.seasonLayout(QStringLiteral("tt4107000"), {{1, 10}})));
        }
        // Read once, so the check and its message show the same value. The lower bound of 3000 ms
        // rules out an end at the inactivity limit or an immediate failure; the upper one leaves
        // room for a slow machine.
        const qint64 elapsed = clock.elapsed();
        // A byte a second never runs into the 2 s inactivity limit; the whole answer would take minutes.
        QVERIFY2(elapsed >= 3000 && elapsed < 30000, qPrintable(QString::number(elapsed)));
    }
};

GF_TEST(MetadataFloodsTest)

} // namespace tst_metadata_floods

#include "tst_metadata_floods.moc"
