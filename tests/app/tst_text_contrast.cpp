// Walks every state of the screenshot program, in both themes, and measures each text it draws
// against the background it is drawn on: the colour must be one of the palette's text roles, and
// every text 4.5:1 (large text 3:1).
#include "state_walk_helpers.h"
#include "support/test_registry.h"
#include "views/settings/settings_view.h"
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/welcome_presenter.h"
#include "views/welcome/welcome_view.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTest>
#include <QTextItem>
#include <QWidget>

namespace tst_text_contrast {

namespace {

struct DrawnText {
    QString text;
    QColor colour;      // the pen's own colour
    double opacity = 1; // the painter's
    QRectF rect;        // in the root's coordinates
    bool large = false;
    // What the fills drawn under it come to at their own colours, as a fade settles; invalid where
    // a picture lies under it, or no opaque fill.
    QColor settledBackground;
    // The parts of it that later opaque fills hide.
    QPainterPath hidden;
    // Translucent fills drawn over it later (a veil), in the order drawn.
    QList<QColor> covers;
};

// A paint engine that draws nothing and notes every text item with its colour and place, and
// every fill with its colour and shape.
class TextRecorder : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF& rect, const QPixmap&, const QRectF&) override { notePicture(rect); }
    void drawImage(const QRectF& rect, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        notePicture(rect);
    }
    void drawTiledPixmap(const QRectF& rect, const QPixmap&, const QPointF&) override { notePicture(rect); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode)
            return;
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        drawPath(path);
    }
    void drawPath(const QPainterPath& path) override {
        const QBrush brush = state->brush();
        if (brush.style() != Qt::SolidPattern || brush.color().alpha() == 0)
            return;
        QPainterPath placed = state->transform().map(path);
        // What the painter's clip cuts away is not drawn.
        if (painter() && painter()->hasClipping())
            placed = placed.intersected(state->transform().map(painter()->clipPath()));
        m_layers.append({placed, brush.color(), false});
        // A translucent fill drawn over a text dims it and what lies under it alike; an opaque one
        // hides it: only what is left in sight is judged.
        if (brush.color().alpha() < 255 || state->opacity() < 1) {
            const QColor cover = Palette::withOpacity(brush.color(), state->opacity());
            for (DrawnText& drawn : texts)
                if (placed.contains(drawn.rect.center()))
                    drawn.covers.append(cover);
            return;
        }
        texts.removeIf([&placed](const DrawnText& drawn) { return placed.contains(drawn.rect); });
        for (DrawnText& drawn : texts)
            if (placed.intersects(drawn.rect))
                drawn.hidden = drawn.hidden.united(placed);
    }
    Type type() const override { return User; }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QString text = item.text().trimmed();
        if (text.isEmpty())
            return;
        if (state->pen().style() == Qt::NoPen)
            return;
        const QRectF local(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        const QFont font = item.font();
        const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        const bool large = pixels >= 24 || (pixels >= 18.6 && font.weight() >= QFont::Bold);
        QRectF rect = state->transform().mapRect(local);
        // What the painter's clip cuts away is not drawn.
        if (painter() && painter()->hasClipping()) {
            const QRectF clip = state->transform().map(painter()->clipPath()).boundingRect();
            if (!clip.intersects(rect))
                return;
            rect = rect.intersected(clip);
        }
        texts.append(
            {text, state->pen().color(), state->opacity(), rect, large, settledUnder(rect.center()), {}, {}});
    }

    QList<DrawnText> texts;

private:
    struct Layer {
        QPainterPath shape;
        QColor colour;
        bool picture;
    };

    void notePicture(const QRectF& rect) {
        QPainterPath shape;
        shape.addRect(rect);
        m_layers.append({state->transform().map(shape), QColor(), true});
    }

    // The fills under a point from the topmost opaque one up, laid over each other at their own
    // colours (without the painter's opacity).
    QColor settledUnder(QPointF point) const {
        qsizetype base = m_layers.size() - 1;
        for (; base >= 0; --base) {
            const Layer& layer = m_layers[base];
            if (!layer.shape.contains(point))
                continue;
            if (layer.picture)
                return {};
            if (layer.colour.alpha() == 255)
                break;
        }
        if (base < 0)
            return {};
        QColor colour = m_layers[base].colour;
        for (qsizetype i = base + 1; i < m_layers.size(); ++i)
            if (m_layers[i].shape.contains(point))
                colour = Palette::over(m_layers[i].colour, colour);
        return colour;
    }

    QList<Layer> m_layers;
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

// The colour most pixels of the rectangle have: the background a text lies on. The pixels of an
// opaque text's own colour are its glyphs, which outnumber any one colour of a gradient.
// Pixels hidden by what is drawn over the text are not under it.
QColor backgroundUnder(const QImage& image, const QRectF& rect, const QColor& text = QColor(),
                       const QPainterPath& hidden = QPainterPath()) {
    const QRect area = rect.toAlignedRect().intersected(image.rect());
    const QRgb glyph = text.isValid() && text.alpha() == 255 ? text.rgb() : 0;
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QRgb pixel = image.pixel(x, y) | 0xff000000;
                pixel != glyph && (hidden.isEmpty() || !hidden.contains(QPointF(x + 0.5, y + 0.5))))
                ++counts[pixel];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The contrast of a text on its background once the translucent fills drawn over both are laid on
// them. A background read off the finished picture already has them; one of settled fills not yet.
double contrastUnderCovers(const QColor& text, QColor background, bool backgroundCovered,
                           const QList<QColor>& covers) {
    if (backgroundCovered)
        for (auto cover = covers.crbegin(); cover != covers.crend(); ++cover) {
            const double a = cover->alphaF();
            if (a >= 1)
                return 1;
            const auto lift = [a](double after, double top) { return std::clamp((after - a * top) / (1 - a), 0.0, 1.0); };
            background = QColor::fromRgbF(float(lift(background.redF(), cover->redF())),
                                          float(lift(background.greenF(), cover->greenF())),
                                          float(lift(background.blueF(), cover->blueF())));
        }
    QColor shownText = Palette::over(text, background);
    for (const QColor& cover : covers) {
        shownText = Palette::over(cover, shownText);
        background = Palette::over(cover, background);
    }
    return Palette::contrast(shownText, background);
}

// Widgets drawn disabled on purpose: their texts need not be readable.
QList<QRect> disabledAreas(QWidget* root) {
    QList<QRect> areas;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (!child->isEnabled() && child->isVisibleTo(root))
            areas.append(QRect(child->mapTo(root, QPoint(0, 0)), child->size()));
    return areas;
}

// The text colours of a theme's roles, and its ink.
struct Roles {
    QList<QColor> colours;
    QColor ink;
    double quietAlpha = 0;
};

Roles rolesOf(AppTheme theme) {
    const AppTheme before = Palette::currentTheme();
    Palette::setCurrentTheme(theme);
    Roles out;
    for (const Palette::TextPair& pair : Palette::textPairs())
        out.colours.append(pair.text);
    out.ink = Palette::ink();
    out.quietAlpha = Palette::quietInk().alphaF();
    Palette::setCurrentTheme(before);
    return out;
}

bool isRole(const Roles& roles, const QColor& colour) {
    // Ink from quiet ink up is ink, whatever its strength.
    if (colour.rgb() == roles.ink.rgb() && colour.alphaF() >= roles.quietAlpha - 0.01)
        return true;
    return std::any_of(roles.colours.cbegin(), roles.colours.cend(), [&colour](const QColor& c) {
        return std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
               std::abs(c.blue() - colour.blue()) <= 2 && std::abs(c.alpha() - colour.alpha()) <= 3;
    });
}

// The guide draws a picture of the program that is light in either theme, and animates it: some of
// its states are caught while a text fades in or out with what lies under it, or while a pulse
// passes over it. There a text is judged in the light theme's roles. A text that is still changing
// (it differs a moment earlier) is judged as it settles: in its pen's colour (without the painter's
// opacity, which is the fade) on the fills drawn under it at their own colours, or where it lies on
// a picture (the desktop), on the picture's pixels. A text that has settled, and every text elsewhere, is judged
// as drawn: the painter's opacity is part of its colour and the background is what the grabbed
// picture shows.
QList<DrawnText> recordTexts(QWidget* root) {
    RecordingDevice device(root->size());
    {
        QPainter painter(&device);
        root->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return device.texts();
}

// The guide's texts that are still changing: those drawn a moment earlier in another strength or
// colour, under other veils (a pulse), or not at all.
QList<bool> stillChanging(WelcomeView* view, QWidget* root, const QList<DrawnText>& now) {
    constexpr double kMoment = 0.05;
    const double t = view->sceneTime();
    const double live = view->liveTime();
    const bool finished = view->finished();
    view->setMoment(std::max(0.0, t - kMoment), std::max(0.0, live - kMoment), finished);
    QList<DrawnText> before = recordTexts(root);
    view->setMoment(t, live, finished);
    QList<bool> changing;
    for (const DrawnText& drawn : now) {
        const auto same = std::find_if(before.begin(), before.end(), [&](const DrawnText& earlier) {
            return earlier.text == drawn.text && earlier.colour == drawn.colour &&
                   std::abs(earlier.opacity - drawn.opacity) < 0.002 && earlier.covers == drawn.covers;
        });
        changing.append(same == before.end());
        if (same != before.end())
            before.erase(same);
    }
    return changing;
}

// Notes that say why a control cannot be used: read whether or not it can.
bool readEvenWhenDisabled(const QString& text) {
    return text == QString::fromUtf8(SettingsView::kNoFeedNote);
}

QStringList textFaults(QWidget* root, const Roles& themeRoles, const Roles& guideRoles) {
    QStringList faults;
    const bool guide = qobject_cast<WelcomeView*>(root) || root->findChild<WelcomeView*>();
    const Roles& roles = guide ? guideRoles : themeRoles;
    const QImage image = root->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QList<DrawnText> texts = recordTexts(root);
    auto* view = qobject_cast<WelcomeView*>(root);
    if (!view)
        view = root->findChild<WelcomeView*>();
    const QList<bool> changing = guide ? stillChanging(view, root, texts) : QList<bool>(texts.size(), false);
    const QList<QRect> disabled = disabledAreas(root);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const DrawnText& drawn = texts[i];
        const bool fading = changing[i] && drawn.opacity < 1;
        const QColor colour = fading ? drawn.colour : Palette::withOpacity(drawn.colour, drawn.opacity);
        if (colour.alpha() == 0 || drawn.opacity <= 0 || !drawn.rect.intersects(QRectF(image.rect())))
            continue;
        const QPoint centre = drawn.rect.center().toPoint();
        if (!readEvenWhenDisabled(drawn.text) &&
            std::any_of(disabled.cbegin(), disabled.cend(), [&](const QRect& r) { return r.contains(centre); }))
            continue;
        const bool settling = fading && drawn.settledBackground.isValid();
        const QColor background =
            settling
                ? drawn.settledBackground
                : backgroundUnder(image, drawn.rect, drawn.opacity >= 1 ? colour : QColor(), drawn.hidden);
        // A veil still moving is judged where it settles (the picture already shows it).
        const double ratio = contrastUnderCovers(colour, background, !settling, changing[i] ? QList<QColor>() : drawn.covers);
        // Every text a user reads: 4.5:1, large text 3:1, whatever its role.
        const double minimum = drawn.large ? 3.0 : 4.5;
        const QString name = QStringLiteral("rgba(%1, %2, %3, %4)")
                                 .arg(colour.red())
                                 .arg(colour.green())
                                 .arg(colour.blue())
                                 .arg(colour.alphaF(), 0, 'f', 2);
        if (!isRole(roles, colour))
            faults.append(
                QStringLiteral("\"%1\" in %2, not a text colour of the palette").arg(drawn.text, name));
        if (ratio + 0.005 < minimum)
            faults.append(QStringLiteral("\"%1\" in %2 on %3: %4:1, needs %5:1")
                              .arg(drawn.text, name, background.name())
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
        QCOMPARE(texts.first().colour, Palette::cream());
        QCOMPARE(texts.first().opacity, 0.5);
        QVERIFY(texts.first().rect.contains(QPointF(65, 55)));
        const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(backgroundUnder(image, texts.first().rect), QColor(Qt::black));
    }

    // A text fading in with its card is judged on the card's own colour; a text under a later
    // opaque fill is not in sight; a text on a picture has no settled fill under it.
    void recorderSettlesFadesAndSeesCover() {
        QImage picture(10, 10, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        RecordingDevice device(QSize(300, 100));
        {
            QPainter painter(&device);
            painter.fillRect(QRectF(0, 0, 300, 100), Palette::black());
            painter.setOpacity(0.4);
            painter.fillRect(QRectF(0, 0, 100, 50), Palette::cream());
            painter.fillRect(QRectF(0, 0, 100, 50), Palette::withOpacity(Palette::black(), 0.1));
            painter.setPen(Palette::black());
            painter.drawText(QPointF(10, 30), QStringLiteral("Fading"));
            painter.setOpacity(1);
            painter.drawText(QPointF(110, 30), QStringLiteral("Covered"));
            painter.drawText(QPointF(210, 30), QStringLiteral("Half"));
            painter.fillRect(QRectF(105, 0, 95, 50), Qt::white);
            painter.fillRect(QRectF(200, 0, 20, 50), Qt::white);
            painter.drawImage(QRectF(0, 60, 100, 40), picture);
            painter.drawText(QPointF(10, 85), QStringLiteral("On a picture"));
        }
        const QList<DrawnText> texts = device.texts();
        QStringList names;
        for (const DrawnText& drawn : texts)
            names.append(drawn.text);
        QCOMPARE(names, QStringList({QStringLiteral("Fading"), QStringLiteral("Half"),
                                     QStringLiteral("On a picture")}));
        QCOMPARE(texts[0].opacity, 0.4);
        QCOMPARE(texts[0].settledBackground.rgb(),
                 Palette::over(Palette::withOpacity(Palette::black(), 0.1), Palette::cream()).rgb());
        QVERIFY(!texts[1].hidden.isEmpty());
        QVERIFY(!texts[2].settledBackground.isValid());
    }

    // A veil drawn over a text dims it with what lies under it; the contrast is the same whether the
    // background is read before the veil or off the finished picture.
    void recorderSeesVeils() {
        const QColor panel(49, 59, 88);
        const QColor veil = Palette::withOpacity(Palette::black(), 0.38);
        RecordingDevice device(QSize(200, 50));
        {
            QPainter painter(&device);
            painter.fillRect(QRectF(0, 0, 200, 50), panel);
            painter.setPen(Palette::desktopQuietText());
            painter.drawText(QPointF(10, 30), QStringLiteral("Veiled"));
            painter.fillRect(QRectF(0, 0, 200, 50), veil);
        }
        const QList<DrawnText> texts = device.texts();
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().covers, QList<QColor>{veil});
        const QColor text = Palette::desktopQuietText();
        const double unveiled = Palette::contrast(Palette::over(text, panel), panel);
        const double settled = contrastUnderCovers(text, panel, false, texts.first().covers);
        const double onPicture = contrastUnderCovers(text, Palette::over(veil, panel), true, texts.first().covers);
        QVERIFY2(settled < unveiled - 1, qPrintable(QString::number(settled)));
        QVERIFY2(std::abs(settled - onPicture) < 0.05, qPrintable(QStringLiteral("%1 %2").arg(settled).arg(onPicture)));
    }

    // The guide keeps the still parts of its frames as pictures; a recording sees their texts.
    void recorderSeesTheGuidesKeptParts() {
        QWidget* guide = WelcomePresenter::makePanel({}, {}, [] { return 100.0; });
        auto* view = guide->findChild<WelcomeView*>();
        QVERIFY(view);
        view->setMoment(21.35, 24.0, true);
        guide->setAttribute(Qt::WA_DontShowOnScreen);
        guide->show();
        // The kept pictures are made by the first frame.
        guide->grab();
        RecordingDevice device(guide->size());
        {
            QPainter painter(&device);
            guide->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        QStringList names;
        for (const DrawnText& drawn : device.texts())
            names.append(drawn.text);
        for (const char* text : {"Tue 9:41", "Series Watchlist", "Home Folder", "Harbour Lights"})
            QVERIFY2(names.contains(QString::fromUtf8(text)), text);
        QVERIFY(std::any_of(names.cbegin(), names.cend(),
                            [](const QString& name) { return name.startsWith(u"That\u2019s the tour"); }));
        delete guide;
    }

    void everyTextReadable_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void everyTextReadable() {
        QFETCH(AppTheme, theme);
        Palette::applyTheme(theme);
        const Roles themeRoles = rolesOf(theme);
        const Roles guideRoles = rolesOf(AppTheme::light);
        ScreenshotContext context(theme);
        QVERIFY(Screenshots::all().size() > 50);
        const QStringList faults = faultsOverStates(
            context, [&](QWidget* root) { return textFaults(root, themeRoles, guideRoles); });
        for (const QString& fault : std::as_const(faults))
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults")));
    }
};

GF_TEST(TextContrastTest)

} // namespace tst_text_contrast

#include "tst_text_contrast.moc"
