#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The 14 public UDP trackers that every link carries, in the order they are appended.
const QStringList& publicTrackers();

// "magnet:?xt=urn:btih:<hash>&dn=<name>&tr=..." with every built-in tracker. The hash must be
// 40 hexadecimal or 32 base-32 characters; anything else, or a text that is no URL, gives none.
std::optional<QUrl> makeMagnetURL(const QString& infoHash, const QString& name);

// The link with the built-in trackers it lacks appended in list order; the link unchanged when
// it carries all of them or the extended text is no URL.
QUrl addingMissingTrackers(const QUrl& link);

// The BitTorrent info hash named by the link's first "xt" item, or none. A well-formed hash reads
// as 40 lower-case hexadecimal digits whichever form the link gives it in (as the daemon names it).
std::optional<QString> infoHash(const QUrl& link);

// Whether a link may be handed to the download daemon: its text starts with "magnet:?" (no
// authority, no path) and it has exactly one "xt" item, a BTIH with a well-formed hash. The
// daemon would also fetch web addresses and open local paths, so nothing else is ever accepted
// where links come from outside.
bool isAcceptableMagnetLink(const QUrl& link);

// An acceptable link rebuilt from the parts the daemon may use: its "xt", its first "dn", and
// the "tr" items with an http, https or udp address whose host is a name other than
// "localhost" or a public literal address, in their order. Every other item ("ws", "xs",
// "x.pe", ...) is dropped, so that a link cannot make the daemon call into the user's own
// network. None when the link is not acceptable.
std::optional<QUrl> rebuiltMagnetLink(const QUrl& link);

// A link an index sent, as the index readers keep it: accepted, completed with the built-in
// trackers it lacks, rebuilt from the parts the daemon may use, and completed again; the same as
// those steps one after the other, with the query read once per link. None when not acceptable.
std::optional<QUrl> completedIndexMagnetLink(const QString& text);

// Whether a text is a well-formed info hash: 40 hexadecimal or 32 base-32 characters.
bool isWellFormedInfoHash(const QString& hash);

// Percent-encodes UTF-8 text leaving only the unreserved characters A-Z a-z 0-9 - . _ ~, so
// that no character of a name can add or end an item of a link's query.
QString encodeQueryComponent(const QString& text);
