/*
 * Checks how JsonRecordReader and JsonRecordWriter carry typed fields to and from a JSON object.
 * The main table takes one JSON value through readAs twice, as an optional and as a required
 * field, and compares a short text telling whether it was read, absent or refused. Values that
 * were read are written back at once, so a row covers both directions. The remaining tests look at
 * the reader's error state and at which keys the writer leaves out.
 */
#include "model/json_record.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace tst_json_record {

namespace {

// Takes the value as JSON text rather than as a QJsonValue, so a row can hold spellings such as
// 12.0 or 1e19 and go through the parser. Text that does not parse stops at the assertion; in a
// build without assertions it would give an empty object, which looks like a missing key.
QJsonObject objectWith(const QString& valueJson) {
    const QJsonDocument doc = QJsonDocument::fromJson("{\"k\":" + valueJson.toUtf8() + "}");
    Q_ASSERT(doc.isObject());
    return doc.object();
}

// Reads key "k" as the named kind, optional or required; gives "ok:<value written back>", "absent" or "fail".
QString readAs(const QString& kind, const QJsonObject& object, bool required) {
    JsonRecordReader in(object);
    JsonRecordWriter out;
    // The argument serves to pick the type: decltype(value) makes the optional and selects the
    // matching read, require and write.
    auto run = [&](auto value) {
        std::optional<decltype(value)> field;
        if (required) {
            // A required field is read into a plain value and an optional one into std::optional,
            // so both forms of the reader's interface are used.
            in.require(u"k", value);
            field = value;
        } else {
            in.read(u"k", field);
        }
        // Must come before the look at field: after a failed require, field still holds the
        // untouched starting value and would pass for a good read.
        if (!in.ok())
            return QStringLiteral("fail");
        if (!field)
            return QStringLiteral("absent");
        out.write(u"k", *field);
        const QJsonValue written = out.object().value(u"k");
        // QJsonDocument takes only an object or an array at the top, so the value is wrapped in an
        // array and the brackets are cut off again: "[-7]" becomes "-7".
        return QStringLiteral("ok:") +
               QString::fromUtf8(QJsonDocument(QJsonArray{written}).toJson(QJsonDocument::Compact))
                   .mid(1)
                   .chopped(1);
    };
    if (kind == u"text")
        return run(QString());
    if (kind == u"flag")
        return run(false);
    if (kind == u"int")
        return run(0);
    if (kind == u"int64")
        return run(qint64(0));
    if (kind == u"number")
        return run(0.0);
    if (kind == u"date")
        return run(QDateTime());
    if (kind == u"id")
        return run(QUuid());
    if (kind == u"url")
        return run(QUrl());
    if (kind == u"texts")
        return run(QStringList());
    // No row expects this text, so a misspelt kind fails the comparison instead of passing
    // unnoticed.
    return QStringLiteral("unknown kind");
}

} // namespace

class JsonRecordTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value"); // JSON text; empty: key missing
        QTest::addColumn<QString>("optional");
        QTest::addColumn<QString>("required");
        QTest::newRow("text") << "text"
                              << R"("a")"
                              << R"(ok:"a")"
                              << R"(ok:"a")";
        QTest::newRow("text missing") << "text"
                                      << ""
                                      << "absent"
                                      << "fail";
        // A null counts the same as a missing key: absent for an optional field, an error for a
        // required one.
        QTest::newRow("text null") << "text"
                                   << "null"
                                   << "absent"
                                   << "fail";
        QTest::newRow("text from number") << "text"
                                          << "1"
                                          << "fail"
                                          << "fail";
        QTest::newRow("flag") << "flag"
                              << "true"
                              << "ok:true"
                              << "ok:true";
        // Kinds are not converted into each other; 1 is not taken as true, nor the text "false" as
        // a flag.
        QTest::newRow("flag from 1") << "flag"
                                     << "1"
                                     << "fail"
                                     << "fail";
        QTest::newRow("flag from text") << "flag"
                                        << R"("false")"
                                        << "fail"
                                        << "fail";
        QTest::newRow("int") << "int"
                             << "-7"
                             << "ok:-7"
                             << "ok:-7";
        // JSON has a single number type, so 12.0 is a whole number and fits; 12.5 in the next row
        // would lose its fraction and is refused.
        QTest::newRow("int from 12.0") << "int"
                                       << "12.0"
                                       << "ok:12"
                                       << "ok:12";
        QTest::newRow("int from 12.5") << "int"
                                       << "12.5"
                                       << "fail"
                                       << "fail";
        QTest::newRow("int from text") << "int"
                                       << R"("12")"
                                       << "fail"
                                       << "fail";
        // One more than the largest 32-bit int, 2147483647. It must fail rather than wrap to a
        // negative number; the row below shows the same value fitting int64.
        QTest::newRow("int past 32 bits") << "int"
                                          << "2147483648"
                                          << "fail"
                                          << "fail";
        QTest::newRow("int64 past 32 bits") << "int64"
                                            << "2147483648"
                                            << "ok:2147483648"
                                            << "ok:2147483648";
        // The largest qint64 is about 9.22e18, so 1e19 is out of range.
        QTest::newRow("int64 past 64 bits") << "int64"
                                            << "1e19"
                                            << "fail"
                                            << "fail";
        QTest::newRow("number") << "number"
                                << "0.25"
                                << "ok:0.25"
                                << "ok:0.25";
        QTest::newRow("number from text") << "number"
                                          << R"("0.25")"
                                          << "fail"
                                          << "fail";
        // A date is stored as a number of seconds. The .25 shows that fractions survive the way
        // through QDateTime, which keeps milliseconds.
        QTest::newRow("date") << "date"
                              << "794050205.25"
                              << "ok:794050205.25"
                              << "ok:794050205.25";
        QTest::newRow("date from text") << "date"
                                        << R"("2026-03-01")"
                                        << "fail"
                                        << "fail";
        // Reading takes lower-case digits, while writing gives upper case without braces, so the
        // text changes although the id is the same.
        QTest::newRow("id") << "id"
                            << R"("0f8fad5b-d9cb-469f-a165-70867728950e")"
                            << R"(ok:"0F8FAD5B-D9CB-469F-A165-70867728950E")"
                            << R"(ok:"0F8FAD5B-D9CB-469F-A165-70867728950E")";
        // QUuid itself parses the form with braces, so the reader has to refuse it by a check of
        // its own.
        QTest::newRow("id with braces") << "id"
                                        << R"("{0f8fad5b-d9cb-469f-a165-70867728950e}")"
                                        << "fail"
                                        << "fail";
        QTest::newRow("url") << "url"
                             << R"("file:///srv/media/Glimmerfen")"
                             << R"(ok:"file:///srv/media/Glimmerfen")"
                             << R"(ok:"file:///srv/media/Glimmerfen")";
        // An empty text is an error even for an optional field; it does not count as absent.
        QTest::newRow("url empty") << "url"
                                   << R"("")"
                                   << "fail"
                                   << "fail";
        QTest::newRow("url from number") << "url"
                                         << "3"
                                         << "fail"
                                         << "fail";
        QTest::newRow("texts") << "texts"
                               << R"(["a","b"])"
                               << R"(ok:["a","b"])"
                               << R"(ok:["a","b"])";
        // One item of the wrong kind fails the whole list, and nothing is skipped or turned into
        // an empty text.
        QTest::newRow("texts with null") << "texts"
                                         << R"(["a",null])"
                                         << "fail"
                                         << "fail";
        QTest::newRow("texts from object") << "texts"
                                           << R"({"a":1})"
                                           << "fail"
                                           << "fail";
    }
    void kinds() {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, optional);
        QFETCH(QString, required);
        const QJsonObject object = value.isEmpty() ? QJsonObject() : objectWith(value);
        // readAs makes a new reader for each call, so an error from the optional read cannot leak
        // into the required one.
        QCOMPARE(readAs(kind, object, false), optional);
        QCOMPARE(readAs(kind, object, true), required);
    }

    // Two reads go wrong in a row: "k" holds a text, and "missing" is not there. The error must
    // still speak of "k", and both variables keep the values they had, so callers can rely on
    // their defaults.
    void firstErrorKept() {
        JsonRecordReader in(objectWith(R"("x")"));
        bool flag = true;
        int number = 4;
        in.read(u"k", flag);
        in.require(u"missing", number);
        QVERIFY(!in.ok());
        QCOMPARE(in.error(), QStringLiteral("\"k\" is not a boolean"));
        QVERIFY(flag);
        QCOMPARE(number, 4);
        QString error;
        // Once an error is held, finish gives false and passes on that same first error.
        QVERIFY(!in.finish(1, &error));
        QCOMPARE(error, in.error());
    }

    // The reader already fails on construction when its value is null, a number or an array,
    // before a field is asked for.
    void notAnObject() {
        for (const QJsonValue& value : {QJsonValue(), QJsonValue(3), QJsonValue(QJsonArray())}) {
            JsonRecordReader in(value);
            QVERIFY(!in.ok());
        }
    }

    void absentOptionalWritesNoKey() {
        JsonRecordWriter out;
        out.write(u"a", std::optional<QString>());
        out.write(u"b", std::optional<QDateTime>());
        // This optional does hold a value, a null QString, so its key is written; only an optional
        // without a value is left out.
        out.write(u"c", std::optional<QString>(QString()));
        QCOMPARE(out.object().keys(), QStringList{"c"});
    }
};

GF_TEST(JsonRecordTest)

} // namespace tst_json_record

#include "tst_json_record.moc"
