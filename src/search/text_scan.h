#pragma once

#include "model/episode_code.h"
#include "search/release_name.h"

#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

// Small text helpers shared by scoring and title matching, written for the hot path of a
// check: hundreds of release names per series, mostly ASCII.
namespace TextScan {

// The text with every letter lower-cased; ASCII text is done by hand, the rest by Qt.
inline QString lowered(const QString& text) {
    QString lower(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(lower.data());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return text.toLower();
        *out++ = (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
    }
    return lower;
}

// The alphanumerics of the text only; ASCII text is done by hand, the rest by the Unicode rules.
inline QString squashed(const QString& text) {
    QString kept(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(kept.data());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return alphanumericsOnly(text);
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
            *out++ = u;
    }
    kept.truncate(out - reinterpret_cast<const char16_t*>(kept.constData()));
    return kept;
}

inline std::u16string_view u16(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// A plain, case-respecting substring test.
inline bool contains(QStringView text, std::u16string_view part) {
    return u16(text).find(part) != std::u16string_view::npos;
}

// Position of the first occurrence, or -1.
inline qsizetype indexOf(QStringView text, QStringView part) {
    const auto at = u16(text).find(u16(part));
    return at == std::u16string_view::npos ? -1 : qsizetype(at);
}

// The code point that ends just before position i of the text (0 at the start).
inline char32_t codePointBefore(QStringView text, qsizetype i) {
    if (i <= 0)
        return 0;
    const QChar c = text[i - 1];
    if (c.isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 2], c);
    return c.unicode();
}

// The code point that starts at position i of the text (0 at the end).
inline char32_t codePointAt(QStringView text, qsizetype i) {
    if (i >= text.size())
        return 0;
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

// Whether the part occurs with no Unicode letter, mark or number right before or after it. As
// with a Unicode pattern, a text that is not valid UTF-16 (a lone surrogate) holds no word.
inline bool containsWord(QStringView text, std::u16string_view part) {
    const std::u16string_view whole = u16(text);
    for (size_t at = whole.find(part); at != std::u16string_view::npos; at = whole.find(part, at + 1)) {
        const qsizetype i = qsizetype(at);
        if (!isAlphanumeric(codePointBefore(text, i)) && !isAlphanumeric(codePointAt(text, i + qsizetype(part.size()))))
            return text.isValidUtf16();
    }
    return false;
}

// Calls f(piece) for each run of Unicode letters, marks and numbers, in order, until f returns
// false; returns false when it was stopped.
template <typename F> bool forEachWord(QStringView text, F&& f) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        qsizetype length = 1;
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            length = 2;
        }
        if (isAlphanumeric(cp)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            if (!f(text.mid(start, i - start)))
                return false;
            start = -1;
        }
        i += length;
    }
    if (start >= 0)
        return f(text.mid(start));
    return true;
}

// An optional sign followed by ASCII digits, within int; none for anything else.
inline std::optional<int> integerValue(QStringView text) {
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    const auto value = asciiInteger(text);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// A word of four ASCII digits beginning with "19" or "20".
inline bool isYearWord(QStringView word) {
    return word.size() == 4 && asciiInteger(word) && (word.startsWith(u"19") || word.startsWith(u"20"));
}

} // namespace TextScan
