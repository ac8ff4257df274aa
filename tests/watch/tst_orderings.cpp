/*
 * Checks the orders in which lists are shown: series by name, episode pairs by number and search
 * results by seeders. The name tests go from the key of a single series to the order of a whole
 * list, which depends on the locale in force. The sorts for names and for results must also be
 * stable, and the data contains equal entries to show it.
 */
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"
#include "watch/orderings.h"
#include "watch/watchlist_store.h"

#include <QTest>

namespace tst_orderings {

namespace {

// Keeps the order of the names, since nameOrder() answers with places in this very list.
QList<Show> seriesNamed(const QStringList& names) {
    QList<Show> shows;
    for (const QString& name : names) {
        Show show;
        show.name = name;
        shows.append(show);
    }
    return shows;
}

QStringList namesOf(const QList<Show>& shows) {
    QStringList names;
    for (const Show& show : shows)
        names.append(show.name);
    return names;
}

} // namespace

class OrderingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only a whole word "The" at the front is dropped, in whatever case and with the blanks or
    // tabs after it, so "Theory of Tides" stays as it is.
    void nameKey_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("leading The") << "The Lantern" << "Lantern";
        QTest::newRow("lower case, several blanks") << "the   Bridges" << "Bridges";
        QTest::newRow("upper case, tab") << "THE\tCrossing" << "Crossing";
        // With nothing after it the word itself is the key, so the series doesn't end up with an
        // empty one.
        QTest::newRow("only the word") << "The" << "The";
        QTest::newRow("Theory") << "Theory of Tides" << "Theory of Tides";
        QTest::newRow("The in the middle") << "Into The Deep" << "Into The Deep";
        QTest::newRow("blanks and tabs around") << " \t The Lantern \t" << "Lantern";
        QTest::newRow("no-break space around") << QStringLiteral("\u00a0Anchor Point\u00a0") << "Anchor Point";
        // Line breaks are not trimmed like blanks, tabs and no-break spaces, so "The" doesn't
        // stand at the front here and is kept too.
        QTest::newRow("line breaks stay") << "\nThe Lantern\n" << "\nThe Lantern\n";
        QTest::newRow("empty") << "" << "";
    }
    void nameKey() {
        QFETCH(QString, name);
        QFETCH(QString, key);
        Show show;
        show.name = name;
        QCOMPARE(WatchlistStore::sortKey(show), key);
    }

    void byName_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        const QByteArray us("en_US");
        // The keys compared are Lantern, Anchor Point and Bridges, but the list shows the full
        // names.
        QTest::newRow("The dropped") << us << QStringList{"The Lantern", "Anchor Point", "the Bridges"}
                                     << QStringList{"Anchor Point", "the Bridges", "The Lantern"};
        QTest::newRow("digits by value") << us << QStringList{"Chapter 10", "Chapter 9", "Chapter 100"}
                                         << QStringList{"Chapter 9", "Chapter 10", "Chapter 100"};
        // "lantern", "The Lantern" and "Lantern" have equal keys once case is ignored, so they
        // must come out in the order they went in.
        QTest::newRow("case ignored, equal keys keep their order")
            << us << QStringList{"lantern", "Zed", "The Lantern", "Lantern", "anchor"}
            << QStringList{"anchor", "lantern", "The Lantern", "Lantern", "Zed"};
        QTest::newRow("accents by the language") << us << QStringList{"Zed", "Éclair", "Echo"}
                                                 << QStringList{"Echo", "Éclair", "Zed"};
        // Digits still count by value in this locale, and the accented name still has to land
        // between C and Z.
        QTest::newRow("C locale") << QByteArray("C") << QStringList{"Zed", "Chapter 10", "Éclair", "Chapter 9"}
                                  << QStringList{"Chapter 9", "Chapter 10", "Éclair", "Zed"};
        QTest::newRow("one") << us << QStringList{"The"} << QStringList{"The"};
        QTest::newRow("none") << us << QStringList{} << QStringList{};
    }
    // Sorts under the row's locale and then checks each neighbouring pair. The sortKey() with two
    // arguments answers whether the first sorts before the second, so the check allows equal keys
    // and fails only if a later entry belongs earlier.
    void byName() {
        QFETCH(QByteArray, language);
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        // Has to live until the end of the test, because both the sort and the pairwise check must
        // run under the same locale.
        ScopedTimeZone zone("UTC", QLocale(QString::fromLatin1(language)));
        const QList<Show> given = seriesNamed(names);
        QList<Show> shows;
        for (const qsizetype place : WatchlistStore::nameOrder(given))
            shows.append(given[place]);
        QCOMPARE(namesOf(shows), sorted);
        // The pairwise comparison agrees with the sort.
        for (qsizetype i = 1; i < shows.size(); ++i)
            QVERIFY(!WatchlistStore::sortKey(shows[i], shows[i - 1]));
    }

    // Each pair is season and episode. Episodes compare as numbers, so {1, 2} precedes {1, 10},
    // and season 0 precedes season 1.
    void episodePairs_data() {
        QTest::addColumn<QList<EpisodeNumber>>("pairs");
        QTest::addColumn<QList<EpisodeNumber>>("sorted");
        using L = QList<EpisodeNumber>;
        QTest::newRow("season first") << L{{2, 1}, {1, 10}, {1, 2}} << L{{1, 2}, {1, 10}, {2, 1}};
        QTest::newRow("specials first") << L{{1, 1}, {0, 3}} << L{{0, 3}, {1, 1}};
        QTest::newRow("one") << L{{3, 3}} << L{{3, 3}};
        QTest::newRow("none") << L{} << L{};
    }
    void episodePairs() {
        QFETCH(QList<EpisodeNumber>, pairs);
        QFETCH(QList<EpisodeNumber>, sorted);
        sortEpisodePairs(pairs);
        QCOMPARE(pairs, sorted);
    }

    // Each title is the result's original place. Seeders 5, 12, 0, 12 therefore give 1, 3, 0, 2:
    // highest first, and the two results with 12 keep their order.
    void resultsBySeeders() {
        QList<SearchResult> results;
        const QList<qint64> seeders{5, 12, 0, 12};
        for (qsizetype i = 0; i < seeders.size(); ++i) {
            SearchResult result;
            result.title = QString::number(i);
            result.seeders = seeders[i];
            results.append(result);
        }
        sortResultsBySeeders(results);
        QStringList titles;
        for (const SearchResult& result : std::as_const(results))
            titles.append(result.title);
        QCOMPARE(titles, (QStringList{"1", "3", "0", "2"}));
    }
};

GF_TEST(OrderingsTest)

} // namespace tst_orderings

#include "tst_orderings.moc"
