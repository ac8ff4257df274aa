/*
 * Tests the poster loader against a local fake web server, and the text helpers that prepare names
 * and rates for display. A poster path first becomes a URL or is refused; asking for the image of
 * that URL returns a null image and starts the fetch, and a signal later reports success or
 * failure. The tests therefore create their signal spy before asking, wait for the signal, then
 * ask again and count what reached the server. The text tests need no server and compare strings,
 * or the lines of a real text layout.
 */
#include "views/shared/poster_loader.h"
#include "views/shared/ui_font.h"
#include "views/shared/view_text.h"

#include "support/fake_web_server.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

namespace tst_poster_loader {

namespace {

// Encodes a solid image in memory; the buffer writes straight into the returned byte array, so no
// file is needed.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The default 4 by 6 size is what the cache test later expects back, so a decoded poster can be
// told from a null image.
FakeResponse png(int width = 4, int height = 6) {
    FakeResponse response = FakeResponse::text(pngBytes(width, height));
    response.contentType = "image/png";
    return response;
}

} // namespace

class PosterLoaderTests : public QObject {
    Q_OBJECT
private slots:
    void posterAddresses_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("plain") << "/abc123.jpg" << "https://image.tmdb.org/t/p/w92/abc123.jpg";
        QTest::newRow("dash and underscore") << "/a-b_C.png" << "https://image.tmdb.org/t/p/w92/a-b_C.png";
        QTest::newRow("dot first") << "/.hidden" << "";
        QTest::newRow("parent folder") << "/../admin" << "";
        QTest::newRow("query") << "/a.jpg?x=1" << "";
        QTest::newRow("fragment") << "/a.jpg#top" << "";
        // Two leading slashes would make a URL resolver read the next part as a host, so this must
        // not pass as a path.
        QTest::newRow("other host") << "//evil.example/a.jpg" << "";
        QTest::newRow("no slash") << "a.jpg" << "";
        QTest::newRow("space") << "/a b.jpg" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("slash alone") << "/" << "";
    }
    void posterAddresses() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        PosterLoader loader;
        const auto url = loader.posterUrl(path);
        // A refused path gives no URL, which is turned into an empty string here to match the
        // empty expected column.
        QCOMPARE(url ? url->toString() : QString(), expected);
        QVERIFY(!loader.posterUrl(std::nullopt));
    }

    void oneRequestPerAddressAndRefusedPathsFetchNothing() {
        FakeWebServer server;
        server.on("GET", "/t/p/w92/one.png", png());
        PosterLoader loader(server.url().toString());
        // These refusals come before the counts at the end, so a fetch started by one of them
        // would push the total above one.
        for (const QString& bad : {QStringLiteral("/../one.png"), QStringLiteral("/one.png?x"), QStringLiteral("//h/x")})
            QVERIFY(!loader.posterUrl(bad));
        const QUrl url = *loader.posterUrl(QStringLiteral("/one.png"));
        QSignalSpy loaded(&loader, &PosterLoader::loaded);
        // Several rows ask before the answer comes: one request.
        QVERIFY(loader.image(url).isNull());
        // No event loop has run since the first call, so the answer cannot have arrived and this
        // call meets a request still under way.
        QVERIFY(loader.image(url).isNull());
        QVERIFY(loaded.wait(5000));
        QCOMPARE(loaded.first().first().toUrl(), url);
        QCOMPARE(loader.image(url).size(), QSize(4, 6));
        QCOMPARE(loader.image(url).size(), QSize(4, 6));
        // Counted on both sides: what the server received and what the loader says it started. The
        // two calls after loading must be answered from memory.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(loader.requestsStarted(), 1);
    }

    void failuresAreNotAskedAgain_data() {
        QTest::addColumn<FakeResponse>("response");
        QTest::newRow("404") << FakeResponse::withStatus(404);
        // The reply arrives, but its body cannot be decoded as an image; this has to count as a
        // failure just like an error status.
        QTest::newRow("not an image") << FakeResponse::text("<html>nope</html>");
    }
    void failuresAreNotAskedAgain() {
        QFETCH(FakeResponse, response);
        FakeWebServer server;
        server.on("GET", "/t/p/w92/x.jpg", response);
        PosterLoader loader(server.url().toString());
        const QUrl url = *loader.posterUrl(QStringLiteral("/x.jpg"));
        QSignalSpy failed(&loader, &PosterLoader::failed);
        QVERIFY(loader.image(url).isNull());
        QVERIFY(failed.wait(5000));
        QVERIFY(loader.hasFailed(url));
        QVERIFY(loader.image(url).isNull());
        // A repeated request would reach the server only once the event loop runs, so the count is
        // taken after a short wait.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 1);
    }

    void theCacheStaysWithinItsBound() {
        FakeWebServer server;
        // About 4 MB decoded each: twelve of them cannot all stay within 32 MiB.
        server.setFallback([](const FakeRequest&) { return png(1000, 1000); });
        PosterLoader loader(server.url().toString());
        QSignalSpy loaded(&loader, &PosterLoader::loaded);
        for (int i = 0; i < 12; ++i)
            loader.image(*loader.posterUrl(QStringLiteral("/p%1.png").arg(i)));
        // The bound is checked only after all twelve images have arrived, when the cache has had
        // to drop some of them.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 12, 20000);
        QVERIFY(loader.cachedBytes() <= PosterLoader::kCacheBytes);
        // Rules out a loader that meets the bound by keeping nothing.
        QVERIFY(loader.cachedBytes() > 0);
    }

    void breakableNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString z(QChar(0x200B));
        // U+200B is a zero-width space, which allows a line break without showing. It goes after a
        // separator, so the separator stays at the end of the upper line.
        QTest::newRow("dots, dashes, underscores") << "a.b-c_d" << "a." + z + "b-" + z + "c_" + z + "d";
        QTest::newRow("none at the end") << "x264." << "x264.";
        QTest::newRow("runs") << "a..b" << "a." + z + "." + z + "b";
        QTest::newRow("spaces stay") << "Show Name 1080p" << "Show Name 1080p";
        QTest::newRow("empty") << "" << "";
        const QString j(QChar(0x2060));
        // U+2060 is the word joiner, which forbids a break. It follows the dot in "DDP5.1" and
        // "H.265", while the dot between "DL" and "DDP5" still gets a break.
        QTest::newRow("codec and channels whole")
            << "WEB-DL.DDP5.1.H.265-NTb" << "WEB-" + z + "DL." + z + "DDP5." + j + "1." + z + "H." + j + "265-" + z + "NTb";
        // Digits on both sides of a dot are not enough to join them: "04.2160p" may break, unlike
        // "5.1".
        QTest::newRow("resolution after an episode code")
            << "S04E04.2160p.x265" << "S04E04." + z + "2160p." + z + "x265";
        QTest::newRow("audio after a year") << "2024.AAC2.0" << "2024." + z + "AAC2." + j + "0";
    }
    void breakableNames() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(ViewText::breakableName(name), shown);
    }

    // A long name wraps only after its separators, never inside "H.264" or "Gaugamela".
    void releaseNamesWrapAfterSeparators() {
        const QString name = QStringLiteral("The.Expanse.S05E04.Gaugamela.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb");
        QTextLayout layout(ViewText::breakableName(name), uiFont(10, QFont::Medium));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A width this narrow forces several breaks, which the check on the line count
            // confirms.
            line.setLineWidth(70);
            lines.append(
                layout.text().mid(line.textStart(), line.textLength()).remove(QChar(0x200B)).remove(QChar(0x2060)));
        }
        layout.endLayout();
        QVERIFY2(lines.size() > 3, qPrintable(lines.join(u'|')));
        // With the invisible characters removed, the joined lines must give the name back, so
        // wrapping neither loses nor adds a visible character.
        QCOMPARE(lines.join(QString()), name);
        // The last line is left out because it ends where the name ends, not at a separator.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QVERIFY2(QStringLiteral(".-_").contains(lines[i].back()), qPrintable(lines.join(u'|')));
            QVERIFY2(!lines[i].endsWith(QStringLiteral("H.")) && !lines[i].endsWith(QStringLiteral("DDP5.")),
                     qPrintable(lines.join(u'|')));
        }
    }

    void trimmingKeepsLineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces") << "  Lost  " << "Lost";
        QTest::newRow("tabs") << "\tLost\t" << "Lost";
        // Only the outer ends are trimmed, and a line break stops the trimming: the space before
        // the final break stays.
        QTest::newRow("line break kept") << "\nLost \n" << "\nLost \n";
        QTest::newRow("inner kept") << " Law  &  Order " << "Law  &  Order";
        QTest::newRow("blank") << " \t " << "";
        // Covers Unicode spaces beyond the plain one, among them the no-break and the ideographic
        // space, at both ends.
        QTest::newRow("every space separator") << QString::fromUtf8("\u00A0\u2002\u202F\u205F\u3000Lost\u00A0\u1680")
                                               << "Lost";
        QTest::newRow("inner no-break kept") << QString::fromUtf8("Law\u00A0&\u00A0Order\u00A0")
                                             << QString::fromUtf8("Law\u00A0&\u00A0Order");
    }
    void trimmingKeepsLineBreaks() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ViewText::trimSpacesAndTabs(text), expected);
    }

    void sizesUseThousands() {
        // The default locale is process-wide and is fixed here so that the decimal point does not
        // depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Units are powers of 1000: 700000 / 1000 is 700, where 1024 would give about 684.
        QCOMPARE(ViewText::rateText(700000), QStringLiteral("700 KB/s"));
        QCOMPARE(ViewText::rateText(1500000), QStringLiteral("1.5 MB/s"));
        QLocale::setDefault(QLocale::c());
    }
};

GF_TEST(PosterLoaderTests)

} // namespace tst_poster_loader

#include "tst_poster_loader.moc"
