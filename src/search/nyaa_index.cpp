/*
 * Searches Nyaa through its RSS feed and turns the feed's items into hits. ask passes copies of
 * the root and transport to askNyaa, which builds the address, fetches the feed and has it read in
 * the background. There NyaaIndex::hits lets NyaaRSSParser collect the items and builds a magnet
 * link from each item's info hash. The parser works on events: a start tag clears the collected
 * text, character data adds to it, and an end tag stores it in the current item, so the handlers
 * depend on document order.
 */
#include "search/nyaa_index.h"

#include "model/json_values.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString nyaaSourceName = QStringLiteral("Nyaa");

std::optional<QUrl> nyaaRequestURL(const QUrl& root, const QString& text) {
    if (!root.isValid() || root.scheme().isEmpty() || root.host().isEmpty())
        return std::nullopt;
    return IndexSupport::withQuery(root, {{QStringLiteral("page"), QStringLiteral("rss")},
                                          {QStringLiteral("q"), text},
                                          {QStringLiteral("c"), QStringLiteral("1_2")},
                                          {QStringLiteral("f"), QStringLiteral("0")}});
}

// The lambda owns the feed bytes and calls a static method, so the read touches nothing that
// belongs to the index object or the calling thread.
QFuture<QList<RawHit>> readNyaaInBackground(QByteArray feed, int size) {
    return IndexSupport::readInBackground([feed = std::move(feed), size] { return NyaaIndex::hits(feed, size); });
}

QCoro::Task<IndexAnswer> askNyaa(QUrl root, IndexTransport transport, TorrentQuery query) {
    // An address that cannot be built means the site was not asked, and a missing body that it was
    // unreachable. A body that is no feed still counts as an answer, with no hits.
    const std::optional<QUrl> url = nyaaRequestURL(root, query.text);
    if (!url)
        co_return IndexAnswer::notAsked();
    std::optional<QByteArray> body = co_await IndexSupport::get(*url, transport, query.priority);
    if (!body)
        co_return IndexAnswer::unreachable();
    QList<RawHit> hits = co_await readNyaaInBackground(std::move(*body), query.size);
    co_return IndexAnswer::answered(std::move(hits));
}

// The encoding that the XML declaration names, when it names one.
QByteArray declaredEncoding(const QByteArray& document) {
    // Latin-1 turns each byte into one character, so the pattern can match the three bytes of a
    // UTF-8 byte-order mark before the declaration. Only the first 256 bytes are searched.
    static const QRegularExpression declaration(
        QStringLiteral("\\A(?:\\x{EF}\\x{BB}\\x{BF})?<\\?xml\\s[^>]*?\\bencoding\\s*=\\s*([\"'])([A-Za-z][A-Za-z0-9._-]*)\\1"));
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(document.left(256)));
    return match.hasMatch() ? match.captured(2).toLatin1() : QByteArray();
}

// A document whose bytes are not UTF-8: in the encoding it declares when that is one we know and
// not UTF-8, else as UTF-8 with the bad bytes as U+FFFD.
QString decodedDocument(const QByteArray& document) {
    const QByteArray name = declaredEncoding(document);
    // encodingForName gives no value for a name outside Qt's built-in set, and that also differs
    // from Utf8. Such a name is still tried with QStringDecoder, which may know more encodings;
    // isValid then decides.
    if (!name.isEmpty() && QStringConverter::encodingForName(name.constData()) != QStringConverter::Utf8) {
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(document);
    }
    return QString::fromUtf8(document);
}

} // namespace

QList<NyaaRSSParser::Item> NyaaRSSParser::parse(const QByteArray& document, qsizetype limit) {
    NyaaRSSParser parser;
    // The reader stops at the first byte that is not UTF-8, before any item it has not yet
    // reported; such a document is decoded here instead, so that one bad title costs only itself.
    // A byte-order mark names the encoding itself, and the reader follows it.
    QXmlStreamReader reader;
    const auto marked = QStringConverter::encodingForData(document);
    if (QByteArrayView(document).isValidUtf8() || (marked && *marked != QStringConverter::Utf8))
        reader.addData(document);
    else
        reader.addData(decodedDocument(document));
    // With namespace processing off, a prefix needs no declaration and names arrive as written,
    // which is what the comparisons with nyaa:seeders and the like in didEndElement rely on.
    reader.setNamespaceProcessing(false);
    // A limit of 0 reads nothing. After an error in the document, the items completed before it
    // are still returned and the unfinished one is dropped.
    while (!reader.atEnd() && !reader.hasError() && parser.m_items.size() < limit) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            parser.didStartElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::EndElement:
            parser.didEndElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA())
                parser.foundCharacters(reader.text().toString());
            break;
        default:
            break;
        }
    }
    return parser.m_items;
}

void NyaaRSSParser::didStartElement(const QString& name) {
    // A new item replaces one that was never closed.
    if (name == QLatin1String("item"))
        m_current = Item();
    m_text.clear();
}

void NyaaRSSParser::foundCharacters(const QString& characters) {
    // Appends, because the text of one element can arrive in several pieces, for example on both
    // sides of a comment.
    m_text += characters;
}

void NyaaRSSParser::didEndElement(const QString& name) {
    // Outside an item nothing is stored, so the channel's own title does not end up in a hit.
    if (!m_current)
        return;
    const QString value = m_text.trimmed();
    Item& item = *m_current;
    if (name == QLatin1String("title"))
        item.title = value;
    else if (name == QLatin1String("nyaa:seeders"))
        item.seeders = JsonValues::parseDecimal(value).value_or(0);
    else if (name == QLatin1String("nyaa:leechers"))
        item.leechers = JsonValues::parseDecimal(value).value_or(0);
    else if (name == QLatin1String("nyaa:infoHash"))
        item.infoHash = value;
    else if (name == QLatin1String("nyaa:size"))
        item.sizeBytes = parseSize(value);
    else if (name == QLatin1String("guid"))
        item.guid = value;
    else if (name == QLatin1String("pubDate"))
        item.pubDate = IndexSupport::feedDate(value);
    else if (name == QLatin1String("item")) {
        m_items.append(item);
        m_current.reset();
    }
}

// Expects a number and a unit with a space between: 1.5 GiB gives 1.5 * 1073741824 = 1610612736,
// while 1.5GiB is a single piece and gives 0.
qint64 NyaaRSSParser::parseSize(const QString& text) {
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return 0;
    const std::optional<double> value = IndexSupport::decimalNumber(pieces[0]);
    if (!value)
        return 0;
    const QString unit = pieces[1].toLower();
    // Stays 1 for a unit not listed below, so 512 Bytes gives 512.
    double multiplier = 1;
    if (unit == QLatin1String("kib"))
        multiplier = 1024.0;
    else if (unit == QLatin1String("mib"))
        multiplier = 1048576.0;
    else if (unit == QLatin1String("gib"))
        multiplier = 1073741824.0;
    else if (unit == QLatin1String("tib"))
        multiplier = 1099511627776.0;
    // A size beyond what 64 bits hold is no size at all.
    return JsonValues::checkedInteger(*value * multiplier).value_or(0);
}

QUrl NyaaIndex::defaultRoot() {
    return QUrl(QStringLiteral("https://nyaa.si/"));
}

NyaaIndex::NyaaIndex(QUrl root, IndexTransport transport) : m_root(std::move(root)), m_transport(transport) {}

QString NyaaIndex::name() const {
    return nyaaSourceName;
}

QCoro::Task<QList<RawHit>> NyaaIndex::search(TorrentQuery query) {
    return hitsOf(ask(std::move(query)));
}

QCoro::Task<IndexAnswer> NyaaIndex::ask(TorrentQuery query) {
    return askNyaa(m_root, m_transport, std::move(query));
}

QList<RawHit> NyaaIndex::hits(const QByteArray& feed, int size) {
    // The cut comes before the hash check, so fewer than `size` hits may come back.
    const QList<NyaaRSSParser::Item> items = NyaaRSSParser::parse(feed, std::max(size, 0));
    QList<RawHit> out;
    for (const NyaaRSSParser::Item& item : items) {
        // The hash is unset when the item had no nyaa:infoHash element; without it no link can be
        // built.
        if (!item.infoHash)
            continue;
        const std::optional<QUrl> magnet = IndexSupport::builtMagnet(*item.infoHash, item.title);
        if (!magnet)
            continue;
        RawHit h;
        h.title = item.title;
        h.magnetURL = *magnet;
        h.seeders = item.seeders;
        h.leechers = item.leechers;
        h.sizeBytes = item.sizeBytes;
        h.date = item.pubDate;
        h.source = nyaaSourceName;
        h.sourceID = item.guid;
        out.append(std::move(h));
    }
    return out;
}
