/*
 * Checks that the palette's colours keep enough contrast in both the light and the dark theme.
 * Each themed test runs once per theme row, applies that theme through a scope object and only
 * then reads the palette, since the colours follow the applied theme. Pair lists go through one
 * helper that returns readable failure lines, so a single run names each pair that falls short.
 */
#include "views/shared/palette_colors.h"

#include "support/test_registry.h"

#include <QTest>

#include <cmath>

namespace tst_palette_contrast {

namespace {

using Palette::contrast;
using Palette::over;

// The applied theme is shared state, so the destructor puts the light theme back even when a
// failing check returns early from the test.
struct ThemeScope {
    explicit ThemeScope(AppTheme theme) { Palette::applyTheme(theme); }
    ~ThemeScope() { Palette::applyTheme(AppTheme::light); }
};

// The pairs that fall short of their contrast, each laid on the current theme's paper.
QStringList shortOfContrast(const QList<Palette::TextPair>& pairs) {
    const QColor paper = Palette::paper();
    QStringList failures;
    for (const Palette::TextPair& pair : pairs) {
        // Ratios are taken between flattened colours: a translucent background is laid on the
        // paper first, then the text on that result.
        const QColor background = over(pair.background, paper);
        const double ratio = contrast(over(pair.text, background), background);
        // The tiny allowance keeps a ratio equal to its minimum from failing through
        // floating-point rounding.
        if (ratio + 1e-9 < pair.minimumContrast)
            failures.append(QStringLiteral("%1: %2:1, needs %3:1")
                                .arg(QString::fromLatin1(pair.name))
                                .arg(ratio, 0, 'f', 2)
                                .arg(pair.minimumContrast));
    }
    return failures;
}

} // namespace

class PaletteContrastTests : public QObject {
    Q_OBJECT

private slots:
    void contrastMethodMatchesKnownRatios() {
        QCOMPARE(std::round(contrast(Qt::black, Qt::white) * 100) / 100, 21.0);
        // Grey 118 has a relative luminance of about 0.181, so 1.05 / 0.231 gives 4.54.
        QCOMPARE(std::round(contrast(QColor(118, 118, 118), Qt::white) * 100) / 100, 4.54);
    }

    void everyTextPairIsReadable_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }

    void everyTextPairIsReadable() {
        QFETCH(AppTheme, theme);
        ThemeScope scope(theme);
        const QList<Palette::TextPair> pairs = Palette::textPairs();
        // An emptied or much shortened list would yield no failures and pass unnoticed.
        QVERIFY(pairs.size() >= 8);
        const QStringList failures = shortOfContrast(pairs);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    // An outline has to stand apart from the paper it surrounds.
    void outlinesShowOnPaper_data() { everyTextPairIsReadable_data(); }
    void outlinesShowOnPaper() {
        QFETCH(AppTheme, theme);
        ThemeScope scope(theme);
        QVERIFY2(contrast(Palette::outline(), Palette::paper()) >= 3,
                 qPrintable(QString::number(contrast(Palette::outline(), Palette::paper()))));
    }

    // Controls and symbols a user has to find: 3:1 against what lies beside them.
    void everyControlStandsApart_data() { everyTextPairIsReadable_data(); }
    void everyControlStandsApart() {
        QFETCH(AppTheme, theme);
        ThemeScope scope(theme);
        const QList<Palette::TextPair> pairs = Palette::controlPairs();
        QVERIFY(!pairs.isEmpty());
        const QStringList failures = shortOfContrast(pairs);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }
};

GF_TEST(PaletteContrastTests)

} // namespace tst_palette_contrast

#include "tst_palette_contrast.moc"
