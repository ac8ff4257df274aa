/*
 * Exercises the life of a magnet link: building it from a hash and a name, completing its
 * trackers, reading its info hash, judging it acceptable and rebuilding it from its parts. Most
 * checks compare the fully encoded text, because an escape lost or added can change where one
 * query item ends and the next begins. Reading a hash and accepting a link are separate answers,
 * and several rows have the first without the second. The last pair of slots ties the steps
 * together by running them one after another and comparing the outcome with the single-pass
 * completedIndexMagnetLink.
 */
#include "model/magnet.h"
#include "support/hostile_magnet_links.h"
#include "support/test_registry.h"

#include <QTest>

namespace tst_magnet {

namespace {
// Forty hex digits carry the 160 bits of a hash. The upper case is deliberate input: building must
// keep it, while reading must return lower case.
const QString hexHash = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");

// Spells out the tail that completion should append, in list order. Starting at from lets a test
// say that the earlier trackers are already in the link: trackerItems(3) covers indexes 3 to 13 of
// the 14, eleven items.
QString trackerItems(int from = 0) {
    QString out;
    for (int i = from; i < publicTrackers().size(); ++i)
        out += QStringLiteral("&tr=") + encodeQueryComponent(publicTrackers()[i]);
    return out;
}
} // namespace

// Qt Test runs the private slots, and a slot whose name ends in _data supplies the rows for the
// slot of the same name without the suffix. Columns are fetched by name, so renaming one means
// changing both slots.
class MagnetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trackerList() {
        const QStringList& list = publicTrackers();
        QCOMPARE(list.size(), 14);
        // Putting the list in a set drops duplicates, so an equal size proves the entries
        // distinct.
        QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), 14);
        for (const QString& t : list)
            QVERIFY2(QRegularExpression(QStringLiteral("^udp://[a-z0-9.-]+:\\d+/announce$")).match(t).hasMatch(),
                     qPrintable(t));
    }

    void buildsLinkKeepingTheHashAsGiven() {
        const auto link = makeMagnetURL(hexHash, QStringLiteral("Show S01E01 1080p"));
        QVERIFY(link);
        const QString text = link->toString(QUrl::FullyEncoded);
        QCOMPARE(text, QStringLiteral("magnet:?xt=urn:btih:") + hexHash + QStringLiteral("&dn=Show%20S01E01%201080p") +
                           trackerItems());
        QCOMPARE(text.count(QStringLiteral("&tr=")), 14);
        // The link still carries the upper-case hash; lower-casing happens on reading, so hashes
        // from differently written links compare equal.
        QCOMPARE(infoHash(*link), hexHash.toLower());
        QVERIFY(isAcceptableMagnetLink(*link));
    }

    void namesCannotAddItems_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded");
        // Left raw, the ampersand would end the name and start a second xt item, and the # would
        // cut off the trackers as a fragment.
        QTest::newRow("query delimiters") << QStringLiteral("A&xt=urn:btih:x+y;z#f") << QStringLiteral("A%26xt%3Durn%3Abtih%3Ax%2By%3Bz%23f");
        // Escaping works on UTF-8 bytes, so é becomes the two escapes %C3%A9, and a literal
        // percent sign becomes %25.
        QTest::newRow("accents") << QStringLiteral("Amélie 100%") << QStringLiteral("Am%C3%A9lie%20100%25");
        QTest::newRow("unreserved") << QStringLiteral("a-b.c_d~e") << QStringLiteral("a-b.c_d~e");
    }
    void namesCannotAddItems() {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        const auto link = makeMagnetURL(hexHash, name);
        QVERIFY(link);
        // Bounding the value by &dn= in front and &tr= behind proves that the whole name stayed
        // inside one item.
        QVERIFY(link->toString(QUrl::FullyEncoded).contains(QStringLiteral("&dn=") + encoded + QStringLiteral("&tr=")));
        QVERIFY(isAcceptableMagnetLink(*link));
    }

    void refusesMalformedHashes_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("ok");
        QTest::newRow("hex 40") << hexHash << true;
        // Base 32 carries 5 bits a character, so 32 characters hold the same 160 bits as 40 hex
        // digits.
        QTest::newRow("base32 32") << QStringLiteral("MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U") << true;
        QTest::newRow("short") << QStringLiteral("abc") << false;
        QTest::newRow("hex 39") << hexHash.left(39) << false;
        // Still 40 characters long, as is the next row: a length check alone would let both
        // through.
        QTest::newRow("space") << hexHash.left(39) + u' ' << false;
        QTest::newRow("ampersand") << hexHash.left(39) + u'&' << false;
        QTest::newRow("empty") << QString() << false;
        // The length is right, but the base-32 alphabet is A to Z and 2 to 7, so the digit 1 is
        // outside it.
        QTest::newRow("base32 with 1") << QStringLiteral("MFRGGZDFMZTWQ2LKNNWG23TPOBYXE431") << false;
    }
    void refusesMalformedHashes() {
        QFETCH(QString, hash);
        QFETCH(bool, ok);
        QCOMPARE(makeMagnetURL(hash, QStringLiteral("x")).has_value(), ok);
    }

    void completesOnlyMissingTrackers() {
        const QString base = QStringLiteral("magnet:?xt=urn:btih:") + hexHash + QStringLiteral("&dn=x");
        // plain, percent-encoded, and as part of a longer text: all count as present
        const QString t0 = publicTrackers()[0];
        // toPercentEncoding also escapes the colons and slashes, so this spelling shares no scheme
        // prefix with the plain one and is found only after decoding.
        const QString t1 = QString::fromLatin1(publicTrackers()[1].toUtf8().toPercentEncoding());
        const QString t2 = publicTrackers()[2] + QStringLiteral("?passkey=1");
        const QUrl link(base + QStringLiteral("&tr=") + t0 + QStringLiteral("&tr=") + t1 + QStringLiteral("&tr=") + t2);
        const QUrl done = addingMissingTrackers(link);
        const QString text = done.toString(QUrl::FullyEncoded);
        QVERIFY(text.startsWith(link.toString(QUrl::FullyEncoded)));
        // What follows the original text must be exactly the trackers from index 3 on: nothing
        // repeated, nothing reordered.
        QCOMPARE(text.mid(link.toString(QUrl::FullyEncoded).size()), trackerItems(3));

        // Completing twice must equal completing once, or links would grow each time they pass
        // through.
        QCOMPARE(addingMissingTrackers(done), done);
        // A link whose escapes are broken is tested against its own text.
        const QUrl broken(base + QStringLiteral("%ZZ"));
        QVERIFY(addingMissingTrackers(broken).toString(QUrl::FullyEncoded).endsWith(trackerItems()));
    }

    void readsInfoHash_data() {
        // The hash column is compared only when has is true. Where has is true and acceptable is
        // false, a hash was read but the link as a whole must still be refused.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("has");
        QTest::addColumn<bool>("acceptable");
        const QString h = hexHash;
        QTest::newRow("plain") << QStringLiteral("magnet:?xt=urn:btih:") + h << h.toLower() << true << true;
        QTest::newRow("capital prefix") << QStringLiteral("magnet:?dn=a&xt=URN:BTIH:") + h << h.toLower() << true << true;
        QTest::newRow("web url") << QStringLiteral("https://example.org/?xt=urn:btih:") + h << QString() << false << false;
        // The first xt item decides; a later btih item does not rescue the link.
        QTest::newRow("first xt not btih") << QStringLiteral("magnet:?xt=urn:sha1:abc&xt=urn:btih:") + h << QString() << false << false;
        // Reading settles on the first hash, but two of them leave the target ambiguous, so the
        // link is not acceptable.
        QTest::newRow("two btih") << QStringLiteral("magnet:?xt=urn:btih:") + h + QStringLiteral("&xt=urn:btih:") + h << h.toLower() << true << false;
        QTest::newRow("no query") << QStringLiteral("magnet:") << QString() << false << false;
        QTest::newRow("empty hash") << QStringLiteral("magnet:?xt=urn:btih:") << QString() << true << false;
        QTest::newRow("odd hash") << QStringLiteral("magnet:?xt=urn:btih:xyz") << QStringLiteral("xyz") << true << false;
        QTest::newRow("xt without value") << QStringLiteral("magnet:?xt&dn=a") << QString() << false << false;
        // Items are split first and decoded afterwards, so an escaped colon still matches the
        // urn:btih: prefix.
        QTest::newRow("escaped first item") << QStringLiteral("magnet:?xt=urn%3Abtih%3A") + h + QStringLiteral("&dn=a") << h.toLower() << true << true;
        QTest::newRow("escaped item name") << QStringLiteral("magnet:?%78t=urn:btih:") + h << h.toLower() << true << true;
        QTest::newRow("first xt empty") << QStringLiteral("magnet:?xt=&xt=urn:btih:") + h << QString() << false << false;
        QTest::newRow("escaped blank in the hash") << QStringLiteral("magnet:?xt=urn:btih:ab%20cd&dn=a") << QStringLiteral("ab cd") << true << false;
        // Decoding before splitting would cut this hash short at "ab".
        QTest::newRow("escaped ampersand in the hash") << QStringLiteral("magnet:?xt=urn:btih:ab%26cd&dn=a") << QStringLiteral("ab&cd") << true << false;
        QTest::newRow("file path") << QStringLiteral("file:///etc/passwd") << QString() << false << false;
        // A path between the scheme and the query would reach the daemon as a file name.
        QTest::newRow("path before the query") << QStringLiteral("magnet:/etc/hostname?xt=urn:btih:") + h << h.toLower() << true << false;
        QTest::newRow("dash path") << QStringLiteral("magnet:-?xt=urn:btih:") + h << h.toLower() << true << false;
        QTest::newRow("empty authority") << QStringLiteral("magnet://?xt=urn:btih:") + h << h.toLower() << true << false;
        QTest::newRow("upper-case scheme") << QStringLiteral("MAGNET:?xt=urn:btih:") + h << h.toLower() << true << true;
        // "abcdefghijklmnopqrst" in base 32, either case, reads as the daemon's hexadecimal form.
        const QString asHex = QStringLiteral("6162636465666768696a6b6c6d6e6f7071727374");
        QTest::newRow("base-32 hash") << QStringLiteral("magnet:?xt=urn:btih:MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U&dn=a")
                                      << asHex << true << true;
        QTest::newRow("lower-case base-32 hash")
            << QStringLiteral("magnet:?dn=a&xt=urn:btih:mfrggzdfmztwq2lknnwg23tpobyxe43u") << asHex << true << true;
        QTest::newRow("escaped base-32 hash")
            << QStringLiteral("magnet:?xt=urn%3Abtih%3AMFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U") << asHex << true << true;
        // Text that cannot be decoded as base 32 is handed back lower-cased instead of converted,
        // and the link is refused.
        QTest::newRow("32 characters outside base 32")
            << QStringLiteral("magnet:?xt=urn:btih:MFRGGZDFMZTWQ2LKNNWG23TPOBYXE431") << QStringLiteral("mfrggzdfmztwq2lknnwg23tpobyxe431")
            << true << false;
    }
    void readsInfoHash() {
        QFETCH(QString, link);
        QFETCH(QString, hash);
        QFETCH(bool, has);
        QFETCH(bool, acceptable);
        const auto got = infoHash(QUrl(link));
        QCOMPARE(got.has_value(), has);
        // Without this guard a row with no hash would dereference an empty optional.
        if (has)
            QCOMPARE(*got, hash);
        QCOMPARE(isAcceptableMagnetLink(QUrl(link)), acceptable);
    }

    void rebuildsFromSafeParts_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("rebuilt"); // empty: refused
        for (const HostileMagnetLink& row : hostileMagnetLinks())
            QTest::newRow(row.label) << row.link << row.rebuilt;
    }
    void rebuildsFromSafeParts() {
        QFETCH(QString, link);
        QFETCH(QString, rebuilt);
        const std::optional<QUrl> got = rebuiltMagnetLink(QUrl(link));
        QCOMPARE(got.has_value(), !rebuilt.isEmpty());
        // Acceptance and rebuilding must agree on each row, so a link that passes the check can
        // also be rebuilt.
        QCOMPARE(isAcceptableMagnetLink(QUrl(link)), !rebuilt.isEmpty());
        if (!got)
            return;
        QCOMPARE(got->toString(QUrl::FullyEncoded), rebuilt);
        QVERIFY(isAcceptableMagnetLink(*got));
        // The rebuilt form is a fixed point: feeding it back in changes nothing.
        QCOMPARE(rebuiltMagnetLink(*got), got);
    }

    void rebuildingKeepsTheBuiltInTrackers() {
        const auto link = makeMagnetURL(hexHash, QStringLiteral("Show S01E01 & more"));
        QVERIFY(link);
        // A link made here already has the canonical form, so rebuilding may not reorder, drop or
        // re-escape a part of it.
        QCOMPARE(rebuiltMagnetLink(*link), link);
    }

    // The readers' one pass must give what the separate steps give, link for link.
    void readersPassMatchesTheSteps_data() {
        QTest::addColumn<QString>("link");
        for (const HostileMagnetLink& row : hostileMagnetLinks())
            QTest::newRow(row.label) << row.link;
        const QString xt = QStringLiteral("magnet:?xt=urn:btih:") + hexHash;
        const QString tracker0 = encodeQueryComponent(publicTrackers()[0]);
        QTest::newRow("all built-in trackers") << makeMagnetURL(hexHash, QStringLiteral("Show S01E01"))->toString(QUrl::FullyEncoded);
        // Indexes 7 to 13 are present, so completion has to add the first seven after them.
        QTest::newRow("half the trackers") << xt + QStringLiteral("&dn=a") + trackerItems(7);
        QTest::newRow("no trackers, unicode name") << xt + QStringLiteral("&dn=%C3%A9t%C3%A9%20%F0%9F%8E%AC");
        // The tracker's text occurs in the name instead of a tr item, so both routes must agree on
        // whether that counts as present.
        QTest::newRow("tracker named in the name") << xt + QStringLiteral("&dn=") + tracker0;
        // The first built-in address is embedded in another tracker's query, and the other
        // thirteen follow normally.
        QTest::newRow("tracker inside a private one")
            << xt + QStringLiteral("&tr=") +
                   encodeQueryComponent(QStringLiteral("udp://10.0.0.1:80/?x=") + publicTrackers()[0]) + trackerItems(1);
        QTest::newRow("other tracker first") << xt + QStringLiteral("&tr=http%3A%2F%2Fexample.org%2Fa%20b") + trackerItems(3);
        QTest::newRow("repeated tracker") << xt + QStringLiteral("&tr=") + tracker0 + QStringLiteral("&tr=") + tracker0;
        QTest::newRow("broken escape") << xt + QStringLiteral("&dn=50%25%2&tr=") + tracker0;
        // The bytes FF and FE cannot occur in UTF-8, so decoding this name loses information and
        // the two routes must lose it alike.
        QTest::newRow("not UTF-8") << xt + QStringLiteral("&dn=%FF%FE") + trackerItems(13);
        QTest::newRow("fragment") << xt + QStringLiteral("&dn=a#") + tracker0;
        QTest::newRow("two names") << xt + QStringLiteral("&dn=first&dn=second&x.pe=1.2.3.4:5") + trackerItems(2);
        QTest::newRow("typical index link") << xt + QStringLiteral("&dn=Show.S01E02.1080p.WEB.H264-GRP");
        QTest::newRow("name with spaces and brackets") << xt + QStringLiteral("&dn=Show+S01E02+%5B1080p%5D%20(x)");
        QTest::newRow("trackers before the name") << xt + trackerItems(4) + QStringLiteral("&dn=a&tr=udp%3A%2F%2F127.0.0.1%3A1");
        QTest::newRow("base-32 hash") << QStringLiteral("magnet:?xt=urn:btih:ABCDEFGHIJKLMNOPQRSTUVWXYZ234567&dn=b");
        QTest::newRow("not a link") << QStringLiteral("http://example.org/a.torrent");
    }
    void readersPassMatchesTheSteps() {
        QFETCH(QString, link);
        // Stays empty unless each stage below succeeds, so a refusal at one of them means the
        // single pass must refuse too.
        std::optional<QUrl> expected;
        // Strict mode makes malformed text an invalid QUrl, where the default mode would try to
        // repair it.
        const QUrl sent(link, QUrl::StrictMode);
        if (isAcceptableMagnetLink(sent)) {
            // Completion runs before and after rebuilding, so a built-in tracker that rebuilding
            // leaves out is added again. Acceptance is tested again in between because completion
            // has changed the link.
            const QUrl completed = addingMissingTrackers(sent);
            if (isAcceptableMagnetLink(completed))
                if (const std::optional<QUrl> rebuilt = rebuiltMagnetLink(completed))
                    expected = addingMissingTrackers(*rebuilt);
        }
        const std::optional<QUrl> got = completedIndexMagnetLink(link);
        // Comparing presence first is what allows expected to be dereferenced below once got holds
        // a link.
        QCOMPARE(got.has_value(), expected.has_value());
        if (got)
            QCOMPARE(got->toString(QUrl::FullyEncoded), expected->toString(QUrl::FullyEncoded));
    }
};

GF_TEST(MagnetTest)

} // namespace tst_magnet

#include "tst_magnet.moc"
