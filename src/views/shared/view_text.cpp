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
    case TMDBClient::Failure::Kind::unreachable:
        break;
    }
    return QStringLiteral("Couldn't reach TMDB — ") + failure.reason;
}

QString rateText(qint64 bytesPerSecond) {
    return fileSizeText(bytesPerSecond) + QStringLiteral("/s");
}

QString breakableName(const QString& name) {
    static const QChar kBreak(0x200B);
    QString out;
    out.reserve(name.size() + name.size() / 4);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        out.append(c);
        const bool separator = c == u'.' || c == u'-' || c == u'_';
        if (separator && i + 1 < name.size() && name.at(i + 1) != kBreak)
            out.append(kBreak);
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
