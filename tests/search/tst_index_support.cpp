/*
 * Checks, mostly row by row, the shared helpers that read dates and numbers from index replies,
 * build search addresses, and accept or build magnet links. The parsing helpers return an
 * optional, so their tests first compare whether a value came back at all and then look at the
 * value. A refusal is written in the rows as an invalid QDateTime or a false flag. The helpers are
 * called directly with literal text, with no server or shared state involved, so the rows can run
 * in any order.
 */
#include "search/index_support.h"
#include "model/magnet.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUrlQuery>

namespace tst_index_support {

using namespace IndexSupport;

namespace {
// Forty hex digits, the length of a SHA-1 info hash in hex. Link rows and the builder test share
// it as the well-formed case.
const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Expected moments are built in UTC. QDateTime's equality compares instants, so a result that kept
// its own offset would still match its row.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

// Qt Test finds these slots through the meta-object and pairs them by name: a slot X runs once for
// each row that X_data adds. Renaming one half of a pair breaks the link between them. Since the
// class is declared in a .cpp file, the .moc include at the end is needed to compile its
// meta-object.
class IndexSupportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The request tests of the Knaben and Nyaa clients expect these same bytes in the User-Agent
    // header, so a new name or version must be changed there too.
    void userAgentNamesTheVersion() { QCOMPARE(applicationUserAgent(), QByteArray("Glimmerfen/0.1")); }

    void internetDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: no date
        QTest::newRow("zulu") << "2024-03-01T10:00:00Z" << utc(2024, 3, 1, 10, 0, 0);
        // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00.
        QTest::newRow("offset") << "2024-03-01T10:00:00+02:00" << utc(2024, 3, 1, 8, 0, 0);
        QTest::newRow("fraction and offset") << "2024-03-01T10:00:00.250+02:00" << utc(2024, 3, 1, 8, 0, 0, 250);
        // Digits past the milliseconds are cut, so .123456 gives 123 ms.
        QTest::newRow("long fraction") << "2024-03-01T10:00:00.123456Z" << utc(2024, 3, 1, 10, 0, 0, 123);
        // A negative offset is added: 23:30 plus 1:30 passes midnight, and since 2024 is a leap
        // year the result is 01:00 on 1 March, one day after 29 February.
        QTest::newRow("negative offset") << "2024-02-29T23:30:00-01:30" << utc(2024, 3, 1, 1, 0, 0);
        // From here on the rows are refusals. Date, seconds, T and a zone with a colon are all
        // required; a missing zone is not taken to mean UTC.
        QTest::newRow("bare date") << "2024-03-01" << QDateTime();
        QTest::newRow("no zone") << "2024-03-01T10:00:00" << QDateTime();
        QTest::newRow("offset without colon") << "2024-03-01T10:00:00+0200" << QDateTime();
        QTest::newRow("no seconds") << "2024-03-01T10:00Z" << QDateTime();
        QTest::newRow("space for T") << "2024-03-01 10:00:00Z" << QDateTime();
        QTest::newRow("impossible day") << "2023-02-29T10:00:00Z" << QDateTime();
        // ISO 8601 has used 24:00 for the end of a day. Here it is refused rather than rolled over
        // to 2 March.
        QTest::newRow("hour 24") << "2024-03-01T24:00:00Z" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void internetDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> got = internetDate(text);
        // A failed QCOMPARE returns from the test, so the value is read below only once presence
        // and expectation agree.
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected);
    }

    void feedDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("usual") << "Fri, 01 Mar 2024 10:00:00 +0000" << utc(2024, 3, 1, 10, 0, 0);
        QTest::newRow("negative zero") << "Fri, 01 Mar 2024 10:00:00 -0000" << utc(2024, 3, 1, 10, 0, 0);
        // 01:15:30 on Saturday less 1:30 falls back over midnight to 23:45:30 on Friday, so the
        // weekday in the text belongs to the local date, not to the UTC one.
        QTest::newRow("offset") << "Sat, 02 Mar 2024 01:15:30 +0130" << utc(2024, 3, 1, 23, 45, 30);
        // Only a numeric offset counts as a zone; even GMT is refused. The rows below show that
        // the form is fixed: weekday, two-digit day, short month name and seconds must all be
        // there.
        QTest::newRow("zone name") << "Fri, 01 Mar 2024 10:00:00 GMT" << QDateTime();
        QTest::newRow("no weekday") << "01 Mar 2024 10:00:00 +0000" << QDateTime();
        QTest::newRow("one-digit day") << "Fri, 1 Mar 2024 10:00:00 +0000" << QDateTime();
        QTest::newRow("long month") << "Fri, 01 March 2024 10:00:00 +0000" << QDateTime();
        QTest::newRow("no seconds") << "Fri, 01 Mar 2024 10:00 +0000" << QDateTime();
        QTest::newRow("iso") << "2024-03-01T10:00:00Z" << QDateTime();
        QTest::newRow("unknown month") << "Fri, 01 Foo 2024 10:00:00 +0000" << QDateTime();
    }
    void feedDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> got = feedDate(text);
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected);
    }

    void decimalNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        // A double has no spare value to mean "refused", hence the separate flag; where it is
        // false, this column is never compared.
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "42" << true << 42.0;
        QTest::newRow("signed fraction") << "-1.5" << true << -1.5;
        QTest::newRow("bare fraction") << "+.5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("exponent") << "2.5E-1" << true << 0.25;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("exponent alone") << "e5" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e+" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("space before") << " 1" << false << 0.0;
        QTest::newRow("space after") << "1 " << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("two signs") << "--1" << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        // Runs of digits far longer than any real value read in one pass, and correctly.
        QTest::newRow("60,000 leading zeros") << QString(60000, u'0') + QStringLiteral("42") << true << 42.0;
        // The expected value is made from about twenty fraction digits. That is already more than
        // a double can hold, so the remaining ones change nothing, and QCOMPARE on doubles allows
        // a tiny relative difference anyway.
        QTest::newRow("60,000 fraction digits") << QStringLiteral("3.") + QString(60000, u'1') << true
                                                << QStringLiteral("3.111111111111111111111").toDouble();
        // The fault sits at the very end, so the whole run is read before it can be refused. A
        // matcher that then retried ever shorter runs would take far longer than one pass.
        QTest::newRow("60,000 digits then a letter") << QString(60000, u'7') + u'x' << false << 0.0;
    }
    void decimalNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(double, value);
        const std::optional<double> got = decimalNumber(text);
        QCOMPARE(got.has_value(), reads);
        if (got)
            QCOMPARE(*got, value);
    }

    void unixDateTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // Seconds since the start of 1970 in UTC. In the next row the fraction .5 becomes 500 ms.
        QTest::newRow("one billion") << "1000000000" << utc(2001, 9, 9, 1, 46, 40);
        QTest::newRow("fraction") << "1000000000.5" << utc(2001, 9, 9, 1, 46, 40, 500);
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("spaces") << " 1000000000" << QDateTime();
        QTest::newRow("letters") << "1000000000s" << QDateTime();
        QTest::newRow("not a number") << "nan" << QDateTime();
    }
    void unixDateTexts() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> got = unixDateText(text);
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected);
    }

    void queryItemsKeepTheirOrderAndMeaning_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("delimiters") << QStringLiteral("[Group] Law & Order: C++ #1 100% Amélie=x");
        // Text that merely looks percent-encoded is still sent as written.
        QTest::newRow("escape-like text") << QStringLiteral("Top 10%25 50%20off C%2B%2B");
    }
    void queryItemsKeepTheirOrderAndMeaning() {
        QFETCH(QString, text);
        // The address already has a query, old=1. The checks below find exactly two items with q
        // first, so the old query is replaced, not extended.
        const auto url = withQuery(QUrl(QStringLiteral("https://example.org/q.php?old=1")),
                                   {{QStringLiteral("q"), text}, {QStringLiteral("cat"), QStringLiteral("205")}});
        QVERIFY(url);
        const QString encoded = url->query(QUrl::FullyEncoded);
        QVERIFY2(encoded.startsWith(QLatin1String("q=")) && encoded.endsWith(QLatin1String("&cat=205")), qPrintable(encoded));
        // A bare + is read as a space by many servers, and a bare # would end the query and start
        // the fragment. An unescaped & would show up below as a third item or a shortened text.
        for (QChar c : {u'+', u'#', u'[', u']', u' '})
            QVERIFY2(!encoded.contains(c), qPrintable(encoded));
        const auto items = QUrlQuery(*url).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 2);
        // Decoding once must give back the typed text. For "10%25" the percent sign itself has to
        // be escaped, as %2525; otherwise it would come back as "10%".
        QCOMPARE(items[0].second, text);
        QCOMPARE(url->path(), QStringLiteral("/q.php"));
    }

    void linksFromIndexes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("magnet") << "magnet:?xt=urn:btih:" + hash + "&dn=Show" << true;
        // Base32 carries 5 bits per character, so 32 characters hold the same 160 bits as 40 hex
        // digits.
        QTest::newRow("base32 magnet") << QStringLiteral("magnet:?xt=urn:btih:MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U") << true;
        // This address carries the same valid xt as the first row, so only its scheme can be the
        // reason for refusal.
        QTest::newRow("web address") << "https://example.org/file.torrent?xt=urn:btih:" + hash << false;
        QTest::newRow("local path") << QStringLiteral("/home/user/file.torrent") << false;
        QTest::newRow("file url") << QStringLiteral("file:///etc/passwd") << false;
        // Two xt items are refused even though both name the same hash.
        QTest::newRow("two xt") << "magnet:?xt=urn:btih:" + hash + "&xt=urn:btih:" + hash << false;
        QTest::newRow("other hash type") << QStringLiteral("magnet:?xt=urn:sha1:abcdef") << false;
        QTest::newRow("short hash") << QStringLiteral("magnet:?xt=urn:btih:abc") << false;
        QTest::newRow("not a url") << QStringLiteral("magnet:?xt=urn:btih:%zz") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void linksFromIndexes() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const std::optional<QUrl> link = completedMagnet(text);
        QCOMPARE(link.has_value(), accepted);
        if (!link)
            return;
        const QString out = link->toString(QUrl::FullyEncoded);
        // An accepted link keeps its own text unchanged at the front, with the trackers appended
        // after it. The count below equals the whole tracker list because neither accepted row
        // brings a tr of its own; a row that did would need another count.
        QVERIFY(out.startsWith(text));
        QCOMPARE(out.count(QStringLiteral("&tr=")), publicTrackers().size());
    }

    // Unlike completedMagnet, which starts from a finished link, builtMagnet gets the hash and the
    // name apart. A malformed or empty hash gives no link, whatever the name.
    void builtLinksNeedAWellFormedHash() {
        QVERIFY(builtMagnet(hash, QStringLiteral("Show S01E01")));
        QVERIFY(!builtMagnet(QStringLiteral("not-a-hash"), QStringLiteral("Show")));
        QVERIFY(!builtMagnet(QString(), QStringLiteral("Show")));
    }
};

GF_TEST(IndexSupportTest)

} // namespace tst_index_support

#include "tst_index_support.moc"
