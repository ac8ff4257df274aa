#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// Lenient decoding of a stored record. Each read leaves the destination as it was (the record's default)
// when the key is missing or null; a key present with a value of the wrong kind marks the whole record
// as failed and keeps the first error text. A record decoder reads every field, then checks ok().
//
//     JsonRecordReader in(value);
//     Thing t;                       // member initialisers hold the defaults
//     in.require(u"name", t.name);
//     in.read(u"isEnabled", t.isEnabled);
//     return in.finish(std::move(t), error);
class JsonRecordReader {
public:
    // A value that is not an object fails at once.
    explicit JsonRecordReader(const QJsonValue& value);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const QJsonObject& object() const { return m_object; }

    // Present and not null.
    bool has(QStringView key) const;
    // Marks the record as failed (first error wins): "<key>" <why>. For checks a record makes on its own.
    void fail(QStringView key, const QString& why);

    // The decoded record, or none with the error text put into `error` when one is given.
    template <class R> std::optional<R> finish(R record, QString* error) const {
        if (ok())
            return record;
        if (error)
            *error = m_error;
        return std::nullopt;
    }

    // A field of one of the kinds below; a missing or null key leaves it as it was.
    //   QString: a JSON string. bool: JSON booleans only (1 and "true" are wrong kinds).
    //   int, qint64: whole numbers; 12.0 counts, 12.5, "12" and values outside the type's range
    //   are wrong kinds. double: any JSON number. QDateTime: seconds since 2001-01-01 00:00:00 UTC.
    //   QUuid: the 8-4-4-4-12 text, either case, without braces. QUrl: a non-empty text that
    //   makes a valid URL. QStringList: an array of strings.
    template <class T> void read(QStringView key, T& out) {
        if (has(key))
            readPresent(key, out);
    }

    // Optional fields: set when present, reset when missing or null.
    template <class T> void read(QStringView key, std::optional<T>& out) {
        if (!has(key)) {
            out.reset();
            return;
        }
        T value{};
        if (readPresent(key, value))
            out = std::move(value);
    }

    // As read(), but a missing or null key fails the record.
    template <class T> void require(QStringView key, T& out) {
        if (!has(key)) {
            fail(key, QStringLiteral("is required"));
            return;
        }
        read(key, out);
    }

    // Enumerations stored as text; `parse` maps a text to std::optional<E> (none fails the record).
    template <class E, class Parse> void readEnum(QStringView key, E& out, Parse parse) {
        if (!has(key))
            return;
        QString text;
        if (!readPresent(key, text))
            return;
        if (const auto value = parse(text))
            out = *value;
        else
            fail(key, QStringLiteral("has an unknown value \"%1\"").arg(text));
    }

    // Nested records with `static std::optional<R> R::fromJson(const QJsonValue&, QString* error)`;
    // a nested failure fails this record.
    template <class R> void readRecord(QStringView key, R& out) {
        if (!has(key))
            return;
        QString why;
        if (auto value = R::fromJson(m_object.value(key), &why))
            out = std::move(*value);
        else
            fail(key, QStringLiteral("is not valid (%1)").arg(why));
    }
    template <class R> void readRecord(QStringView key, std::optional<R>& out) {
        out.reset();
        if (!has(key))
            return;
        R value;
        readRecord(key, value);
        if (ok())
            out = std::move(value);
    }

private:
    bool readPresent(QStringView key, QString& out);
    bool readPresent(QStringView key, bool& out);
    bool readPresent(QStringView key, int& out);
    bool readPresent(QStringView key, qint64& out);
    bool readPresent(QStringView key, double& out);
    bool readPresent(QStringView key, QDateTime& out);
    bool readPresent(QStringView key, QUuid& out);
    bool readPresent(QStringView key, QUrl& out);
    bool readPresent(QStringView key, QStringList& out);

    QJsonObject m_object;
    QString m_error;
};

// Writes a record in the stored form: ids upper case without braces, dates as 2001-epoch seconds,
// URLs as their encoded text; an absent optional writes no key. In text form it writes compact JSON
// text straight away, for files that are rewritten often and must be encoded fast.
class JsonRecordWriter {
public:
    enum class Form { object, text };
    explicit JsonRecordWriter(Form form = Form::object) : m_form(form) {
        if (form == Form::text)
            m_text.reserve(512);
    }

    void write(QStringView key, const QString& value);
    void write(QStringView key, bool value);
    void write(QStringView key, int value);
    void write(QStringView key, qint64 value);
    void write(QStringView key, double value);
    void write(QStringView key, const QDateTime& value);
    void write(QStringView key, const QUuid& value);
    void write(QStringView key, const QUrl& value);
    void write(QStringView key, const QStringList& value);
    void write(QStringView key, const QJsonObject& value);
    // A string literal would otherwise pick the bool overload.
    void write(QStringView key, const char* value) = delete;

    template <class T> void write(QStringView key, const std::optional<T>& value) {
        if (value)
            write(key, *value);
    }

    const QJsonObject& object() const { return m_object; }
    // The JSON text of the object (text form only); the writer is done after it.
    QByteArray takeText() {
        m_text += '}';
        return std::move(m_text);
    }

private:
    void key(QStringView key);
    void insert(QStringView key, const QJsonValue& value);

    Form m_form;
    QJsonObject m_object;
    QByteArray m_text = "{";
};

