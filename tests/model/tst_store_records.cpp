/*
 * Checks how the records kept in the store turn into JSON and back: activity entries, settings,
 * active downloads and history records, together with the values the program derives from them.
 * The usual path is a JSON literal through fromJson, a comparison of the fields, then toJson or
 * toJsonText and a second read that must give an equal record. Unreadable required input must
 * yield no record, while absent optional input falls back to a default. Tests that need files use
 * temporary folders, and tests that need the time use fixed UTC moments.
 */
#include "model/activity_entry.h"
#include "model/app_settings.h"
#include "model/download_record.h"
#include "model/json_values.h"
#include "support/test_folders.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace tst_store_records {

namespace {
// A literal that fails to parse, or that is not an object, comes out here as an empty object
// without any message, so a typo in a test's JSON shows up as missing keys.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
// Fixed to UTC so that results do not depend on the time zone of the machine running the tests;
// the time defaults to midnight.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}
// Holds just the nine keys a history record cannot do without. Tests add or remove keys from this
// base, so an optional key added here would defeat the checks of defaults and key counts.
QJsonObject minimalHistory() {
    return parse("{\"id\":\"abc\",\"showID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"showName\":\"Show\","
                 "\"episode\":\"S01E02\",\"title\":\"Show.S01E02.1080p\",\"addedAt\":700000000,"
                 "\"state\":\"downloading\",\"progress\":0.5,\"rateBytes\":1200}");
}
} // namespace

// Qt Test runs a slot once for each row that its namesake ending in _data adds, and QFETCH picks
// up the row's columns by name. A failed QVERIFY or QCOMPARE returns from the function it stands
// in, so the lines after it can rely on the condition, such as an optional holding a value.
// Because the class has Q_OBJECT and lives in a .cpp file, the .moc include at the end is
// required.
class StoreRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The kind has its own column because it can be wrong in two ways: absent, through drop, or
    // present with a text that is no known kind.
    void activityEntryNeedsEveryKey_data() {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ok");
        // A null drop removes nothing, since the object has no key with an empty name.
        QTest::newRow("complete") << QString() << "sorted" << true;
        QTest::newRow("no id") << "id" << "check" << false;
        QTest::newRow("no date") << "date" << "check" << false;
        QTest::newRow("no message") << "message" << "check" << false;
        QTest::newRow("no kind") << "kind" << "check" << false;
        QTest::newRow("unknown kind") << QString() << "warning" << false;
        // Kinds are matched with their case: "check" with a capital is as unknown as "warning".
        QTest::newRow("kind in capitals") << QString() << "Check" << false;
    }
    void activityEntryNeedsEveryKey() {
        QFETCH(QString, drop);
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QJsonObject o = parse(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":12.5,"message":"Hi"})");
        o[QStringLiteral("kind")] = kind;
        // Must come after the kind is set, or the "no kind" row would get its key back.
        o.remove(drop);
        const auto entry = ActivityEntry::fromJson(o);
        QCOMPARE(entry.has_value(), ok);
        if (ok) {
            QVERIFY(entry->kind == ActivityEntry::Kind::sorted);
            // Compares with the input object itself, so the id must keep its capitals and the date
            // its fraction, 12.5.
            QCOMPARE(entry->toJson(), o);
        }
    }

    // A record made in code stands for a first start, while one read from a file means the program
    // has run before. That is why an empty object gives hasSeenWelcome as true though a fresh
    // record has false.
    void settingsDefaults() {
        const AppSettings fresh;
        QVERIFY(!fresh.hasSeenWelcome);
        const auto empty = AppSettings::fromJson(QJsonObject());
        QVERIFY(empty);
        AppSettings expected;
        expected.hasSeenWelcome = true; // the only difference between a fresh record and an empty file
        // Compares whole records first, so a default that differs between the constructor and
        // fromJson fails here even if no line below names it.
        QVERIFY(*empty == expected);
        QVERIFY(!empty->rootFolder);
        QCOMPARE(toString(empty->defaultQuality), QStringLiteral("1080p"));
        QCOMPARE(empty->checkIntervalMinutes, 60);
        QCOMPARE(empty->staleNudgeDays, 7);
        QCOMPARE(empty->qualityGraceBufferHours, 24);
        QCOMPARE(empty->qualityGraceFallbackDays, 3);
        QVERIFY(empty->seedRatioEnabled && !empty->seedMigratedV1 && empty->notificationSoundEnabled);
        QVERIFY(empty->windowMagnetization && !empty->paused);
        QCOMPARE(toString(empty->theme), QStringLiteral("light"));
        QCOMPARE(toString(empty->seriesSort), QStringLiteral("alphabetical"));
    }

    // The order of the two lists is part of what is checked, not only their contents, so
    // reordering either list fails the comparison.
    void settingsEnumerationsListInOrder() {
        QStringList themes, sorts;
        for (AppTheme theme : allAppThemes)
            themes.append(toString(theme));
        for (SeriesSort sort : allSeriesSorts)
            sorts.append(toString(sort));
        QCOMPARE(themes, (QStringList{"dark", "light"}));
        QCOMPARE(sorts, (QStringList{"alphabetical", "latestDownload", "byDay"}));
        // The two lists are joined, so a text passes when either parser accepts it.
        for (const QString& text : themes + sorts)
            QVERIFY(appThemeFromString(text) || seriesSortFromString(text));
    }

    // The ratio column counts only in rows that are readable; the 0.0 in the others is a filler.
    void settingsReading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("ratio");
        // The limit is cut down to a whole number, not rounded: 1.5 gives 1, 0.9 gives 0 and 2.7
        // gives 2.
        QTest::newRow("ratio 1.5 floors") << R"({"seedRatioLimit":1.5})" << true << 1.0;
        QTest::newRow("ratio 0.9 floors") << R"({"seedRatioLimit":0.9})" << true << 0.0;
        QTest::newRow("ratio 2.7") << R"({"seedRatioLimit":2.7})" << true << 2.0;
        // One bad value rejects the whole settings object; it does not fall back to the default
        // for that key alone.
        QTest::newRow("unknown theme") << R"({"theme":"blue"})" << false << 0.0;
        // Unlike the ratio, the interval is not floored: a fraction makes the settings unreadable.
        QTest::newRow("fractional interval") << R"({"checkIntervalMinutes":1.5})" << false << 0.0;
        QTest::newRow("interval as text") << R"({"checkIntervalMinutes":"60"})" << false << 0.0;
        // Types are not converted: 1 is no substitute for true, just as "60" above is no
        // substitute for 60.
        QTest::newRow("flag as number") << R"({"paused":1})" << false << 0.0;
        QTest::newRow("unknown sort") << R"({"seriesSort":"random"})" << false << 0.0;
        QTest::newRow("quality 4k lower") << R"({"defaultQuality":"4k"})" << false << 0.0;
        // A null reads like an absent key, so the theme is accepted and the ratio takes its
        // default of 0.
        QTest::newRow("null key is missing") << R"({"theme":null,"seedRatioLimit":null})" << true << 0.0;
        QTest::newRow("not an object") << R"([1])" << false << 0.0;
    }
    void settingsReading() {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(double, ratio);
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        // The value is handed over as an array when the document is no object, so that fromJson
        // itself has to refuse it.
        const auto s = AppSettings::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        QCOMPARE(s.has_value(), ok);
        if (ok)
            QCOMPARE(s->seedRatioLimit, ratio);
    }

    void settingsWriting() {
        AppSettings s;
        // An unset root folder is left out rather than written as null, which gives 15 keys here
        // and 16 once it is set.
        QCOMPARE(s.toJson().size(), 15);
        QVERIFY(!s.toJson().contains(QStringLiteral("rootFolder")));
        s.rootFolder = QUrl::fromLocalFile(QStringLiteral("/media/tv shows/Glimmerfen"));
        s.theme = AppTheme::dark;
        s.seriesSort = SeriesSort::byDay;
        s.defaultQuality = Quality::k4;
        const QJsonObject o = s.toJson();
        QCOMPARE(o.size(), 16);
        // The blank in the folder name must be written as %20, so the stored text is a fully
        // encoded URL.
        QCOMPARE(o.value(QStringLiteral("rootFolder")).toString(), QStringLiteral("file:///media/tv%20shows/Glimmerfen"));
        QCOMPARE(o.value(QStringLiteral("defaultQuality")).toString(), QStringLiteral("4K"));
        QCOMPARE(o.value(QStringLiteral("seriesSort")).toString(), QStringLiteral("byDay"));
        // Equality covers the fields changed above as well as those left at their defaults.
        QVERIFY(*AppSettings::fromJson(o) == s);
    }

    // A stored root folder, hand-edited or written by another tool, reads as the folder it names
    // and writes back the same text at every later save.
    void storedRootFolderIsStable_data() {
        // The columns are the text found in the file, the local path it must mean, and the text
        // written back.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("saved");
        // A URL parser would take everything after a bare # as a fragment and shorten the folder
        // to /home/u/TV. Here it belongs to the path and is written back as %23.
        QTest::newRow("hash in a folder name") << QStringLiteral("file:///home/u/TV#1/Media")
                                               << QStringLiteral("/home/u/TV#1/Media")
                                               << QStringLiteral("file:///home/u/TV%231/Media");
        // An escape that is already there must be decoded once and encoded once; escaping the
        // percent sign again would give %2523.
        QTest::newRow("escaped hash") << QStringLiteral("file:///home/u/TV%231/Media")
                                      << QStringLiteral("/home/u/TV#1/Media")
                                      << QStringLiteral("file:///home/u/TV%231/Media");
        QTest::newRow("two hashes") << QStringLiteral("file:///home/u/A#B#C") << QStringLiteral("/home/u/A#B#C")
                                    << QStringLiteral("file:///home/u/A%23B%23C");
        QTest::newRow("hash at the end") << QStringLiteral("file:///srv/media#") << QStringLiteral("/srv/media#")
                                         << QStringLiteral("file:///srv/media%23");
        // A bare ? would start a query in a URL; it too counts as part of the folder name and is
        // saved as %3F.
        QTest::newRow("question mark") << QStringLiteral("file:///srv/What?/Media#2")
                                       << QStringLiteral("/srv/What?/Media#2")
                                       << QStringLiteral("file:///srv/What%3F/Media%232");
        QTest::newRow("blank") << QStringLiteral("file:///media/tv shows/Glimmerfen")
                               << QStringLiteral("/media/tv shows/Glimmerfen")
                               << QStringLiteral("file:///media/tv%20shows/Glimmerfen");
        // Only the path holds the accented letter; the stored text keeps its two UTF-8 bytes as
        // escapes.
        QTest::newRow("escaped accent") << QStringLiteral("file:///srv/caf%C3%A9") << QStringLiteral("/srv/café")
                                        << QStringLiteral("file:///srv/caf%C3%A9");
        QTest::newRow("from the folder dialog")
            << QUrl::fromLocalFile(QStringLiteral("/home/u/TV#1/Media")).toString(QUrl::FullyEncoded)
            << QStringLiteral("/home/u/TV#1/Media") << QStringLiteral("file:///home/u/TV%231/Media");
    }
    void storedRootFolderIsStable() {
        QFETCH(QString, stored);
        QFETCH(QString, folder);
        QFETCH(QString, saved);
        QString text = stored;
        // The first round reads the stored text and the second reads what the first wrote. Both
        // must give the same folder and the same saved text, so repeated saves cannot drift.
        for (int round = 0; round < 2; ++round) {
            const auto settings = AppSettings::fromJson(QJsonObject{{QStringLiteral("rootFolder"), text}});
            QVERIFY(settings && settings->rootFolder);
            QCOMPARE(settings->rootFolder->toLocalFile(), folder);
            text = settings->toJson().value(QStringLiteral("rootFolder")).toString();
            QCOMPARE(text, saved);
        }
    }

    // Minutes become seconds within a lower bound of one minute and an upper bound of 366 days,
    // which is 31,622,400 seconds.
    void checkIntervalIsBounded_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("15") << qint64(15) << qint64(900);
        // Zero would mean checking without a pause, so it is raised to one minute, as negative
        // values are.
        QTest::newRow("0 counts as 1") << qint64(0) << qint64(60);
        QTest::newRow("negative") << qint64(-5) << qint64(60);
        // Multiplying this number by 60 would overflow a qint64, so the limit has to take effect
        // before the conversion.
        QTest::newRow("huge") << std::numeric_limits<qint64>::max() << qint64(366LL * 24 * 60 * 60);
    }
    void checkIntervalIsBounded() {
        QFETCH(qint64, minutes);
        QFETCH(qint64, seconds);
        AppSettings s;
        s.checkIntervalMinutes = minutes;
        QCOMPARE(s.checkIntervalSeconds(), seconds);
    }

    void savedRootFolder() {
        TestFolders folders;
        const QString file = folders.state() + QStringLiteral("/settings.json");
        // No settings file exists yet; that counts as having no saved folder.
        QVERIFY(!AppSettings::savedRootFolder(folders.state()));
        // Replaces the whole file each time. The QFile closes when the lambda ends, so the bytes
        // have reached the file before savedRootFolder reads it.
        auto put = [&](const QByteArray& bytes) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        put(R"({"theme":"dark"})");
        QVERIFY(!AppSettings::savedRootFolder(folders.state()));
        put("{\"rootFolder\":\"file:///srv/media\"}");
        QCOMPARE(AppSettings::savedRootFolder(folders.state()), QUrl(QStringLiteral("file:///srv/media")));
        // The folder itself is fine here, but the unknown theme makes the settings unreadable, and
        // then no folder is returned either.
        put("{\"rootFolder\":\"file:///srv/media\",\"theme\":\"blue\"}");
        QVERIFY(!AppSettings::savedRootFolder(folders.state()));
        put("{not json");
        QVERIFY(!AppSettings::savedRootFolder(folders.state()));
    }

    // Without a folder it reads the user's own settings: <data folder>/Glimmerfen/settings.json.
    void savedRootFolderOfTheUser() {
        TestFolders folders;
        const QByteArray before = qgetenv("XDG_DATA_HOME");
        // Needed besides the value, because qgetenv gives an empty array both for an unset
        // variable and for one set to nothing.
        const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        // Points the data folder at the temporary one, so the test neither finds nor touches the
        // real settings of whoever runs it.
        qputenv("XDG_DATA_HOME", folders.base().toLocal8Bit());
        // A guard rather than lines at the end: a failing QVERIFY returns early, and the changed
        // variable would otherwise leak into the tests that run later in this process.
        const auto restore = qScopeGuard([&] {
            if (had)
                qputenv("XDG_DATA_HOME", before);
            else
                qunsetenv("XDG_DATA_HOME");
        });
        QVERIFY(!AppSettings::savedRootFolder());
        QVERIFY(QDir().mkpath(folders.path(QStringLiteral("Glimmerfen"))));
        QFile f(folders.path(QStringLiteral("Glimmerfen/settings.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"rootFolder\":\"file:///srv/media\"}");
        // Closing flushes the buffered bytes; without it the read below could find an empty file
        // while f is still open.
        f.close();
        QCOMPARE(AppSettings::savedRootFolder(), QUrl(QStringLiteral("file:///srv/media")));
    }

    // Only showID is required. The other fields take defaults and are written out again, which
    // makes five keys with no claim among them.
    void activeDownloadDefaults() {
        const auto d = ActiveDownload::fromJson(parse(R"({"showID":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"));
        QVERIFY(d);
        QVERIFY(d->kind == ActiveDownload::Kind::episode);
        QVERIFY(d->episodeCode.isEmpty() && !d->userPicked && d->source.isEmpty());
        QCOMPARE(d->toJson().size(), 5);
        // Refused for the missing showID, whatever its kind; the next line has a showID but an
        // unknown kind.
        QVERIFY(!ActiveDownload::fromJson(parse(R"({"kind":"movie"})")));
        QVERIFY(!ActiveDownload::fromJson(parse(R"({"showID":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"film"})")));
    }

    // The library name a filing noted: kept across a save and a load; a record of an earlier
    // version has none, and a claim that cannot be read counts as none without losing the download.
    void activeDownloadClaim_data() {
        QTest::addColumn<QString>("claim"); // the "claim" value as JSON; empty: no key
        QTest::addColumn<bool>("kept");
        QTest::newRow("none, as in earlier versions") << QString() << false;
        QTest::newRow("noted") << R"({"path":"/m/Series/S/Season_01/S.S01E01.mkv","size":70000,"fingerprint":"ab12"})"
                               << true;
        QTest::newRow("without its size") << R"({"path":"/m/S.mkv","fingerprint":"ab12"})" << false;
        QTest::newRow("not an object") << R"("/m/S.mkv")" << false;
    }
    // A claim that cannot be read is dropped on its own: the download still loads, and the next
    // save leaves out the key.
    void activeDownloadClaim() {
        QFETCH(QString, claim);
        QFETCH(bool, kept);
        // The claim is spliced in as raw JSON, so a row can supply an object, a plain text or,
        // when empty, no key at all.
        const QString text = claim.isEmpty()
                                 ? QStringLiteral(R"({"showID":"0F8FAD5B-D9CB-469F-A165-70867728950E"})")
                                 : QStringLiteral(R"({"showID":"0F8FAD5B-D9CB-469F-A165-70867728950E","claim":%1})").arg(claim);
        const auto d = ActiveDownload::fromJson(parse(text.toUtf8().constData()));
        QVERIFY(d);
        QCOMPARE(d->claim.has_value(), kept);
        QCOMPARE(d->toJson().contains(QStringLiteral("claim")), kept);
        if (kept) {
            QCOMPARE(*d->claim, (FilingClaim{QStringLiteral("/m/Series/S/Season_01/S.S01E01.mkv"), 70000,
                                             QStringLiteral("ab12")}));
            // A second trip through JSON compares the complete download, not just its claim.
            QCOMPARE(ActiveDownload::fromJson(d->toJson()), d);
        }
    }

    // The key being dropped also names the row, so a failure tells which one was not required.
    void historyRecordRequiredKeys_data() {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<bool>("ok");
        for (const char* key : {"id", "showID", "showName", "episode", "title", "addedAt", "state", "progress", "rateBytes"})
            QTest::newRow(key) << QString::fromLatin1(key) << false;
        QTest::newRow("year is optional") << "year" << true;
    }
    void historyRecordRequiredKeys() {
        QFETCH(QString, drop);
        QFETCH(bool, ok);
        QJsonObject o = minimalHistory();
        // Added so that the "year" row really removes something; the base object does not have
        // that key.
        o[QStringLiteral("year")] = QStringLiteral("2024");
        o.remove(drop);
        QCOMPARE(DownloadRecord::fromJson(o).has_value(), ok);
    }

    // Starts from a record with required keys only, then fills in the optional ones, so both the
    // shortest and a fuller form are counted and read back.
    void historyRecordDefaultsAndRoundTrip() {
        const auto r = DownloadRecord::fromJson(minimalHistory());
        QVERIFY(r);
        QCOMPARE(r->peers, 0);
        QCOMPARE(r->seedsSeen, 0);
        QCOMPARE(r->snoozeCount, 0);
        QVERIFY(!r->staleAbandoned && !r->isSeeding);
        QCOMPARE(r->seedRatio, 0.0);
        // The 15 are the nine required keys plus the six fields checked just above, which are
        // written even at their defaults.
        QCOMPARE(r->toJson().size(), 15); // 21 keys less the six absent optionals
        DownloadRecord full = *r;
        full.year = QStringLiteral("2024");
        full.detail = QStringLiteral("Filed in Series/Show/Season_01");
        full.trackerHint = QStringLiteral("Found seeds");
        full.stuckSince = utc(2026, 1, 1);
        full.staleSnoozedUntil = utc(2026, 1, 8);
        full.staleNotifiedAt = utc(2026, 1, 2);
        full.state = DownloadRecord::State::error;
        // The six optionals set above bring the count from 15 to 21. The torrent name is not set
        // here and so adds no key.
        QCOMPARE(full.toJson().size(), 21);
        QVERIFY(*DownloadRecord::fromJson(full.toJson()) == full);
        QJsonObject bad = minimalHistory();
        // An unknown state rejects the record instead of being mapped to some known state.
        bad[QStringLiteral("state")] = QStringLiteral("paused");
        QVERIFY(!DownloadRecord::fromJson(bad));
    }

    // The torrent's own name: kept when the daemon gave it, and absent from records of earlier
    // versions, which read as before and are written back without the key.
    void historyRecordTorrentName_data() {
        // Undefined and null are kept apart on purpose: the first leaves the key out, the second
        // stores a JSON null, and both must read as no name.
        QTest::addColumn<QJsonValue>("stored"); // undefined: no key
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("name");      // null: none
        const QString file = QStringLiteral("Show.S02E06.1080p.WEB.H264-GRP[EZTVx.to].mkv");
        const QString folder = QStringLiteral("[Group] Show S2 [1080p]");
        QTest::newRow("an earlier version's record") << QJsonValue(QJsonValue::Undefined) << true << QString();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true << QString();
        QTest::newRow("a file's name") << QJsonValue(file) << true << file;
        QTest::newRow("a folder's name") << QJsonValue(folder) << true << folder;
        // Being optional does not excuse a wrong type: a number here makes the whole record
        // unreadable.
        QTest::newRow("not a text") << QJsonValue(12) << false << QString();
    }
    void historyRecordTorrentName() {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, readable);
        QFETCH(QString, name);
        QJsonObject o = minimalHistory();
        if (!stored.isUndefined())
            o[QStringLiteral("torrentName")] = stored;
        const auto r = DownloadRecord::fromJson(o);
        QCOMPARE(r.has_value(), readable);
        // Rows that must be unreadable end here, as there is no record to look into.
        if (!r)
            return;
        // A null QString in the row stands for no name, which an empty but non-null text would
        // not.
        QCOMPARE(r->torrentName, name.isNull() ? std::nullopt : std::optional<QString>(name));
        const QJsonObject written = r->toJson();
        QCOMPARE(written.contains(QStringLiteral("torrentName")), !name.isNull());
        // The directly written text has to agree with the object form for this key too, whether it
        // is present or left out.
        QCOMPARE(QJsonDocument::fromJson(r->toJsonText()).object(), written);
        QVERIFY(*DownloadRecord::fromJson(written) == *r);
        // Without a name, the record is written as an earlier version wrote it.
        if (name.isNull())
            QCOMPARE(written, DownloadRecord::fromJson(minimalHistory())->toJson());
    }

    // The history is written as text directly; it must read back as the same record.
    void historyRecordTextMatchesItsObject_data() {
        // The text goes into several fields, so the escaping is tried in more than one place;
        // number and whole do the same for fractions and integers.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<bool>("optionals");
        QTest::newRow("plain") << "Show.S01E02.1080p" << 0.5 << qint64(1200) << true;
        QTest::newRow("quotes and backslashes") << "A \"quoted\" \\ name" << 1.0 / 3.0 << qint64(0) << false;
        // JSON forbids raw control characters inside a string, so the tab, the line break and the
        // bytes 1 and 31 must all be escaped.
        QTest::newRow("control characters") << "tab\there\nline\x01\x1f end" << 0.1 << qint64(-7) << true;
        // Up to 2 to the power of 53, a double holds each integer exactly; the row further down
        // tries the same bound below zero.
        QTest::newRow("beyond ASCII") << QStringLiteral("Amélie · 東京 — \U0001F3AC") << 1e-9 << qint64(1LL << 53) << true;
        QTest::newRow("empty") << "" << 0.0 << -qint64(1LL << 53) << false;
        // The text holds a real backslash followed by u0041. If the backslash were not escaped,
        // the parser would read the sequence as the letter A.
        QTest::newRow("slash and unicode escape look-alike") << "a/b\\u0041" << 123456.789 << qint64(123456789012LL) << true;
        // Half of a surrogate pair on its own, as a mangled release name can carry it.
        QTest::newRow("lone high surrogate") << QString::fromUtf16(u"T\xd800Z") << 0.5 << qint64(1) << true;
        // A lone surrogate has no valid UTF-8 form, so copying the text out as plain UTF-8 would
        // lose it. It must still read back as the same code unit.
        QTest::newRow("lone low surrogate at the end") << QString::fromUtf16(u"T\xdc00") << 0.5 << qint64(1) << false;
        // Both halves are present but in the wrong order, so they must not be joined into one
        // character.
        QTest::newRow("pair reversed") << QString::fromUtf16(u"\xdc00\xd800") << 0.5 << qint64(1) << true;
    }
    void historyRecordTextMatchesItsObject() {
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(qint64, whole);
        QFETCH(bool, optionals);
        DownloadRecord r = *DownloadRecord::fromJson(minimalHistory());
        r.showName = text;
        r.title = text + QStringLiteral(".mkv");
        r.progress = number;
        // Gives a second fraction that often needs all its digits: 0.1 times 3 is
        // 0.30000000000000004 as a double, and writing 0.3 would not read back equal.
        r.seedRatio = number * 3;
        r.rateBytes = whole;
        // The 123 milliseconds matter: a writer that kept whole seconds only would fail the
        // comparison below.
        r.addedAt = QDateTime::fromMSecsSinceEpoch(1733000000123LL, Qt::UTC);
        if (optionals) {
            r.year = text;
            r.detail = text;
            r.trackerHint = QStringLiteral("Found seeds");
            r.stuckSince = r.addedAt.addMSecs(1500);
            r.isSeeding = true;
            r.torrentName = text + QStringLiteral(".mkv");
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.toJsonText(), &error);
        // Checked first, since a document that failed to parse would give an empty object and a
        // less telling mismatch.
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The object form serves as the reference, so a field added to toJson but not to
        // toJsonText fails here if it is written for these records.
        QCOMPARE(doc.object(), r.toJson());
        QVERIFY(*DownloadRecord::fromJson(doc.object()) == r);
        // The object form, written as the other files are, reads back the same too.
        const QJsonDocument viaObject = QJsonDocument::fromJson(QJsonDocument(r.toJson()).toJson(QJsonDocument::Compact));
        QVERIFY(*DownloadRecord::fromJson(viaObject.object()) == r);
    }

    void needsAttention_data() {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("stuckFor"); // seconds before now; -1: not stuck
        QTest::addColumn<qint64>("snoozedFor"); // seconds after now the snooze ends; min: none
        QTest::addColumn<bool>("abandoned");
        // The number is cast to the State enumeration in the test, so the rows named "sorted" and
        // "error" depend on the order in which its values are declared.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("attention");
        const qint64 week = 7 * 86400;
        // Zero is a meaningful snooze end, namely right now, so the mark for no snooze has to be a
        // number that no row uses as an offset.
        const qint64 none = std::numeric_limits<qint64>::min();
        // Reaching the limit is enough: 7 days are 604800 seconds, and a download stuck for
        // exactly that long needs attention, while 604799 seconds in the next row do not.
        QTest::newRow("exactly 7 days") << qint64(7) << week << none << false << 0 << true;
        QTest::newRow("one second short") << qint64(7) << week - 1 << none << false << 0 << false;
        QTest::newRow("days 0 turns it off") << qint64(0) << week * 10 << none << false << 0 << false;
        QTest::newRow("not stuck") << qint64(7) << qint64(-1) << none << false << 0 << false;
        // A snooze is over at the very moment it ends; one second still to go, as in the next row,
        // keeps the download quiet.
        QTest::newRow("snooze ends now") << qint64(7) << week << qint64(0) << false << 0 << true;
        QTest::newRow("snoozed") << qint64(7) << week << qint64(1) << false << 0 << false;
        QTest::newRow("abandoned") << qint64(7) << week << none << true << 0 << false;
        QTest::newRow("sorted") << qint64(7) << week * 4 << none << false << 1 << false;
        QTest::newRow("error") << qint64(7) << week * 4 << none << false << 2 << false;
        // Turning this many days into seconds would overflow, and a wrapped, negative limit would
        // make the download look overdue. The expected answer is that the limit is never reached.
        QTest::newRow("huge day count") << std::numeric_limits<qint64>::max() << week << none << false << 0 << false;
    }
    void needsAttention() {
        QFETCH(qint64, days);
        QFETCH(qint64, stuckFor);
        QFETCH(qint64, snoozedFor);
        QFETCH(bool, abandoned);
        QFETCH(int, state);
        QFETCH(bool, attention);
        // Passed in rather than read from the clock, so the rows at the exact limit cannot tip
        // over while the test runs.
        const QDateTime now = utc(2026, 6, 1, 12);
        DownloadRecord r = *DownloadRecord::fromJson(minimalHistory());
        if (stuckFor >= 0)
            r.stuckSince = now.addSecs(-stuckFor);
        if (snoozedFor != std::numeric_limits<qint64>::min())
            r.staleSnoozedUntil = now.addSecs(snoozedFor);
        r.staleAbandoned = abandoned;
        r.state = DownloadRecord::State(state);
        QCOMPARE(r.needsAttention(days, now), attention);
    }

    // A null text means that no stall text is expected at all, which differs from an empty one.
    void stallTexts_data() {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<qint64>("seeds");
        QTest::addColumn<QString>("text"); // empty: none
        QTest::newRow("no hint") << QString() << qint64(0) << QString();
        // Only the stored labels are recognised; any other hint, like this one, gives no text
        // rather than being shown raw.
        QTest::newRow("reason name, not label") << "noSeeds" << qint64(0) << QString();
        // Stored as the plain labels; shown with the em dash the rest of the program uses.
        QTest::newRow("no seeds") << "No seeds - likely abandoned" << qint64(0) << "No seeds \u2014 likely abandoned";
        QTest::newRow("no tracker") << "No tracker connection" << qint64(0) << "No tracker connection";
        QTest::newRow("queued") << "Queued - waiting its turn" << qint64(0) << "Queued \u2014 waiting its turn";
        // With no seed counted the label stands as it is. From one seed on, the count goes into
        // the sentence, with the singular for exactly one.
        QTest::newRow("found 0") << "Found seeds" << qint64(0) << "Found seeds";
        QTest::newRow("found 1") << "Found seeds" << qint64(1) << "Found 1 seed. Waiting for handshake";
        QTest::newRow("found 3") << "Found seeds" << qint64(3) << "Found 3 seeds. Waiting for handshake";
    }
    void stallTexts() {
        QFETCH(QString, hint);
        QFETCH(qint64, seeds);
        QFETCH(QString, text);
        DownloadRecord r = *DownloadRecord::fromJson(minimalHistory());
        // A null hint leaves trackerHint unset, so the first row covers a record that has no hint,
        // not one with an empty hint.
        if (!hint.isNull())
            r.trackerHint = hint;
        r.seedsSeen = seeds;
        const auto got = r.stallText();
        QCOMPARE(got.has_value(), !text.isNull());
        if (got)
            QCOMPARE(*got, text);
    }
};

GF_TEST(StoreRecordsTest)

} // namespace tst_store_records

#include "tst_store_records.moc"
