#include "model/magnet.h"

#include <QHostAddress>

#include <utility>

namespace {

const QStringList trackerList = {
    QStringLiteral("udp://tracker.opentrackr.org:1337/announce"),
    QStringLiteral("udp://open.stealth.si:80/announce"),
    QStringLiteral("udp://tracker.torrent.eu.org:451/announce"),
    QStringLiteral("udp://exodus.desync.com:6969/announce"),
    QStringLiteral("udp://tracker.openbittorrent.com:6969/announce"),
    QStringLiteral("udp://open.demonii.com:1337/announce"),
    QStringLiteral("udp://explodie.org:6969/announce"),
    QStringLiteral("udp://tracker.tiny-vps.com:6969/announce"),
    QStringLiteral("udp://tracker.moeking.me:6969/announce"),
    QStringLiteral("udp://tracker.dler.org:6969/announce"),
    QStringLiteral("udp://opentracker.i2p.rocks:6969/announce"),
    QStringLiteral("udp://tracker1.bt.moack.co.kr:80/announce"),
    QStringLiteral("udp://tracker.theoks.net:6969/announce"),
    QStringLiteral("udp://tracker-udp.gbitt.info:80/announce"),
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict percent-decoding: an incomplete escape or bytes that are not UTF-8 give none.
std::optional<QString> percentDecoded(const QString& text) {
    // Encoded link texts are ASCII; one without an escape is its own decoding.
    bool plain = true;
    for (QChar c : text) {
        if (c.unicode() > 127 || c == u'%') {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.append(char(hi * 16 + lo));
        i += 2;
    }
    QString decoded = QString::fromUtf8(out);
    if (decoded.toUtf8() != out)
        return std::nullopt;
    return decoded;
}

// name=value items of a link's query, values percent-decoded (leniently where an escape is broken).
QList<std::pair<QString, std::optional<QString>>> queryItems(const QUrl& link) {
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!link.hasQuery())
        return items;
    const QString query = link.query(QUrl::FullyEncoded);
    for (const QString& item : query.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        const QString rawName = eq < 0 ? item : item.left(eq);
        const QString name = percentDecoded(rawName).value_or(rawName);
        if (eq < 0) {
            items.append({name, std::nullopt});
            continue;
        }
        const QString rawValue = item.mid(eq + 1);
        items.append({name, percentDecoded(rawValue).value_or(QUrl::fromPercentEncoding(rawValue.toUtf8()))});
    }
    return items;
}

bool isLocalIPv4(quint32 a) {
    const auto in = [a](quint32 network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    return in(0x00000000, 8)       // unspecified, "this network"
           || in(0x7f000000, 8)    // loopback
           || in(0x0a000000, 8)    // private
           || in(0xac100000, 12)   // private
           || in(0xc0a80000, 16)   // private
           || in(0xa9fe0000, 16);  // link-local
}

bool isLocalAddress(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return isLocalIPv4(v4);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    bool unspecifiedOrLoopback = true;
    for (int i = 0; i < 15; ++i)
        unspecifiedOrLoopback = unspecifiedOrLoopback && v6[i] == 0;
    if (unspecifiedOrLoopback && v6[15] <= 1)
        return true;
    return (v6[0] & 0xfe) == 0xfc                      // unique local (private)
           || (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80)  // link-local
           || (v6[0] == 0xfe && (v6[1] & 0xc0) == 0xc0); // site-local (private, retired)
}

// Whether a tracker may be announced to: http, https or udp with a host that is neither
// "localhost" nor a loopback, private, link-local or unspecified literal address.
bool isPublicTrackerAddress(const QUrl& tracker) {
    if (!tracker.isValid())
        return false;
    const QString scheme = tracker.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("udp"))
        return false;
    QString host = tracker.host().toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return false;
    // Names under "localhost" resolve to the loopback address too.
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return false;
    // QUrl has already turned the short and numeric forms of IPv4 ("127.1", "2130706433") into
    // dotted quads.
    const QHostAddress address(tracker.host());
    return address.isNull() || !isLocalAddress(address);
}

// 32 base-32 characters as the 40 hexadecimal digits of the same 20 bytes; none for any other text.
std::optional<QString> base32AsHex(const QString& text) {
    if (text.size() != 32)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(20);
    quint32 bits = 0;
    int count = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int value = -1;
        if (u >= 'A' && u <= 'Z')
            value = u - 'A';
        else if (u >= 'a' && u <= 'z')
            value = u - 'a';
        else if (u >= '2' && u <= '7')
            value = u - '2' + 26;
        if (value < 0)
            return std::nullopt;
        bits = (bits << 5) | quint32(value);
        count += 5;
        if (count >= 8) {
            count -= 8;
            bytes.append(char((bits >> count) & 0xff));
        }
    }
    return QString::fromLatin1(bytes.toHex());
}

// The hash of a "urn:btih:" value as the daemon writes it: 40 lower-case hexadecimal digits, so
// that one torrent named in either form compares equal. A value that is no hash stays as written,
// lower-cased.
std::optional<QString> btihValue(const QString& value) {
    static const QString prefix = QStringLiteral("urn:btih:");
    if (!value.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QString hash = value.mid(prefix.size());
    if (std::optional<QString> hex = base32AsHex(hash))
        return hex;
    return hash.toLower();
}

using QueryItems = QList<std::pair<QString, std::optional<QString>>>;

// "&tr=<encoded>" for every built-in tracker, in list order.
const QStringList& trackerItems() {
    static const QStringList items = [] {
        QStringList out;
        for (const QString& tracker : trackerList)
            out.append(QStringLiteral("&tr=") + QString::fromLatin1(tracker.toUtf8().toPercentEncoding()));
        return out;
    }();
    return items;
}

// How a tracker value reads when a link is rebuilt: its address as sent, or none when it is not
// announced to. The built-in trackers are read once.
struct TrackerReading {
    QString value;
    std::optional<QString> address;
    QString encodedAddress;
};

const QList<TrackerReading>& knownTrackerReadings() {
    static const QList<TrackerReading> readings = [] {
        QList<TrackerReading> out;
        for (const QString& tracker : trackerList) {
            const QUrl url(tracker, QUrl::StrictMode);
            TrackerReading reading{tracker, std::nullopt, QString()};
            if (isPublicTrackerAddress(url)) {
                reading.address = url.toString(QUrl::FullyEncoded);
                reading.encodedAddress = encodeQueryComponent(*reading.address);
            }
            out.append(reading);
        }
        return out;
    }();
    return readings;
}

// A tracker's address as sent and its encoded form, or none when it is not announced to.
std::optional<std::pair<QString, QString>> sentTrackerAddress(const QString& value) {
    for (const TrackerReading& known : knownTrackerReadings()) {
        if (known.value != value)
            continue;
        if (!known.address)
            return std::nullopt;
        return std::pair(*known.address, known.encodedAddress);
    }
    const QUrl tracker(value, QUrl::StrictMode);
    // The address as checked, not as sent: both readings then agree on the host.
    if (!isPublicTrackerAddress(tracker))
        return std::nullopt;
    QString address = tracker.toString(QUrl::FullyEncoded);
    QString encoded = encodeQueryComponent(address);
    return std::pair(std::move(address), std::move(encoded));
}

// The items of an acceptable link with its encoded text, read once for the check and the rebuild.
struct AcceptedLink {
    QString encoded;
    QueryItems items;
};

std::optional<AcceptedLink> acceptedLink(const QUrl& link) {
    if (!link.isValid() || link.scheme() != QLatin1String("magnet") || !link.host().isEmpty())
        return std::nullopt;
    // "magnet:/etc/hostname?xt=..." reaches the daemon's "filename", which also takes paths.
    QString encoded = link.toString(QUrl::FullyEncoded);
    if (!encoded.startsWith(QLatin1String("magnet:?")))
        return std::nullopt;
    QueryItems items = queryItems(link);
    int xtCount = 0;
    std::optional<QString> hash;
    for (const auto& [name, value] : items) {
        if (name != QLatin1String("xt"))
            continue;
        ++xtCount;
        if (value)
            hash = btihValue(*value);
    }
    if (xtCount != 1 || !hash || !isWellFormedInfoHash(*hash))
        return std::nullopt;
    return AcceptedLink{std::move(encoded), std::move(items)};
}

// The link extended with the built-in trackers its decoded text lacks; none when it lacks none or
// the extended text is no URL.
std::optional<QUrl> withMissingTrackers(const QString& encoded, const QString& decoded) {
    QString text;
    for (qsizetype i = 0; i < trackerList.size(); ++i) {
        if (!decoded.contains(trackerList[i])) {
            if (text.isEmpty())
                text = encoded;
            text += trackerItems()[i];
        }
    }
    if (text.isEmpty())
        return std::nullopt;
    QUrl extended(text, QUrl::StrictMode);
    if (!extended.isValid())
        return std::nullopt;
    return extended;
}

std::optional<QUrl> addedTrackers(const QString& encoded) {
    return withMissingTrackers(encoded, percentDecoded(encoded).value_or(encoded));
}

// The rebuilt link's encoded and decoded texts. The decoded one is what decoding the encoded one
// gives: every value in it came out of a UTF-8 decoding, so it encodes and decodes back unchanged.
struct RebuiltText {
    QString encoded;
    QString decoded;
};

RebuiltText rebuiltText(const QueryItems& items) {
    QString xt;
    std::optional<QString> name;
    QList<std::pair<QString, QString>> trackers;
    for (const auto& [item, value] : items) {
        if (!value)
            continue;
        if (item == QLatin1String("xt")) {
            xt = *value;
        } else if (item == QLatin1String("dn")) {
            if (!name)
                name = *value;
        } else if (item == QLatin1String("tr")) {
            if (std::optional<std::pair<QString, QString>> address = sentTrackerAddress(*value))
                trackers.append(std::move(*address));
        }
    }
    // The hash keeps its case; the prefix is written as the daemon expects it.
    RebuiltText out;
    out.encoded = QStringLiteral("magnet:?xt=urn:btih:") + xt.mid(9);
    out.decoded = out.encoded;
    if (name) {
        out.encoded += QStringLiteral("&dn=") + encodeQueryComponent(*name);
        out.decoded += QStringLiteral("&dn=") + *name;
    }
    for (const auto& [address, encoded] : trackers) {
        out.encoded += QStringLiteral("&tr=") + encoded;
        out.decoded += QStringLiteral("&tr=") + address;
    }
    return out;
}

} // namespace

const QStringList& publicTrackers() {
    return trackerList;
}

QString encodeQueryComponent(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

bool isWellFormedInfoHash(const QString& hash) {
    if (hash.size() == 40) {
        for (QChar c : hash)
            if (c.unicode() > 127 || hexValue(char(c.unicode())) < 0)
                return false;
        return true;
    }
    if (hash.size() == 32) {
        for (QChar c : hash) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '2' && u <= '7');
            if (!ok)
                return false;
        }
        return true;
    }
    return false;
}

std::optional<QUrl> makeMagnetURL(const QString& hash, const QString& name) {
    if (!isWellFormedInfoHash(hash))
        return std::nullopt;
    QString text = QStringLiteral("magnet:?xt=urn:btih:") + hash + QStringLiteral("&dn=") + encodeQueryComponent(name);
    for (const QString& item : trackerItems())
        text += item;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QUrl addingMissingTrackers(const QUrl& link) {
    return addedTrackers(link.toString(QUrl::FullyEncoded)).value_or(link);
}

std::optional<QString> infoHash(const QUrl& link) {
    if (link.scheme() != QLatin1String("magnet"))
        return std::nullopt;
    // Nearly every link starts with an unescaped "xt" item; a search keys hundreds of hits by
    // their hash, so read that one without recoding the whole query. The pretty form is the
    // stored text: a value in it without any "%" left is already fully decoded.
    const QString query = link.query(QUrl::PrettyDecoded);
    if (query.startsWith(QLatin1String("xt="))) {
        qsizetype end = query.indexOf(u'&', 3);
        if (end < 0)
            end = query.size();
        const QStringView value = QStringView(query).mid(3, end - 3);
        if (!value.contains(u'%')) {
            if (value.isEmpty())
                return std::nullopt;
            return btihValue(value.toString());
        }
    }
    for (const auto& [name, value] : queryItems(link)) {
        if (name != QLatin1String("xt"))
            continue;
        if (!value || value->isEmpty())
            return std::nullopt;
        return btihValue(*value);
    }
    return std::nullopt;
}

bool isAcceptableMagnetLink(const QUrl& link) {
    return acceptedLink(link).has_value();
}

std::optional<QUrl> rebuiltMagnetLink(const QUrl& link) {
    const std::optional<AcceptedLink> accepted = acceptedLink(link);
    if (!accepted)
        return std::nullopt;
    // The text holds the checked hash and fully encoded values only, so it is acceptable once it
    // is a URL.
    const QUrl rebuilt(rebuiltText(accepted->items).encoded, QUrl::StrictMode);
    if (!rebuilt.isValid())
        return std::nullopt;
    return rebuilt;
}

std::optional<QUrl> completedIndexMagnetLink(const QString& text) {
    const QUrl sent(text, QUrl::StrictMode);
    std::optional<AcceptedLink> accepted = acceptedLink(sent);
    if (!accepted)
        return std::nullopt;
    // The trackers are added before the rebuild as well as after it: which ones the sent text
    // already names (anywhere in it) decides their place in the link.
    if (sent.hasFragment()) {
        // Added items would land in the fragment: read the extended link as a whole.
        if (const std::optional<QUrl> extended = addedTrackers(accepted->encoded)) {
            accepted = acceptedLink(*extended);
            if (!accepted)
                return std::nullopt;
        }
    } else {
        // The added items are fully encoded and end the query, so reading the extended link
        // again would give the items read already followed by theirs.
        const QString decoded = percentDecoded(accepted->encoded).value_or(accepted->encoded);
        for (const QString& tracker : trackerList)
            if (!decoded.contains(tracker))
                accepted->items.append({QStringLiteral("tr"), tracker});
    }
    const RebuiltText rebuilt = rebuiltText(accepted->items);
    if (std::optional<QUrl> completed = withMissingTrackers(rebuilt.encoded, rebuilt.decoded))
        return completed;
    const QUrl link(rebuilt.encoded, QUrl::StrictMode);
    if (!link.isValid())
        return std::nullopt;
    return link;
}
