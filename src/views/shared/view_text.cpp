/*
 * Turns model values, release names and paths into the text that views show. The functions keep no
 * state and return new strings. Those that prepare text for wrapping add invisible characters, so
 * their results must not be used as file names or compared. When both path steps are wanted,
 * shorten the home folder first: the added breaks would hide its path from the search, while "~/"
 * is still recognised as the start of a path.
 */
#include "views/shared/view_text.h"

#include "model/byte_count.h"

#include <QStringList>

namespace ViewText {

QString trimSpacesAndTabs(const QString& text) {
    const auto isBlank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    // In text made of blanks alone start has already reached end, so this loop does not run and
    // the result is empty.
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString tmdbFailureText(const TMDBClient::Failure& failure) {
    switch (failure.kind) {
    case TMDBClient::Failure::Kind::noKey:
        return QStringLiteral("Add your TMDB key in Settings to search TMDB");
    case TMDBClient::Failure::Kind::refusedKey:
        return QStringLiteral("TMDB refused the key — check it in Settings");
    case TMDBClient::Failure::Kind::busy:
        return QStringLiteral("TMDB is busy — try again in a moment");
    case TMDBClient::Failure::Kind::unreachable:
        // The reason is appended after the switch, which also covers a kind that has no case of
        // its own.
        break;
    }
    return QStringLiteral("Couldn’t reach TMDB — ") + failure.reason;
}

QString rateText(qint64 bytesPerSecond) {
    return fileSizeText(bytesPerSecond) + QStringLiteral("/s");
}

namespace {

bool isNameSeparator(QChar c) {
    return c == u'.' || c == u'-' || c == u'_';
}

// A dot inside a codec or channel token ("H.264", "DDP5.1", "AAC2.0"): one letter before it, or a
// digit before it and a single digit after it.
bool dotJoinsToken(const QString& name, qsizetype dot) {
    // "H.264" passes by the lone letter before the dot and "DDP5.1" by the single digit after it.
    // "Show.2024" fails because "w" belongs to a longer word, and "E09.1080p" because two digits
    // follow.
    if (dot == 0 || dot + 1 >= name.size() || !name.at(dot + 1).isDigit())
        return false;
    const QChar before = name.at(dot - 1);
    if (before.isLetter())
        return dot == 1 || isNameSeparator(name.at(dot - 2)) || name.at(dot - 2).isSpace();
    if (before.isDigit())
        return dot + 2 >= name.size() || !name.at(dot + 2).isDigit();
    return false;
}

} // namespace

QString breakableName(const QString& name) {
    static const QChar kBreak(0x200B);
    static const QChar kJoin(0x2060);
    QString out;
    out.reserve(name.size() + name.size() / 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        out.append(c);
        // Nothing is added after the last character or where a break or joiner already follows, so
        // running the function on its own result changes nothing.
        if (!isNameSeparator(c) || i + 1 >= name.size() || name.at(i + 1) == kBreak || name.at(i + 1) == kJoin)
            continue;
        // The line breaker would split "H.|264" on its own: a word joiner holds such a token whole.
        out.append(c == u'.' && dotJoinsToken(name, i) ? kJoin : kBreak);
    }
    return out;
}

namespace {

// A lone "/" is kept, so that callers can recognise the root folder and leave the text alone.
QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Where a path may start: at the text's start or after a space.
bool startsPath(const QString& text, qsizetype at) {
    return at == 0 || text.at(at - 1).isSpace();
}

} // namespace

QString homeShortenedPath(const QString& path, const QString& home) {
    const QString h = withoutTrailingSlashes(home);
    // Only a path that starts in the home folder is shortened: "/backup/home/al" is not in it,
    // nor is "/home/alice", and a home of "/" would shorten everything.
    if (h.isEmpty() || h == u"/" || !path.startsWith(h))
        return path;
    if (path.size() != h.size() && path.at(h.size()) != u'/')
        return path;
    return u'~' + path.mid(h.size());
}

QString homeShortenedPaths(const QString& text, const QString& home) {
    const QString h = withoutTrailingSlashes(home);
    if (h.isEmpty() || h == u"/")
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype after = i + h.size();
        // The home path must end here too: "/home/al: full" becomes "~: full", while "/home/alice"
        // is copied as it is. The end of the text is tested before text.at(after), which would
        // otherwise read past it.
        if (startsPath(text, i) && QStringView(text).mid(i).startsWith(h) &&
            (after == text.size() || text.at(after) == u'/' || text.at(after) == u':' ||
             text.at(after).isSpace())) {
            out += u'~';
            i = after;
            continue;
        }
        out += text.at(i++);
    }
    return out;
}

QString pathsBreakingAfterSlashes(const QString& text, QList<qsizetype>* origins) {
    static const QChar kBreak(0x200B);
    static const QChar kNoBreakSpace(0x00A0);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    if (origins)
        origins->clear();
    // Adds to both outputs together, so that origins stays as long as the result.
    auto put = [&](QChar c, qsizetype origin) {
        out += c;
        if (origins)
            origins->append(origin);
    };
    bool inPath = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QStringView rest = QStringView(text).mid(i);
        // The state changes before the character is written, so a path's first slash counts as
        // inside and the separator that ends it as outside. For "/a b: c" the origins are 0, -1,
        // 1, 2, 3, 4, 5, 6, and only the space between "a" and "b" becomes a no-break one.
        if (!inPath && startsPath(text, i) && (c == u'/' || rest.startsWith(u"~/")))
            inPath = true;
        else if (inPath && (c == u'\n' || rest.startsWith(u" — ") || rest.startsWith(u": ")))
            inPath = false;
        if (!inPath) {
            put(c, i);
            continue;
        }
        put(c == u' ' ? kNoBreakSpace : c, i);
        if (c == u'/' && i + 1 < text.size())
            put(kBreak, -1);
    }
    return out;
}

QString releaseDetails(const SearchResult& release) {
    QStringList parts{release.quality, QString::number(release.seeders) + QStringLiteral(" seeders")};
    if (release.sizeBytes >= 1)
        parts.append(fileSizeText(release.sizeBytes));
    parts.append(release.source);
    return parts.join(QStringLiteral(" · "));
}

} // namespace ViewText
