#include "views/shared/palette_colors.h"

#include "support/test_registry.h"

#include <QTest>

#include <cmath>

namespace {

using Palette::contrast;
using Palette::over;

struct ThemeScope {
    explicit ThemeScope(AppTheme theme) { Palette::applyTheme(theme); }
    ~ThemeScope() { Palette::applyTheme(AppTheme::light); }
};

} // namespace

class PaletteContrastTests : public QObject {
    Q_OBJECT

private slots:
    void contrastMethodMatchesKnownRatios() {
        QCOMPARE(std::round(contrast(Qt::black, Qt::white) * 100) / 100, 21.0);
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
        const QColor paper = Palette::paper();
        const QList<Palette::TextPair> pairs = Palette::textPairs();
        QVERIFY(pairs.size() >= 8);
        QStringList failures;
        for (const Palette::TextPair& pair : pairs) {
            const QColor background = over(pair.background, paper);
            const QColor text = over(pair.text, background);
            const double ratio = contrast(text, background);
            if (ratio + 1e-9 < pair.minimumContrast)
                failures.append(QStringLiteral("%1: %2:1, needs %3:1")
                                    .arg(QString::fromLatin1(pair.name))
                                    .arg(ratio, 0, 'f', 2)
                                    .arg(pair.minimumContrast));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    // An outline has to stand apart from the paper it surrounds.
    void outlinesShowOnPaper_data() { everyTextPairIsReadable_data(); }
    void outlinesShowOnPaper() {
        QFETCH(AppTheme, theme);
        ThemeScope scope(theme);
        QVERIFY2(contrast(Palette::outline(), Palette::paper()) >= 1.8,
                 qPrintable(QString::number(contrast(Palette::outline(), Palette::paper()))));
    }
};

GF_TEST(PaletteContrastTests)
#include "tst_palette_contrast.moc"
