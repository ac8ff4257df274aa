#include "model/json_record.h"

#include "model/json_values.h"

#include <QJsonArray>

#include <limits>

JsonRecordReader::JsonRecordReader(const QJsonValue& value) {
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = QStringLiteral("the record is not a JSON object");
}

bool JsonRecordReader::has(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

void JsonRecordReader::fail(QStringView key, const QString& why) {
    if (m_error.isEmpty())
        m_error = QStringLiteral("\"%1\" %2").arg(key, why);
}

void JsonRecordReader::read(QStringView key, QString& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, bool& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, int& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, qint64& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, double& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, QDateTime& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, QUuid& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, QUrl& out) {
    if (has(key))
        readPresent(key, out);
}
void JsonRecordReader::read(QStringView key, QStringList& out) {
    if (has(key))
        readPresent(key, out);
}

bool JsonRecordReader::readPresent(QStringView key, QString& out) {
    const QJsonValue value = m_object.value(key);
    if (!value.isString()) {
        fail(key, QStringLiteral("is not text"));
        return false;
    }
    out = value.toString();
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, bool& out) {
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) {
        fail(key, QStringLiteral("is not a boolean"));
        return false;
    }
    out = value.toBool();
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, int& out) {
    const auto number = JsonValues::wholeNumber(m_object.value(key));
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) {
        fail(key, QStringLiteral("is not a whole number in range"));
        return false;
    }
    out = int(*number);
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, qint64& out) {
    const auto number = JsonValues::wholeNumber(m_object.value(key));
    if (!number) {
        fail(key, QStringLiteral("is not a whole number in range"));
        return false;
    }
    out = *number;
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, double& out) {
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble()) {
        fail(key, QStringLiteral("is not a number"));
        return false;
    }
    out = value.toDouble();
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, QDateTime& out) {
    const auto date = JsonValues::referenceDate(m_object.value(key));
    if (!date) {
        fail(key, QStringLiteral("is not a date"));
        return false;
    }
    out = *date;
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, QUuid& out) {
    QString text;
    if (!readPresent(key, text))
        return false;
    const auto id = JsonValues::parseUuid(text);
    if (!id) {
        fail(key, QStringLiteral("is not an id"));
        return false;
    }
    out = *id;
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, QUrl& out) {
    QString text;
    if (!readPresent(key, text))
        return false;
    // Tolerant: a stored link with a stray blank must not cost the user the whole list.
    const QUrl url(text, QUrl::TolerantMode);
    if (text.isEmpty() || !url.isValid()) {
        fail(key, QStringLiteral("is not a URL"));
        return false;
    }
    out = url;
    return true;
}

bool JsonRecordReader::readPresent(QStringView key, QStringList& out) {
    const QJsonValue value = m_object.value(key);
    if (!value.isArray()) {
        fail(key, QStringLiteral("is not a list of texts"));
        return false;
    }
    const QJsonArray array = value.toArray();
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString()) {
            fail(key, QStringLiteral("is not a list of texts"));
            return false;
        }
        texts.append(item.toString());
    }
    out = std::move(texts);
    return true;
}

void JsonRecordWriter::write(QStringView key, const QString& value) {
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, bool value) {
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, int value) {
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, qint64 value) {
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, double value) {
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, const QDateTime& value) {
    m_object.insert(key, JsonValues::toReferenceSeconds(value));
}
void JsonRecordWriter::write(QStringView key, const QUuid& value) {
    m_object.insert(key, JsonValues::uuidText(value));
}
void JsonRecordWriter::write(QStringView key, const QUrl& value) {
    m_object.insert(key, value.toString(QUrl::FullyEncoded));
}
void JsonRecordWriter::write(QStringView key, const QStringList& value) {
    m_object.insert(key, QJsonArray::fromStringList(value));
}
void JsonRecordWriter::write(QStringView key, const QJsonObject& value) {
    m_object.insert(key, value);
}
