/*
 * Checks a show record from outside: its JSON coding, its defaults, the status line it reports,
 * its initials and its list of downloaded episodes. Most tests are table driven: Qt Test runs the
 * `_data` slot first, then calls the slot of the same name once per row, handing over the columns
 * by name through QFETCH. The decoding tests mostly start from one fully populated record, write
 * it to JSON, alter a single key and read it back, so the outcome can be put down to that key. The
 * status tests pass the current time in as an argument and pin the time zone first, which keeps
 * their texts the same on any machine.
 */
#include "model/json_values.h"
#include "model/show.h"
#include "support/scoped_time_zone.h"
#include "support/test_clock.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_show {

namespace {

// Month and day count from 1, and leaving out the time gives midnight. The explicit Qt::UTC keeps
// the instant the same whichever zone a test has pinned.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Turns a JSON fragment into a value. QJsonDocument holds an array or an object at the top level,
// so a bare `5` or `"4k"` is wrapped first: `5` becomes `[5]`, and element 0 is the value wanted.
QJsonValue parsed(const QString& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json.toUtf8() + "]", &error);
    Q_ASSERT(error.error == QJsonParseError::NoError);
    return doc.array().at(0);
}

// Keys that toJson() leaves out while the field is unset. defaults_data() sets each of them to
// null, and together with the 12 in alwaysWritten they make up the 28 keys roundTrip() expects, so
// a new optional field belongs here, in fullShow() and in that count.
const char* const allOptionalKeys[] = {"nextAirDate",
                                       "tmdbID",
                                       "posterPath",
                                       "firstAirYear",
                                       "imdbID",
                                       "seasonFilter",
                                       "monitorAnchor",
                                       "seasonLayout",
                                       "seasonLayoutCheckedAt",
                                       "searchAlias",
                                       "tmdbStatus",
                                       "lastCheckedAt",
                                       "airInfoRefreshedAt",
                                       "qualityGraceEpisode",
                                       "qualityGraceFirstSeenAt",
                                       "qualityGraceDismissedEpisode"};

// Keys that toJson() writes even for a fresh record. The order here is free because defaults()
// sorts a copy before comparing.
const QString alwaysWritten[] = {"id",
                                 "name",
                                 "quality",
                                 "isEnabled",
                                 "status",
                                 "downloadedEpisodes",
                                 "originCountries",
                                 "startWithLatest",
                                 "anyQuality",
                                 "fallbackAnyQuality",
                                 "monitorFromLatestPending",
                                 "rejectedHashes"};

// Every field away from its default.
Show fullShow() {
    // A field left at its default would survive a round trip even if the coding skipped it, so a
    // new field needs a distinct value here to be covered.
    Show show;
    // Given in lower case on purpose: roundTrip() expects the upper-case form in the JSON.
    show.id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    show.name = QStringLiteral("Shōgun");
    show.quality = Show::Quality::k4;
    show.isEnabled = false;
    show.nextAirDate = utc(2026, 3, 15);
    show.status.state = ShowStatus::State::downloading;
    // 3/8 has an exact binary form, so going through JSON text cannot change it.
    show.status.progress = 0.375;
    show.status.episode = QStringLiteral("S01E03");
    show.status.detail = QStringLiteral("3 peers");
    // The 250 ms must come out as the fraction .25 in the JSON, which shows that dates keep more
    // than whole seconds.
    show.status.lastEventDate = utc(2026, 3, 1, 9, 30, 5, 250);
    // Neither sorted nor free of packs, so the comparison after a round trip also proves that the
    // order is kept.
    show.downloadedEpisodes = {"S01E02", "S01E01", "S01.PACK"};
    show.tmdbID = 126308;
    show.posterPath = QStringLiteral("/7O4iVfOMQmdCSxhOg1WnzG1AgYT.jpg");
    show.firstAirYear = QStringLiteral("2024");
    show.originCountries = {"US", "JP"};
    show.imdbID = QStringLiteral("tt2788316");
    show.rejectedHashes = {"0123456789abcdef0123456789abcdef01234567"};
    show.startWithLatest = false;
    show.anyQuality = true;
    show.fallbackAnyQuality = false;
    show.seasonFilter = 1;
    show.monitorAnchor = QStringLiteral("S01E00");
    show.monitorFromLatestPending = true;
    SeasonLayout layout;
    layout.splits = {{1, 1, 1, 0}, {1, 13, 2, 12}};
    layout.source = QStringLiteral("Broadcast order");
    layout.groupID = QStringLiteral("5b11e5c7c3a36845ea00a8c4");
    show.seasonLayout = layout;
    show.seasonLayoutCheckedAt = utc(2026, 2, 28, 8);
    show.searchAlias = QStringLiteral("Shogun 2024");
    show.tmdbStatus = QStringLiteral("Returning Series");
    // One millisecond short of noon: a coding that cut off or rounded to whole seconds would not
    // give an equal record back.
    show.lastCheckedAt = utc(2026, 3, 1, 11, 59, 59, 999);
    show.airInfoRefreshedAt = utc(2026, 3, 1, 6);
    show.qualityGraceEpisode = QStringLiteral("S01E04");
    show.qualityGraceFirstSeenAt = utc(2026, 3, 1, 7);
    show.qualityGraceDismissedEpisode = QStringLiteral("S01E02");
    return show;
}

} // namespace

// The slots must stay under `private Q_SLOTS`, since Qt Test finds them by reflection, and a
// `_data` slot is matched to its test purely by name. Each test builds its own Show, so none
// depends on another having run.
class ShowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows are different routes to the same default record: no JSON at all, absent keys, null
    // keys and keys the decoder does not know.
    void defaults_data() {
        QTest::addColumn<QString>("json"); // empty: a fresh record
        QTest::newRow("fresh") << QString();
        QTest::newRow("only name") << R"({"name":"Lost"})";
        // Opens the object and leaves it unclosed; the loop below appends `,"key":null` for each
        // optional key, and the brace is added with the row. The name keeps a real value because a
        // null name is refused, as wrongKinds() checks.
        QString nulls = R"({"name":"Lost","id":null,"quality":null,"isEnabled":null,"status":null,)"
                        R"("downloadedEpisodes":null,"originCountries":null,"rejectedHashes":null,)"
                        R"("startWithLatest":null,"anyQuality":null,"fallbackAnyQuality":null,)"
                        R"("monitorFromLatestPending":null)";
        for (const char* key : allOptionalKeys)
            nulls += QStringLiteral(",\"%1\":null").arg(QLatin1String(key));
        QTest::newRow("every other key null") << nulls + u'}';
        QTest::newRow("unknown keys") << R"({"name":"Lost","network":"ABC","episodes":[1,2]})";
    }
    void defaults() {
        QFETCH(QString, json);
        Show show;
        show.name = QStringLiteral("Lost");
        // For the fresh row the Show built above is examined as constructed, so the same checks
        // cover both the constructor's defaults and the decoder's.
        if (!json.isEmpty()) {
            QString error;
            const auto decoded = Show::fromJson(parsed(json), &error);
            QVERIFY2(decoded, qPrintable(error));
            // Reached only with a value: QVERIFY2 returns from the test function when its
            // condition fails.
            show = *decoded;
        }
        // Holds for the row with `"id":null` too, so a missing id is replaced by a generated one
        // and is never left null.
        QVERIFY(!show.id.isNull());
        QCOMPARE(show.name, QStringLiteral("Lost"));
        QCOMPARE(toString(show.quality), QStringLiteral("1080p"));
        QVERIFY(show.isEnabled);
        QVERIFY(show.startWithLatest);
        QVERIFY(!show.anyQuality);
        QVERIFY(show.fallbackAnyQuality);
        QVERIFY(!show.monitorFromLatestPending);
        QCOMPARE(show.status, ShowStatus());
        QCOMPARE(toString(show.status.state), QStringLiteral("idle"));
        QCOMPARE(show.status.progress, 0.0);
        QVERIFY(show.downloadedEpisodes.isEmpty());
        QVERIFY(show.originCountries.isEmpty());
        QVERIFY(show.rejectedHashes.isEmpty());
        // Only the always-written keys remain: every optional is absent.
        QStringList expected(std::begin(alwaysWritten), std::end(alwaysWritten));
        // QJsonObject::keys() returns the keys in sorted order, so the expected list has to be
        // sorted the same way.
        expected.sort();
        QCOMPARE(show.toJson().keys(), expected);
    }

    // An id made up while decoding must be new each time. Two records without an id would
    // otherwise share one and could not be told apart by it.
    void freshIdsDiffer() {
        const auto a = Show::fromJson(parsed(R"({"name":"Lost"})"));
        const auto b = Show::fromJson(parsed(R"({"name":"Lost"})"));
        QVERIFY(a && b);
        QVERIFY(a->id != b->id);
        QVERIFY(Show().id != Show().id);
    }

    // Checks a few encoded values literally before decoding, because a mistake made alike in
    // writing and reading would cancel out in the final comparison.
    void roundTrip() {
        const Show show = fullShow();
        const QJsonObject json = show.toJson();
        // 12 keys written in any case plus 16 optional ones, all set by fullShow().
        QCOMPARE(json.size(), 28);
        // The written form is upper case and has no braces, unlike QUuid::toString() by default,
        // which gives lower case with braces.
        QCOMPARE(json.value(u"id").toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QCOMPARE(json.value(u"quality").toString(), QStringLiteral("4K"));
        // Dates are written as seconds since 2001-01-01 00:00 UTC, not since 1970. From there to
        // 2026-03-15 is 9204 days, and 9204 × 86400 = 795225600.
        QCOMPARE(json.value(u"nextAirDate").toDouble(), 795225600.0);
        QCOMPARE(json.value(u"status").toObject().value(u"state").toString(), QStringLiteral("downloading"));
        // 2026-03-01 is day 9190, or 794016000 seconds; 09:30:05.250 adds 34205.25.
        QCOMPARE(json.value(u"status").toObject().value(u"lastEventDate").toDouble(), 794050205.25);
        QCOMPARE(json.value(u"tmdbID").toInteger(), 126308);
        QCOMPARE(json.value(u"seasonLayout").toObject().value(u"groupID").toString(),
                 QStringLiteral("5b11e5c7c3a36845ea00a8c4"));
        // Through the file's text form, as the store writes and reads it.
        const QByteArray text = QJsonDocument(json).toJson();
        QString error;
        const auto decoded = Show::fromJson(QJsonDocument::fromJson(text).object(), &error);
        QVERIFY2(decoded, qPrintable(error));
        QCOMPARE(*decoded, show);
    }

    // An empty object decodes to the default status. In the other direction the default writes
    // just `progress` and `state`, so the episode, the detail and the date appear only once they
    // are set.
    void statusCoding() {
        QCOMPARE(ShowStatus::fromJson(QJsonObject()), ShowStatus());
        QCOMPARE(ShowStatus().toJson().keys(), QStringList({"progress", "state"}));
        for (auto state : {ShowStatus::State::idle, ShowStatus::State::found, ShowStatus::State::downloading,
                           ShowStatus::State::sorted, ShowStatus::State::error}) {
            ShowStatus status;
            status.state = state;
            // Gives every state an optional text to carry along, so the loop covers more than the
            // state's name.
            status.detail = QStringLiteral("No seeds");
            QCOMPARE(ShowStatus::fromJson(status.toJson()), status);
        }
        QCOMPARE(toString(ShowStatus::State::sorted), QStringLiteral("sorted"));
    }

    // Each row puts one unacceptable value into an otherwise valid record. The values are mostly
    // near misses, which shows that the decoder neither converts between kinds (1 or "true" for a
    // flag, "12" for a number) nor ignores letter case in names such as `4K`.
    void wrongKinds_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text; empty: remove the key
        QTest::newRow("no name") << "name"
                                 << "";
        QTest::newRow("null name") << "name"
                                   << "null";
        QTest::newRow("name a number") << "name"
                                       << "5";
        QTest::newRow("quality 2160p") << "quality"
                                       << R"("2160p")";
        QTest::newRow("quality in the wrong case") << "quality"
                                                   << R"("4k")";
        QTest::newRow("isEnabled as text") << "isEnabled"
                                           << R"("true")";
        QTest::newRow("isEnabled as 1") << "isEnabled"
                                        << "1";
        QTest::newRow("monitorFromLatestPending as 0") << "monitorFromLatestPending"
                                                       << "0";
        QTest::newRow("id malformed") << "id"
                                      << R"("not-an-id")";
        // Braces are refused although QUuid::fromString() accepts them, so the decoder has to
        // check the form itself as well as parse it.
        QTest::newRow("id with braces") << "id"
                                        << R"("{0F8FAD5B-D9CB-469F-A165-70867728950E}")";
        QTest::newRow("id a number") << "id"
                                     << "7";
        QTest::newRow("tmdbID fractional") << "tmdbID"
                                           << "12.5";
        QTest::newRow("tmdbID as text") << "tmdbID"
                                        << R"("12")";
        // Far beyond the 64-bit limit of about 9.2e18, so the range has to be checked before the
        // double is converted to an integer.
        QTest::newRow("tmdbID out of range") << "tmdbID"
                                             << "1e30";
        // Above 2147483647, the largest 32-bit int, yet an exact whole number in a double: only a
        // range check can refuse it.
        QTest::newRow("seasonFilter beyond int") << "seasonFilter"
                                                 << "3000000000";
        QTest::newRow("nextAirDate as text") << "nextAirDate"
                                             << R"("2026-03-15")";
        // As a count of seconds this fits a double but not the 64-bit millisecond count inside
        // QDateTime.
        QTest::newRow("nextAirDate out of range") << "nextAirDate"
                                                  << "1e300";
        QTest::newRow("downloadedEpisodes a text") << "downloadedEpisodes"
                                                   << R"("S01E01")";
        // One bad element makes the whole list, and with it the record, fail; it is not dropped
        // from the list.
        QTest::newRow("downloadedEpisodes holds a number") << "downloadedEpisodes"
                                                           << R"(["S01E01",2])";
        QTest::newRow("originCountries holds null") << "originCountries"
                                                    << R"([null])";
        QTest::newRow("posterPath a number") << "posterPath"
                                             << "5";
        QTest::newRow("status a text") << "status"
                                       << R"("idle")";
        // The rows for `status` damage a key inside the nested object, yet the error text must
        // still name the outer key `status`.
        QTest::newRow("status with unknown state") << "status"
                                                   << R"({"state":"paused"})";
        QTest::newRow("status state in the wrong case") << "status"
                                                        << R"({"state":"Idle"})";
        QTest::newRow("status progress as text") << "status"
                                                 << R"({"progress":"0.5"})";
        QTest::newRow("status date as flag") << "status"
                                             << R"({"lastEventDate":true})";
    }
    void wrongKinds() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QJsonObject json = fullShow().toJson();
        // Empty text means that the key is taken out, while the text `null` inserts a JSON null.
        // The two `name` rows need this difference.
        if (value.isEmpty())
            json.remove(key);
        else
            json.insert(key, parsed(value));
        QString error;
        QVERIFY(!Show::fromJson(json, &error));
        // Failure alone is not enough: the message must name the offending key, which also shows
        // that the record was refused for the intended reason.
        QVERIFY2(error.contains(key), qPrintable(error));
    }

    // An array that merely lists a key and a value is no record, and neither is a null value,
    // which is what a default QJsonValue holds.
    void notAnObject() {
        QVERIFY(!Show::fromJson(parsed(R"(["name","Lost"])")));
        QVERIFY(!Show::fromJson(QJsonValue()));
    }

    // Unusual but acceptable input, the counterpart of wrongKinds(). The third column is JSON as
    // well, so it shows the form in which the value is written back.
    void lenientValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reads"); // the decoded field, as written back
        // JSON has a single number type, so 1399.0 counts as whole, while 12.5 in wrongKinds()
        // does not.
        QTest::newRow("whole number with .0") << "tmdbID"
                                              << "1399.0"
                                              << "1399";
        QTest::newRow("lower-case id") << "id"
                                       << R"("0f8fad5b-d9cb-469f-a165-70867728950e")"
                                       << R"("0F8FAD5B-D9CB-469F-A165-70867728950E")";
        QTest::newRow("fractional date") << "lastCheckedAt"
                                         << "794050205.5"
                                         << "794050205.5";
        // One day before the reference date, that is 2000-12-31 00:00 UTC. Dates earlier than the
        // reference are valid and keep their sign.
        QTest::newRow("negative date") << "lastCheckedAt"
                                       << "-86400"
                                       << "-86400";
        // An empty list replaces the one from fullShow() and is written back as `[]`; the key is
        // not left out.
        QTest::newRow("empty list") << "rejectedHashes"
                                    << "[]"
                                    << "[]";
    }
    void lenientValues() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reads);
        QJsonObject json = fullShow().toJson();
        json.insert(key, parsed(value));
        const auto show = Show::fromJson(json);
        QVERIFY(show);
        QCOMPARE(show->toJson().value(key), parsed(reads));
    }

    // The season layout is the exception to strict decoding: a malformed one is discarded and the
    // rest of the record is still read. The rows break it at different depths, from a value that
    // is no object at all down to a single split lacking its `offset`.
    void badLayoutIsDropped_data() {
        QTest::addColumn<QString>("layout");
        QTest::newRow("splits a number") << R"({"splits":3,"source":""})";
        QTest::newRow("no source") << R"({"splits":[]})";
        QTest::newRow("split short of a key")
            << R"({"splits":[{"tmdbSeason":1,"fromEpisode":13,"season":2}],)"
               R"("source":""})";
        QTest::newRow("fractional split") << R"({"splits":[{"tmdbSeason":1,"fromEpisode":1.5,"season":2,)"
                                             R"("offset":0}],"source":""})";
        QTest::newRow("a text") << R"("1.1>1,1.13>2")";
        QTest::newRow("an array") << "[]";
        QTest::newRow("a flag") << "false";
    }
    void badLayoutIsDropped() {
        QFETCH(QString, layout);
        QJsonObject json = fullShow().toJson();
        json.insert(u"seasonLayout", parsed(layout));
        QString error;
        const auto show = Show::fromJson(json, &error);
        QVERIFY2(show, qPrintable(error));
        QVERIFY(!show->seasonLayout);
        // Comparing with a full record that lacks just the layout proves that nothing else is
        // lost, seasonLayoutCheckedAt included.
        Show expected = fullShow();
        expected.seasonLayout.reset();
        QCOMPARE(*show, expected);
    }

    // Together the rows fix the order in which the cases are decided. A show that is disabled or
    // not subscribed has no text; then comes the air date if there is one, then a schedule never
    // fetched, then an ended series, and last whether a TMDB id is known.
    void statusSummary_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("subscribed");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QString>("tmdbStatus"); // empty: absent
        QTest::addColumn<bool>("hasTmdbID");
        QTest::addColumn<QDateTime>("nextAirDate"); // invalid: absent
        QTest::addColumn<QString>("summary");       // empty: none
        // Now is 2026-03-01 12:00 UTC.
        const QDateTime none;
        const QDateTime today = utc(2026, 3, 1);
        const QDateTime tomorrow = utc(2026, 3, 2);
        QTest::newRow("disabled") << false << true << true << "" << true << tomorrow << "";
        QTest::newRow("unsubscribed") << true << false << true << "" << true << tomorrow << "";
        // Even with the status "Ended" the missing refresh wins, so a stored status is not
        // reported before the schedule has been looked up.
        QTest::newRow("never refreshed")
            << true << true << false << "Ended" << true << none << "Subscribed — checking the schedule…";
        // Added as typed, without a TMDB id: no schedule is ever looked up for it.
        QTest::newRow("never refreshed, no TMDB id")
            << true << true << false << "" << false << none << "Subscribed — watching for new episodes";
        QTest::newRow("ended") << true << true << true << "Ended" << true << none << "Series ended";
        QTest::newRow("canceled") << true << true << true << "Canceled" << false << none << "Series ended";
        // The status is compared exactly: "ended" is not recognised, and the row falls through to
        // the text for a show with a TMDB id.
        QTest::newRow("ended in lower case")
            << true << true << true << "ended" << true << none << "Up to date — watching for new episodes";
        QTest::newRow("no TMDB id") << true << true << true << "Returning Series" << false << none
                                    << "Subscribed — watching for new episodes";
        QTest::newRow("with TMDB id")
            << true << true << true << "" << true << none << "Up to date — watching for new episodes";
        // A past air date still reports a search after the series has ended, but with a text of
        // its own.
        QTest::newRow("aired today, canceled") << true << true << true << "Canceled" << true << today
                                               << "Series ended — searching for missing episodes…";
        // Never refreshed and still reported as out, so a known air date comes before the check
        // for a missing refresh.
        QTest::newRow("aired today") << true << true << false << "" << true << today
                                     << "New episode out — searching…";
        // The boundary case: an air date equal to now counts as aired, so only a strictly later
        // one is announced as coming.
        QTest::newRow("airs exactly now")
            << true << true << true << "" << true << utc(2026, 3, 1, 12) << "New episode out — searching…";
        // A future air date outranks "Ended": as long as an episode is scheduled, its date is
        // shown.
        QTest::newRow("airs tomorrow")
            << true << true << true << "Ended" << true << tomorrow << "Next episode airs Mar 2, 2026";
    }
    void statusSummary() {
        QFETCH(bool, enabled);
        QFETCH(bool, subscribed);
        QFETCH(bool, refreshed);
        QFETCH(QString, tmdbStatus);
        QFETCH(bool, hasTmdbID);
        QFETCH(QDateTime, nextAirDate);
        QFETCH(QString, summary);
        // Has to be in place before statusSummary() runs, because the expected texts hold
        // formatted dates.
        ScopedTimeZone zone("UTC");
        const TestClock clock;
        Show show;
        show.name = QStringLiteral("Lost");
        show.isEnabled = enabled;
        show.startWithLatest = subscribed;
        if (refreshed)
            show.airInfoRefreshedAt = clock.now().addSecs(-3600);
        // Tables cannot easily hold an absent optional, so an empty text, like the invalid date
        // further down, leaves the field unset.
        if (!tmdbStatus.isEmpty())
            show.tmdbStatus = tmdbStatus;
        if (hasTmdbID)
            show.tmdbID = 4607;
        if (nextAirDate.isValid())
            show.nextAirDate = nextAirDate;
        const auto got = show.statusSummary(clock.now());
        if (summary.isEmpty()) {
            QVERIFY2(!got, qPrintable(got.value_or(QString())));
            // Nothing is left to compare, and the check below would fail on the absent text.
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, summary);
    }

    // An air date names a calendar day, so its text must not shift with the viewer's zone, while
    // its layout follows the locale.
    void airDateText_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("summary");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
        // The air day is 2026-03-15 00:00 UTC: the 15th everywhere, though it is the 14th in New York.
        QTest::newRow("UTC-5") << QByteArray("EST5") << us << utc(2026, 3, 1, 12)
                               << "Next episode airs Mar 15, 2026";
        // By the same rule `UTC-2` lies two hours east, where the air date falls at 02:00 on the
        // 15th.
        QTest::newRow("UTC+2") << QByteArray("UTC-2") << us << utc(2026, 3, 1, 12)
                               << "Next episode airs Mar 15, 2026";
        // One minute before the air date, with the local clock at 18:59 on the 14th: the episode
        // is still to come and the day shown is still the 15th.
        QTest::newRow("UTC-5, evening before")
            << QByteArray("EST5") << us << utc(2026, 3, 14, 23, 59) << "Next episode airs Mar 15, 2026";
        QTest::newRow("British English")
            << QByteArray("UTC-2") << gb << utc(2026, 3, 1, 12) << "Next episode airs 15 Mar 2026";
    }
    void airDateText() {
        QFETCH(QByteArray, zone);
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, now);
        QFETCH(QString, summary);
        ScopedTimeZone pinned(zone, locale);
        Show show;
        show.name = QStringLiteral("Lost");
        show.nextAirDate = utc(2026, 3, 15);
        QCOMPARE(show.statusSummary(now), summary);
    }

    // Initials are the first character of each of the first two words, in upper case. Words are
    // split at blanks only, and the empty pieces between repeated blanks do not count as words.
    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("three words") << "the last of us"
                                     << "TL";
        QTest::newRow("two blanks between") << "Doctor  Who"
                                            << "DW";
        QTest::newRow("one word") << QStringLiteral("Shōgun") << "S";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << "   "
                                     << "";
        QTest::newRow("leading and trailing blanks") << "  lost  "
                                                     << "L";
        // The tab stays inside the first word, so the words are `a<tab>b` and `c`, and `b` gives
        // no initial.
        QTest::newRow("tab is not a separator") << "a\tb c"
                                                << "AC";
        QTest::newRow("digits") << "24 hours"
                                << "2H";
        // Upper-casing can lengthen the text: ß becomes SS, so two initials may take three letters
        // and the result has no fixed length.
        QTest::newRow("sharp s grows") << QStringLiteral("ßa x") << "SSX";
        // The letter and its combining accent form one visible character and must be taken
        // together.
        QTest::newRow("combining mark kept")
            << QStringLiteral("e\u0301lan vital") << QStringLiteral("E\u0301V");
        // This letter takes two UTF-16 units, so taking a single QChar would leave half a
        // surrogate pair.
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001D4D0bc d") << QStringLiteral("\U0001D4D0D");
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        Show show;
        show.name = name;
        QCOMPARE(show.initials(), initials);
    }

    // Covers two related results: the highest episode downloaded, and the point to monitor from,
    // which is the later of that episode and the anchor. If one of the two is absent or does not
    // parse, the other decides; without either there is no result.
    void episodes_data() {
        QTest::addColumn<QStringList>("downloaded");
        QTest::addColumn<QString>("anchor"); // empty: absent
        QTest::addColumn<QString>("latest"); // "s,e" or empty for none
        QTest::addColumn<QString>("monitorStart");
        // The season is compared before the episode, so 2,1 beats 1,10, and the place in the list
        // does not matter. `S02.PACK` names no single episode and is passed over.
        QTest::newRow("highest, packs skipped") << QStringList{"S01E09", "S02E01", "S01E10", "S02.PACK"} << ""
                                                << "2,1"
                                                << "2,1";
        QTest::newRow("nothing") << QStringList{} << ""
                                 << ""
                                 << "";
        QTest::newRow("only packs") << QStringList{"S01.PACK", "SERIES-ab12cd34.PACK"} << ""
                                    << ""
                                    << "";
        QTest::newRow("anchor later") << QStringList{"S01E05"} << "S02E00"
                                      << "1,5"
                                      << "2,0";
        QTest::newRow("download later") << QStringList{"S03E02"} << "S02E00"
                                        << "3,2"
                                        << "3,2";
        QTest::newRow("anchor only") << QStringList{} << "S04E00"
                                     << ""
                                     << "4,0";
        QTest::newRow("anchor does not parse") << QStringList{} << "latest"
                                               << ""
                                               << "";
        QTest::newRow("bad anchor, downloads") << QStringList{"S01E01"} << "S1"
                                               << "1,1"
                                               << "1,1";
        QTest::newRow("equal") << QStringList{"S02E00"} << "S02E00"
                               << "2,0"
                               << "2,0";
        // A dated code reads as the year for the season and month × 100 + day for the episode:
        // 2024.11.02 gives 11 × 100 + 2 = 1102, above 315 for 15 March. The year also outranks an
        // ordinary season 5.
        QTest::newRow("dated codes") << QStringList{"2024.03.15", "2024.11.02", "S05E01"} << ""
                                     << "2024,1102"
                                     << "2024,1102";
    }
    void episodes() {
        QFETCH(QStringList, downloaded);
        QFETCH(QString, anchor);
        QFETCH(QString, latest);
        QFETCH(QString, monitorStart);
        // Flattens the optional number to text, so an absent result can be compared with an empty
        // column.
        auto text = [](std::optional<EpisodeNumber> n) {
            return n ? QStringLiteral("%1,%2").arg(n->season).arg(n->episode) : QString();
        };
        Show show;
        show.downloadedEpisodes = downloaded;
        if (!anchor.isEmpty())
            show.monitorAnchor = anchor;
        QCOMPARE(text(show.latestDownloadedEpisode()), latest);
        QCOMPARE(text(show.monitorStartEpisode()), monitorStart);
    }

    // Recording puts the code at the front and removes all its earlier copies, while the other
    // entries keep their order. The list therefore runs from the most recently recorded back.
    void recordDownloadedEpisode_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("repeats removed")
            << QStringList{"S01E01", "S01E02", "S01E02"} << "S01E02" << QStringList{"S01E02", "S01E01"};
        QTest::newRow("into empty") << QStringList{} << "S01E01" << QStringList{"S01E01"};
        QTest::newRow("new code first")
            << QStringList{"S01E01"} << "S01E02" << QStringList{"S01E02", "S01E01"};
        // Codes are compared as plain text: `s01e02` and `S01E2` stay as separate entries although
        // they look like the same episode.
        QTest::newRow("exact match only")
            << QStringList{"s01e02", "S01E2"} << "S01E02" << QStringList{"S01E02", "s01e02", "S01E2"};
    }
    void recordDownloadedEpisode() {
        QFETCH(QStringList, before);
        QFETCH(QString, code);
        QFETCH(QStringList, after);
        Show show;
        show.downloadedEpisodes = before;
        show.recordDownloadedEpisode(code);
        QCOMPARE(show.downloadedEpisodes, after);
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated .moc file has to be included at the end,
// after the class it describes; without it the class's meta-object would be missing at link time.
GF_TEST(ShowTest)

} // namespace tst_show

#include "tst_show.moc"
