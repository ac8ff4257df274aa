/*
 * Pins the starting limits of the web clients in one table. A row reads a default from a freshly
 * built object or a class constant as a 64-bit number and pairs it with a literal, and the test
 * body compares the two. A changed default therefore fails under the name of its row, without a
 * request being made.
 */
#include "engine/transmission_client.h"
#include "metadata/tmdb_client.h"
#include "metadata/tvmaze_client.h"
#include "platform/http_fetch.h"
#include "search/index_support.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_client_defaults {

// The limits every web client starts with, as the shipped program uses them.
class ClientDefaultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<qint64>("expected");

        // QTest wants the streamed type to match the column, hence the casts to qint64. count()
        // drops the unit, so a duration kept in another unit would fail here too.
        const IndexTransport index;
        QTest::newRow("index inactivity") << qint64(index.timeout.count()) << qint64(15000);
        QTest::newRow("index deadline") << qint64(index.deadline().count()) << qint64(30000);
        QTest::newRow("index reply cap") << index.maxReplyBytes << qint64(4 * 1024 * 1024);
        QTest::newRow("TMDB inactivity") << qint64(TMDBClient::defaultTimeout.count()) << qint64(60000);
        QTest::newRow("TMDB answer cap") << TMDBClient::maxAnswerBytes << qint64(8 * 1024 * 1024);
        QTest::newRow("TMDB search page") << qint64(TMDBClient::maxSearchResults) << qint64(20);
        QTest::newRow("TVmaze inactivity") << qint64(TVmazeClient::defaultTimeout.count()) << qint64(60000);
        QTest::newRow("TVmaze answer cap") << TVmazeClient::maxAnswerBytes << qint64(8 * 1024 * 1024);
        QTest::newRow("RPC inactivity") << qint64(TransmissionClientOptions().timeout.count()) << qint64(5000);
        const HttpRequest request;
        QTest::newRow("fetch inactivity") << qint64(request.timeout.count()) << qint64(15000);
        QTest::newRow("fetch deadline (none)") << qint64(request.deadline.count()) << qint64(0);
    }
    void defaults() {
        QFETCH(qint64, value);
        QFETCH(qint64, expected);
        QCOMPARE(value, expected);
    }
};

GF_TEST(ClientDefaultsTest)

} // namespace tst_client_defaults

#include "tst_client_defaults.moc"
