#include "views/shared/view_text.h"

#include <QLocale>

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

QString fileStyleSize(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString rateText(qint64 bytesPerSecond) {
    return fileStyleSize(bytesPerSecond) + QStringLiteral("/s");
}

} // namespace ViewText
