/*
 * Converts a film to a JSON object and back, and builds the title shown for it. Reading fills a
 * default-constructed film key by key through one reader, and finish() turns the outcome into a
 * film or none. Writing uses the same key names, so a key renamed on one side must be renamed on
 * the other.
 */
#include "model/movie.h"

#include "model/json_record.h"

std::optional<Movie> Movie::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    Movie movie;
    in.read(u"id", movie.id);
    in.require(u"name", movie.name);
    in.read(u"year", movie.year);
    // Stored as text; qualityFromString turns it back, so it must accept whatever toString writes
    // in toJson.
    in.readEnum(u"quality", movie.quality, &qualityFromString);
    in.read(u"isEnabled", movie.isEnabled);
    in.read(u"monitor", movie.monitor);
    in.read(u"anyQuality", movie.anyQuality);
    in.read(u"fallbackAnyQuality", movie.fallbackAnyQuality);
    in.read(u"tmdbID", movie.tmdbID);
    in.read(u"posterPath", movie.posterPath);
    in.read(u"releaseDate", movie.releaseDate);
    in.read(u"rejectedHashes", movie.rejectedHashes);
    in.readRecord(u"status", movie.status);
    in.read(u"downloaded", movie.downloaded);
    in.read(u"searchAlias", movie.searchAlias);
    in.read(u"pendingMagnet", movie.pendingMagnet);
    in.read(u"imdbID", movie.imdbID);
    in.read(u"altTitles", movie.altTitles);
    in.read(u"identityFetched", movie.identityFetched);
    return in.finish(std::move(movie), error);
}

QJsonObject Movie::toJson() const {
    JsonRecordWriter out;
    out.write(u"id", id);
    out.write(u"name", name);
    out.write(u"year", year);
    out.write(u"quality", toString(quality));
    out.write(u"isEnabled", isEnabled);
    out.write(u"monitor", monitor);
    out.write(u"anyQuality", anyQuality);
    out.write(u"fallbackAnyQuality", fallbackAnyQuality);
    out.write(u"tmdbID", tmdbID);
    out.write(u"posterPath", posterPath);
    out.write(u"releaseDate", releaseDate);
    out.write(u"rejectedHashes", rejectedHashes);
    out.write(u"status", status.toJson());
    out.write(u"downloaded", downloaded);
    out.write(u"searchAlias", searchAlias);
    out.write(u"pendingMagnet", pendingMagnet);
    out.write(u"imdbID", imdbID);
    out.write(u"altTitles", altTitles);
    out.write(u"identityFetched", identityFetched);
    return out.object();
}

QString Movie::displayTitle() const {
    // Both checks are needed: a present but empty year would otherwise give "Dune ()". The
    // two-argument arg() fills both places in one pass, so a name that itself contains "%2" stays
    // intact.
    if (year && !year->isEmpty())
        return QStringLiteral("%1 (%2)").arg(name, *year);
    return name;
}
