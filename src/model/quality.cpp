/*
 * Maps each resolution to its stored text and back. Both functions must use the same spellings, or
 * a saved value would not read back.
 */
#include "model/quality.h"

QString toString(Quality quality) {
    switch (quality) {
    case Quality::p480:
        return QStringLiteral("480p");
    case Quality::p720:
        return QStringLiteral("720p");
    case Quality::p1080:
        return QStringLiteral("1080p");
    case Quality::k4:
        return QStringLiteral("4K");
    }
    // Reached only by a value outside the enum; the null string it gives reads back as none.
    return {};
}

std::optional<Quality> qualityFromString(const QString& text) {
    if (text == QLatin1String("480p"))
        return Quality::p480;
    if (text == QLatin1String("720p"))
        return Quality::p720;
    if (text == QLatin1String("1080p"))
        return Quality::p1080;
    if (text == QLatin1String("4K"))
        return Quality::k4;
    return std::nullopt;
}
