/*
 * Reads typed fields out of a JSON object and writes them back, either into a QJsonObject or
 * straight into compact UTF-8 text. The reader holds the object and the first error; each
 * readPresent overload checks the kind of one value and assigns its output only when the value is
 * good. The writer picks its form once, and each write overload either handles both forms itself
 * or passes the value to one that does. The helpers in between do the escaping, number formatting
 * and UTF-8 encoding that the text form needs.
 */
#include "model/json_record.h"

#include "model/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

// For anything but an object m_object stays empty and the error is set at once, so later
// complaints about missing keys cannot replace the real cause.
JsonRecordReader::JsonRecordReader(const QJsonValue& value) {
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = QStringLiteral("the record is not a JSON object");
}

// An explicit null counts as absent, the same as a key that is not there.
bool JsonRecordReader::has(QStringView key) const {
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

// Only the first failure is kept, so the message names the earliest bad key in reading order.
// Passing both texts in one arg call keeps a "%1" inside them from being replaced.
void JsonRecordReader::fail(QStringView key, const QString& why) {
    if (m_error.isEmpty())
        m_error = QStringLiteral("\"%1\" %2").arg(key, why);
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

// Read as a 64-bit number first, so that the range can be checked before narrowing; 3,000,000,000
// is refused here but accepted by the qint64 overload.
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

// Whole numbers pass as well: QJsonValue reports every JSON number as a double.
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

// If the value is not text, the inner call has already recorded the error, so this one just
// returns.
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
    // Collected in a local list first, so that a wrong item halfway through leaves the caller's
    // list as it was.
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

namespace {

const char hexDigits[] = "0123456789abcdef";

void appendEscapedByte(QByteArray& out, char c) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
    } else if (u < 0x20) {
        out += "\\u00";
        out += hexDigits[u >> 4];
        out += hexDigits[u & 0xf];
    } else {
        out += c;
    }
}

// Whole numbers as integers, others in the shortest text that reads back the same.
void appendJsonNumber(QByteArray& out, double d) {
    // JSON has no form for infinity or NaN, hence null. Whole values below 2^53 are exact as
    // integers, so 3.0 is written "3", while 0.1 takes the shortest form.
    if (!std::isfinite(d))
        out += "null";
    else if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        out += QByteArray::number(qint64(d));
    else
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

// Appends the text as a JSON string literal.
void appendJsonString(QByteArray& out, QStringView text) {
    // Most texts are plain ASCII without anything to escape: copy those in one go.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u < 0x20 || u == u'"' || u == u'\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        // Each plain character takes exactly one byte, so the final size is known: the text plus
        // two quotes. This holds only because the loop above ruled out escapes and non-ASCII
        // characters.
        const qsizetype start = out.size();
        out.resize(start + text.size() + 2);
        char* p = out.data() + start;
        *p++ = '"';
        for (const QChar c : text)
            *p++ = char(c.unicode());
        *p = '"';
        return;
    }
    out += '"';
    // Encodes UTF-16 to UTF-8 by hand, choosing one to four bytes by the size of the code point.
    // The surrogate tests must come before the last branch, which would otherwise encode each half
    // as three bytes of invalid UTF-8.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            appendEscapedByte(out, char(u));
        } else if (u < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // The extra step of i consumes the low half, so it is not seen again as a lone one.
            // The pair D83D DE00 is U+1F600 and becomes F0 9F 98 80.
            const char32_t code = QChar::surrogateToUcs4(u, text[++i].unicode());
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // A lone half of a pair has no UTF-8 form; the object writer keeps it as an escape, and
            // so must this one, or the text would change on every save.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigits[(u >> shift) & 0xf];
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    out += '"';
}

} // namespace

// Must be called right before each value in text form. At most one byte in m_text means that no
// member has been written yet, so the first key gets no comma before it.
void JsonRecordWriter::key(QStringView name) {
    if (m_text.size() > 1)
        m_text += ',';
    appendJsonString(m_text, name);
    m_text += ':';
}

// Nested lists and records; everything else is written by its own overload.
void JsonRecordWriter::insert(QStringView name, const QJsonValue& value) {
    // The object form takes any value, but the text form below handles arrays and objects only:
    // toObject turns any other kind into an empty object.
    if (m_form == Form::object) {
        m_object.insert(name, value);
        return;
    }
    key(name);
    m_text += value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                              : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The parameter named key hides the method of the same name, so the method is reached through
// this-> here and in the overloads below.
void JsonRecordWriter::write(QStringView key, const QString& value) {
    if (m_form == Form::text) {
        this->key(key);
        appendJsonString(m_text, value);
        return;
    }
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, bool value) {
    if (m_form == Form::text) {
        this->key(key);
        m_text += value ? "true" : "false";
        return;
    }
    m_object.insert(key, value);
}
// The cast selects the 64-bit overload; without it the call would come back to this one without
// end.
void JsonRecordWriter::write(QStringView key, int value) {
    write(key, qint64(value));
}
void JsonRecordWriter::write(QStringView key, qint64 value) {
    if (m_form == Form::text) {
        this->key(key);
        m_text += QByteArray::number(value);
        return;
    }
    m_object.insert(key, value);
}
void JsonRecordWriter::write(QStringView key, double value) {
    if (m_form == Form::text) {
        this->key(key);
        appendJsonNumber(m_text, value);
        return;
    }
    m_object.insert(key, value);
}
// Stored as a number, the counterpart of the referenceDate call in the reader.
void JsonRecordWriter::write(QStringView key, const QDateTime& value) {
    write(key, JsonValues::toReferenceSeconds(value));
}
// An id consists of hex digits and hyphens, so it can be appended between quotes without escaping.
// Its spelling has to stay the same as that of JsonValues::uuidText, or the two forms would
// differ.
void JsonRecordWriter::write(QStringView key, const QUuid& value) {
    if (m_form == Form::text) {
        this->key(key);
        m_text += '"';
        m_text += value.toByteArray(QUuid::WithoutBraces).toUpper();
        m_text += '"';
        return;
    }
    m_object.insert(key, JsonValues::uuidText(value));
}
// Goes through the text overload, so it needs no branch on the form; full encoding turns blanks
// and non-ASCII characters into percent escapes.
void JsonRecordWriter::write(QStringView key, const QUrl& value) {
    write(key, value.toString(QUrl::FullyEncoded));
}
void JsonRecordWriter::write(QStringView key, const QStringList& value) {
    insert(key, QJsonArray::fromStringList(value));
}
void JsonRecordWriter::write(QStringView key, const QJsonObject& value) {
    insert(key, value);
}
