// Walks every state of the screenshot program, in both themes, and measures each text it draws
// against the background it is drawn on: the colour must be one of the palette's text roles and
// as readable as that role promises.
#include "state_walk_helpers.h"
#include "support/test_registry.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QTextItem>
#include <QWidget>
#include <memory>

namespace {

struct DrawnText {
    QString text;
    QColor colour; // with the painter's opacity
    QRectF rect;   // in the root's coordinates
    bool large = false;
};

// A paint engine that draws nothing and notes every text item with its colour and place.
class TextRecorder : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    Type type() const override { return User; }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QString text = item.text().trimmed();
        if (text.isEmpty())
            return;
        QColor colour = state->pen().color();
        if (state->pen().style() == Qt::NoPen)
            return;
        colour = Palette::withOpacity(colour, state->opacity());
        const QRectF local(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        const QFont font = item.font();
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        const bool large = pixels >= 24 || (pixels >= 18.6 && font.weight() >= QFont::Bold);
        texts.append({text, colour, state->transform().mapRect(local), large});
    }

    QList<DrawnText> texts;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QList<DrawnText> texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

// The colour most pixels of the rectangle have: the background a text lies on.
QColor backgroundUnder(const QImage& image, const QRectF& rect) {
    const QRect area = rect.toAlignedRect().intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// Widgets drawn disabled on purpose: their texts need not be readable.
QList<QRect> disabledAreas(QWidget* root) {
    QList<QRect> areas;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (!child->isEnabled() && child->isVisibleTo(root))
            areas.append(QRect(child->mapTo(root, QPoint(0, 0)), child->size()));
    return areas;
}

struct Role {
    QColor colour;
    double minimum;
};

const Role* roleOf(const QList<Role>& roles, const QColor& colour) {
    // Ink from quiet ink up is ink, whatever its strength.
    static const Role strongInk{QColor(), 4.5};
    const QColor ink = Palette::ink();
    if (colour.rgb() == ink.rgb() && colour.alphaF() >= Palette::quietInk().alphaF() - 0.01)
        return &strongInk;
    const Role* found = nullptr;
    for (const Role& role : roles) {
        const QColor c = role.colour;
        if (std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
            std::abs(c.blue() - colour.blue()) <= 2 && std::abs(c.alpha() - colour.alpha()) <= 3 &&
            (!found || role.minimum < found->minimum))
            found = &role;
    }
    return found;
}

QStringList textFaults(QWidget* root, const QList<Role>& roles) {
    QStringList faults;
    const QImage image = root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    RecordingDevice device(root->size());
    {
        QPainter painter(&device);
        root->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QList<QRect> disabled = disabledAreas(root);
    for (const DrawnText& drawn : device.texts()) {
        if (drawn.colour.alpha() == 0 || !drawn.rect.intersects(QRectF(image.rect())))
            continue;
        const QPoint centre = drawn.rect.center().toPoint();
        if (std::any_of(disabled.cbegin(), disabled.cend(),
                        [&](const QRect& r) { return r.contains(centre); }))
            continue;
        const QColor background = backgroundUnder(image, drawn.rect);
        const double ratio = Palette::contrast(Palette::over(drawn.colour, background), background);
        const Role* role = roleOf(roles, drawn.colour);
        const double minimum = drawn.large ? 3.0 : role ? role->minimum : 4.5;
        const QString colour = QStringLiteral("rgba(%1, %2, %3, %4)")
                                   .arg(drawn.colour.red())
                                   .arg(drawn.colour.green())
                                   .arg(drawn.colour.blue())
                                   .arg(drawn.colour.alphaF(), 0, 'f', 2);
        if (!role)
            faults.append(
                QStringLiteral("\"%1\" in %2, not a text colour of the palette").arg(drawn.text, colour));
        if (ratio + 0.005 < minimum)
            faults.append(QStringLiteral("\"%1\" in %2 on %3: %4:1, needs %5:1")
                              .arg(drawn.text, colour, background.name())
                              .arg(ratio, 0, 'f', 2)
                              .arg(minimum));
    }
    return faults;
}

} // namespace

class TextContrastTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Palette::applyTheme(AppTheme::light); }

    // The recorder finds a text where it is drawn and the colour it is drawn in.
    void recorderFindsTextAndColour() {
        QWidget root;
        root.resize(200, 100);
        root.setAutoFillBackground(true);
        auto* child = new QWidget(&root);
        child->setGeometry(50, 40, 100, 30);
        struct Painted : QObject {
            bool eventFilter(QObject* object, QEvent* event) override {
                if (event->type() == QEvent::Paint) {
                    QPainter painter(static_cast<QWidget*>(object));
                    painter.fillRect(static_cast<QWidget*>(object)->rect(), Palette::black());
                    painter.setOpacity(0.5);
                    painter.setPen(Palette::cream());
                    painter.drawText(QPointF(10, 20), QStringLiteral("Readable"));
                    return true;
                }
                return false;
            }
        } painted;
        child->installEventFilter(&painted);
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        RecordingDevice device(root.size());
        {
            QPainter painter(&device);
            root.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const QList<DrawnText> texts = device.texts();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().text, QStringLiteral("Readable"));
        QCOMPARE(texts.first().colour.alpha(), 128);
        QVERIFY(texts.first().rect.contains(QPointF(65, 55)));
        const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(backgroundUnder(image, texts.first().rect), QColor(Qt::black));
    }

    void everyTextReadable_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void everyTextReadable() {
        QFETCH(AppTheme, theme);
        Palette::applyTheme(theme);
        QList<Role> roles;
        for (const Palette::TextPair& pair : Palette::textPairs())
            roles.append({pair.text, pair.minimumContrast});
        ScreenshotContext context(theme);
        QVERIFY(Screenshots::all().size() > 50);
        // The guide's pictures of the program are caught mid-fade on purpose; they are drawn in the
        // picture's own fixed colours, not the theme's.
        const QStringList faults = faultsOverStates(
            context, [&roles](QWidget* root) { return textFaults(root, roles); },
            [](const QString& name) { return name.startsWith(u"guide-"); });
        for (const QString& fault : std::as_const(faults))
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults")));
    }
};

GF_TEST(TextContrastTest)
#include "tst_text_contrast.moc"
