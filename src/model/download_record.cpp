/*
 * Converts filing claims, active downloads and history records to and from JSON, and works out
 * from a history record whether its download is stuck and what to tell the user. Reading goes
 * through a JsonRecordReader that gathers the fields and hands out the record, or none, in finish.
 * History records are written by one private method that serves both the object form and the
 * direct text form. The stall texts build on each other: the stored hint gives a reason, and the
 * reason gives the shown sentence.
 */
#include "model/download_record.h"

#include "model/json_record.h"

#include <limits>

namespace {

std::optional<ActiveDownload::Kind> activeKindFromString(const QString& text) {
    if (text == QLatin1String("episode"))
        return ActiveDownload::Kind::episode;
    if (text == QLatin1String("movie"))
        return ActiveDownload::Kind::movie;
    return std::nullopt;
}

// Compares against toString, so reading and writing share one spelling. The list is kept by hand:
// a state added to the enumeration but not here could be written and then not read back.
std::optional<DownloadRecord::State> recordStateFromString(const QString& text) {
    for (auto state : {DownloadRecord::State::downloading, DownloadRecord::State::sorted, DownloadRecord::State::error})
        if (text == toString(state))
            return state;
    return std::nullopt;
}

} // namespace

// Every kind but movie reads "episode", so a further kind needs a branch of its own here and in
// activeKindFromString.
QString toString(ActiveDownload::Kind kind) {
    return kind == ActiveDownload::Kind::movie ? QStringLiteral("movie") : QStringLiteral("episode");
}

QString toString(DownloadRecord::State state) {
    switch (state) {
    case DownloadRecord::State::downloading:
        return QStringLiteral("downloading");
    case DownloadRecord::State::sorted:
        return QStringLiteral("sorted");
    case DownloadRecord::State::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumeration. The switch has no default, which lets a
    // compiler warn when a new state has no text.
    return {};
}

std::optional<FilingClaim> FilingClaim::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    FilingClaim c;
    in.require(u"path", c.path);
    in.require(u"size", c.size);
    in.require(u"fingerprint", c.fingerprint);
    return in.finish(std::move(c), error);
}

QJsonObject FilingClaim::toJson() const {
    JsonRecordWriter out;
    out.write(u"path", path);
    out.write(u"size", size);
    out.write(u"fingerprint", fingerprint);
    return out.object();
}

// Compares field by field and leaves out the claim, so a download still matches after its filing
// has noted one. Unlike the defaulted operator==, this list does not grow by itself: a new
// identifying field has to be added here.
bool ActiveDownload::isSameDownload(const ActiveDownload& other) const {
    return kind == other.kind && showID == other.showID && episodeCode == other.episodeCode &&
           userPicked == other.userPicked && source == other.source;
}

// The claim is parsed without the error pointer, so its failure neither reaches the caller nor
// marks this reader as failed; d.claim is simply left empty.
std::optional<ActiveDownload> ActiveDownload::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    ActiveDownload d;
    in.readEnum(u"kind", d.kind, &activeKindFromString);
    in.require(u"showID", d.showID);
    in.read(u"episodeCode", d.episodeCode);
    in.read(u"userPicked", d.userPicked);
    in.read(u"source", d.source);
    // A claim that cannot be read makes no file count as filed; the download itself stays.
    if (in.has(u"claim"))
        d.claim = FilingClaim::fromJson(in.object().value(QLatin1String("claim")));
    return in.finish(std::move(d), error);
}

QJsonObject ActiveDownload::toJson() const {
    JsonRecordWriter out;
    out.write(u"kind", toString(kind));
    out.write(u"showID", showID);
    out.write(u"episodeCode", episodeCode);
    out.write(u"userPicked", userPicked);
    out.write(u"source", source);
    // Without a claim the key is left out altogether, which fromJson reads back as none.
    if (claim)
        out.write(u"claim", claim->toJson());
    return out.object();
}

std::optional<DownloadRecord> DownloadRecord::fromJson(const QJsonValue& value, QString* error) {
    JsonRecordReader in(value);
    DownloadRecord r;
    in.require(u"id", r.id);
    in.require(u"showID", r.showID);
    in.require(u"showName", r.showName);
    in.read(u"year", r.year);
    in.require(u"episode", r.episode);
    in.require(u"title", r.title);
    in.require(u"addedAt", r.addedAt);
    // readEnum alone accepts a missing key, as "kind" of an active download shows, so the presence
    // of the state is checked separately. A null counts as missing too.
    if (!in.has(u"state"))
        in.fail(u"state", QStringLiteral("is required"));
    in.readEnum(u"state", r.state, &recordStateFromString);
    in.require(u"progress", r.progress);
    in.require(u"rateBytes", r.rateBytes);
    in.read(u"detail", r.detail);
    in.read(u"peers", r.peers);
    in.read(u"trackerHint", r.trackerHint);
    in.read(u"seedsSeen", r.seedsSeen);
    in.read(u"stuckSince", r.stuckSince);
    in.read(u"staleSnoozedUntil", r.staleSnoozedUntil);
    in.read(u"staleNotifiedAt", r.staleNotifiedAt);
    in.read(u"snoozeCount", r.snoozeCount);
    in.read(u"staleAbandoned", r.staleAbandoned);
    in.read(u"isSeeding", r.isSeeding);
    in.read(u"seedRatio", r.seedRatio);
    in.read(u"unfiled", r.unfiled);
    in.read(u"torrentName", r.torrentName);
    return in.finish(std::move(r), error);
}

// The single list of keys behind toJson and toJsonText, so the two forms cannot differ in content.
// A new field needs a line here and one in fromJson, or it is lost at the next load.
void DownloadRecord::write(JsonRecordWriter& out) const {
    out.write(u"id", id);
    out.write(u"showID", showID);
    out.write(u"showName", showName);
    out.write(u"year", year);
    out.write(u"episode", episode);
    out.write(u"title", title);
    out.write(u"addedAt", addedAt);
    out.write(u"state", toString(state));
    out.write(u"progress", progress);
    out.write(u"rateBytes", rateBytes);
    out.write(u"detail", detail);
    out.write(u"peers", peers);
    out.write(u"trackerHint", trackerHint);
    out.write(u"seedsSeen", seedsSeen);
    out.write(u"stuckSince", stuckSince);
    out.write(u"staleSnoozedUntil", staleSnoozedUntil);
    out.write(u"staleNotifiedAt", staleNotifiedAt);
    out.write(u"snoozeCount", snoozeCount);
    out.write(u"staleAbandoned", staleAbandoned);
    out.write(u"isSeeding", isSeeding);
    out.write(u"seedRatio", seedRatio);
    // Written only when set, so that files of earlier versions stay byte for byte the same.
    if (unfiled)
        out.write(u"unfiled", unfiled);
    out.write(u"torrentName", torrentName);
}

QJsonObject DownloadRecord::toJson() const {
    JsonRecordWriter out;
    write(out);
    return out.object();
}

// Runs the same write calls as toJson, but the writer appends each value to a byte array at once,
// so no QJsonObject is built and serialized for the record.
QByteArray DownloadRecord::toJsonText() const {
    JsonRecordWriter out(JsonRecordWriter::Form::text);
    write(out);
    return out.takeText();
}

// A limit below one day turns the check off. A record without stuckSince never needs attention,
// however old it is.
bool DownloadRecord::needsAttention(qint64 days, const QDateTime& now) const {
    if (days < 1 || staleAbandoned || state != State::downloading || !stuckSince)
        return false;
    // Beyond a century of days the product no longer fits; nothing can have been stuck that long.
    constexpr qint64 maxDays = 36500;
    if (days > maxDays)
        return false;
    // The boundary itself counts: with days = 7 the record qualifies from exactly 604,800 seconds
    // after stuckSince.
    if (now < stuckSince->addSecs(days * 86400))
        return false;
    // A snooze ends at its stored moment, so an expired one needs no clearing before the record
    // shows up again.
    return !staleSnoozedUntil || now >= *staleSnoozedUntil;
}

std::optional<StallReason> DownloadRecord::stallReason() const {
    if (!trackerHint)
        return std::nullopt;
    return stallReasonFromLabel(*trackerHint);
}

// Gives none when there is no hint or the hint names no known reason, so callers must be ready for
// a download without a stall text.
std::optional<QString> DownloadRecord::stallText() const {
    const auto reason = stallReason();
    if (!reason)
        return std::nullopt;
    // One seed gives "Found 1 seed.", three give "Found 3 seeds."; with a count of zero the
    // reason's general label below is used instead.
    if (*reason == StallReason::foundSeeds && seedsSeen >= 1)
        return QStringLiteral("Found %1 seed%2. Waiting for handshake").arg(seedsSeen).arg(seedsSeen == 1 ? "" : "s");
    // Stored with a plain hyphen; shown with the em dash the program's other texts use.
    return label(*reason).replace(QStringLiteral(" - "), QStringLiteral(" \u2014 "));
}
