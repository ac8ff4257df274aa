/*
 * Builds the small popup that shows the app's name, version, guide buttons and acknowledgements,
 * and the sidebar button that opens it. A click on the sidebar button makes a new panel, sizes it,
 * places it beside the button and only then shows it; closing the panel deletes it. The engine's
 * version is filled in last, at once when it is known and otherwise through a signal, so the panel
 * may be on screen before that line is complete. Clicks on the guide buttons go to the callbacks
 * passed in with the panel's actions.
 */
#include "app/about_panel.h"

#include "app/app_version.h"
#include "app/content_parts.h"
#include "engine/transmission_engine.h"
#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"

#include "app_build.h"
#include "build_config.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString kDash = QStringLiteral("\u2014");

// Keeps an empty version or build number from leaving a gap in the version line.
QString aboutOrDash(const QString& text) {
    return text.isEmpty() ? kDash : text;
}

// The capsule-outlined text of the guide buttons.
class TextBlockButton : public QAbstractButton {
public:
    static constexpr int kPadX = 11;
    static constexpr int kPadY = 5;
    // The outline's width; painting insets the capsule by half of it.
    static constexpr qreal kStroke = 1.25;

    TextBlockButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setFont(uiFont(10, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Padding counts on both sides: a text 60 wide and 12 high gives a button of 82 by 22.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 2 * kPadX, metrics.height() + 2 * kPadY);
    }

protected:
    // Presses in the corners outside the rounded ends do not count as hits. At 82 by 22 the radius
    // is 11, so a press at (0, 0) misses.
    bool hitButton(const QPoint& pos) const override {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        return capsule.contains(QPointF(pos));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so without this inset of 0.625 on each side the outer half
        // of the stroke would be cut off at the widget's edge.
        const QRectF shape = QRectF(rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
        QPainterPath capsule;
        capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.setFont(font());
        painter.setPen(Palette::accentText());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        painter.strokePath(capsule, QPen(Palette::brandPurple(), kStroke));
    }
};

// The faint line between the guides and the acknowledgements.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::withOpacity(Palette::ink(), 0.1));
    }
};

// A label that wraps within the panel's fixed width, as tall as its lines need.
InkLabel* wrapped(InkLabel* label) {
    // Wrapping is turned on first because the height asked for below depends on it. The size is
    // then fixed for the present text: a longer text set later would get no extra room.
    label->setWordWrap(true);
    const int width = AboutPanel::kWidth - 2 * AboutPanel::kPadding;
    label->setFixedSize(width, label->heightForWidth(width));
    return label;
}

} // namespace

// --- AboutLink -------------------------------------------------------------------------------

AboutLink::AboutLink(const QString& text, QUrl url, QWidget* parent) : QAbstractButton(parent), m_url(std::move(url)) {
    setText(text);
    setFont(uiFont(9));
    setCursor(Qt::PointingHandCursor);
    // Tooltips can be read as rich text; the conversion escapes the address so that it shows
    // literally.
    setToolTip(Qt::convertFromPlainText(m_url.toString()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // An empty or invalid address makes the click do nothing.
        if (m_url.isValid() && !m_url.isEmpty())
            QDesktopServices::openUrl(m_url);
    });
}

QSize AboutLink::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 1, metrics.height());
}

void AboutLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    // The underline goes on a copy, so the widget's own font, which sizeHint measures, stays as it
    // is.
    font.setUnderline(underMouse());
    painter.setFont(font);
    painter.setPen(Palette::secondaryInk());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// --- AboutPanel ------------------------------------------------------------------------------

AboutPanel::AboutPanel(TransmissionEngine* engine, AboutActions actions, QWidget* anchor, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_actions(std::move(actions)), m_anchor(anchor) {
    // Lets what lies behind the panel show in the corners that paintEvent leaves unpainted.
    setAttribute(Qt::WA_TranslucentBackground);
    RoundedMask::install(this, kCornerRadius);
    // Only the width is fixed. The height follows from the layout, and wrapped() relies on the
    // same width less the padding on both sides.
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(14);

    // Widgets made here without a parent get the panel as theirs when their layout joins its
    // stack, and are deleted with it.
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::original(QStringLiteral("app"), QSize(64, 64)));
    icon->setFixedSize(64, 64);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* name = new InkLabel(QStringLiteral("Glimmerfen"), uiFont(15, QFont::Bold), 1.0);
    m_version = new InkLabel(versionLine(versionString(), buildString()), uiFont(10), 0.45);
    names->addWidget(name, 0, Qt::AlignHCenter);
    names->addWidget(m_version, 0, Qt::AlignHCenter);
    stack->addLayout(names);

    auto* guides = new QHBoxLayout;
    guides->setSpacing(8);
    m_howTo = textBlock(QStringLiteral("How-To Guide"));
    m_welcome = textBlock(QStringLiteral("Welcome tour"));
    connect(m_howTo, &QAbstractButton::clicked, this, &AboutPanel::showHowTo);
    connect(m_welcome, &QAbstractButton::clicked, this, &AboutPanel::showWelcomeTour);
    // Equal stretches on both sides keep the pair of buttons centred.
    guides->addStretch(1);
    guides->addWidget(m_howTo);
    guides->addWidget(m_welcome);
    guides->addStretch(1);
    stack->addLayout(guides);

    stack->addWidget(new Divider);

    auto* thanks = new QVBoxLayout;
    thanks->setSpacing(8);
    thanks->addWidget(new InkLabel(QStringLiteral("ACKNOWLEDGEMENTS"), uiFont(9, QFont::DemiBold), 0.35));
    thanks->addWidget(
        wrapped(new InkLabel(QString::fromUtf8(kTransmissionNotice) + transmissionSite(), uiFont(9), 0.5)));
    // Holds just the prefix until the version arrives. It is not given a fixed size like the
    // wrapped notices, since its text still grows.
    m_engineLine = new InkLabel(QString::fromUtf8(kEngineLinePrefix), uiFont(9), 0.4);
    thanks->addWidget(m_engineLine);
    thanks->addWidget(wrapped(new InkLabel(QString::fromUtf8(kTmdbNotice), uiFont(9), 0.5)));
    m_link = new AboutLink(QString::fromUtf8(kTvmazeLink), tvmazeURL());
    thanks->addWidget(m_link, 0, Qt::AlignLeft);
    stack->addLayout(thanks);

    // The version is read once per run, in the background; the panel never waits for it.
    if (!engine) {
        showEngineVersion(kDash);
    } else if (const std::optional<QString> known = engine->knownDaemonVersion()) {
        showEngineVersion(*known);
    } else {
        // Connected before the probe starts, so that even an immediate answer is caught. With the
        // panel as receiver, the connection ends if the panel is deleted first.
        connect(engine, &TransmissionEngine::daemonVersionKnown, this, &AboutPanel::showEngineVersion);
        engine->probeDaemonVersion();
    }
}

QString AboutPanel::versionString() {
    return aboutOrDash(QStringLiteral(GLIMMERFEN_VERSION));
}

QString AboutPanel::buildString() {
    return aboutOrDash(QStringLiteral(GLIMMERFEN_BUILD_NUMBER));
}

QString AboutPanel::versionLine(const QString& version, const QString& build) {
    // The same line as the settings show.
    return appVersionString(version, build);
}

// The button's class is local to this file, so callers get it as its base class.
QAbstractButton* AboutPanel::textBlock(const QString& text, QWidget* parent) {
    return new TextBlockButton(text, parent);
}

QString AboutPanel::transmissionSite() {
    return QStringLiteral(GLIMMERFEN_TRANSMISSION_SITE);
}

QUrl AboutPanel::tvmazeURL() {
    return QUrl(QStringLiteral(GLIMMERFEN_TVMAZE_URL));
}

// An action that was not set makes the click do nothing.
void AboutPanel::showHowTo() {
    if (m_actions.openHowToGuide)
        m_actions.openHowToGuide();
}

void AboutPanel::showWelcomeTour() {
    if (m_actions.showWelcomeTour)
        m_actions.showWelcomeTour();
}

QString AboutPanel::versionText() const {
    return m_version->text();
}

QString AboutPanel::engineLine() const {
    return m_engineLine->text();
}

// Builds the line from the prefix each time, so a second call replaces the version instead of
// adding to it.
void AboutPanel::showEngineVersion(const QString& version) {
    m_engineLine->setText(QString::fromUtf8(kEngineLinePrefix) + version);
}

void AboutPanel::showVersion(const QString& version, const QString& build) {
    m_version->setText(versionLine(version, build));
}

// Returns the panel's top left corner, in the same global coordinates as the anchor and screen.
// Example: an anchor at (0, 600) of 40 by 40 gives x = 39 + 1 + 16 = 56, and a panel of 300 by 400
// gives y = 619 - 200 = 419. On a screen of 1280 by 800 at the origin, y is then limited to 800 -
// 400 = 400.
QPoint AboutPanel::placement(const QRect& anchor, const QSize& panel, const QRect& screen) {
    // Clear of the sidebar's edge, with room where the arrow would be.
    int x = anchor.right() + 1 + 16;
    int y = anchor.center().y() - panel.height() / 2;
    // With an empty screen rectangle the position is left unclamped.
    if (!screen.isEmpty()) {
        // QRect's right() and bottom() are the last pixel inside, hence the + 1. The left and top
        // limits are applied last, so a panel larger than the screen keeps its top left corner
        // visible.
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - panel.width()));
        y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - panel.height()));
    }
    return QPoint(x, y);
}

void AboutPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel outline fully on the outermost pixels instead of
    // across the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, Palette::paper());
    painter.strokePath(shape, QPen(Palette::withOpacity(Palette::ink(), 0.15), 1));
}

void AboutPanel::mousePressEvent(QMouseEvent* event) {
    // A press on the About button while the panel is open: the panel stays, and the press is
    // not handed on to reopen it.
    if (!rect().contains(event->position().toPoint()) && m_anchor && m_anchor->isVisible()) {
        // The anchor is another widget, so both its rectangle and the press are compared in global
        // coordinates.
        const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        if (anchor.contains(event->globalPosition().toPoint())) {
            event->accept();
            return;
        }
    }
    // For a popup, QWidget's handler closes it when the press lies outside, which is how other
    // outside presses dismiss the panel.
    QWidget::mousePressEvent(event);
}

// --- AboutButton -----------------------------------------------------------------------------

AboutButton::AboutButton(TransmissionEngine* engine, QWidget* parent)
    : SidebarFooterButton(
          QStringLiteral("info-filled"), [] { return Palette::withOpacity(Palette::ink(), 0.55); },
          QStringLiteral("About"), [] { return Palette::textInk(0.55); }, parent),
      m_engine(engine) {
    connect(this, &QAbstractButton::clicked, this, &AboutButton::showAbout);
}

void AboutButton::showAbout() {
    if (showingAbout())
        return;
    // A panel that is no longer showing but still exists is scheduled for deletion before the new
    // one takes its place.
    if (m_panel)
        m_panel->deleteLater();
    // The button is passed twice: as the anchor, whose presses leave the panel open, and as the
    // parent, which owns it.
    auto* panel = new AboutPanel(m_engine, actions, this, this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before the placement, which centres and clamps by the panel's final size.
    panel->adjustSize();
    const QRect anchor(mapToGlobal(QPoint(0, 0)), size());
    // Falls back to the primary screen; with no screen at all, placement() gets an empty rectangle
    // and does not clamp.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    panel->move(AboutPanel::placement(anchor, panel->size(), screen ? screen->availableGeometry() : QRect()));
    m_panel = panel;
    panel->show();
}
