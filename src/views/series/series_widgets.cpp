/*
 * Paints the small pieces a series row is built from and turns mouse releases on two of them into
 * clicks. Setters compare, store and schedule a repaint; the paint events then draw through kept
 * layers keyed by the values the picture depends on. The poster's image arrives in two ways: the
 * first paint or a later setPoster asks the shared loader, and the loader's signal brings a
 * picture that was not ready then. The clickable pieces report a click and leave their own state
 * alone, so the owner must answer by calling the setters.
 */
#include "views/series/series_widgets.h"

#include "views/shared/control_colours.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

// The fixed policy in both directions holds the widget at its size hint, so a layout can neither
// stretch nor squeeze the capsule.
CapsuleLabel::CapsuleLabel(const QFont& font, QMargins padding, QWidget* parent)
    : QWidget(parent), m_padding(padding) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    // The size hint is measured from the text, so the layout must ask again; setColors leaves the
    // size alone and only repaints.
    updateGeometry();
    update();
}

void CapsuleLabel::setColors(const QColor& text, const QColor& fill) {
    if (text == m_textColour && fill == m_fill)
        return;
    m_textColour = text;
    m_fill = fill;
    update();
}

// The text's advance and the font's line height, each grown by the padding: a text 40 wide and 11
// high with padding 6, 2, 6, 2 gives 52 × 15.
QSize CapsuleLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text) + m_padding.left() + m_padding.right(),
                 metrics.height() + m_padding.top() + m_padding.bottom());
}

namespace {

void drawCapsule(QPainter& painter, const QRectF& r, const QColor& fill) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // A radius of half the height makes both ends half circles, whatever the width.
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

} // namespace

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill is passed as the layer's key, so anything else the drawing comes to depend on must
    // join the key, or an outdated capsule could stay on screen.
    m_capsule.draw(painter, size(), m_fill, [this](QPainter& layer) {
        layer.setRenderHint(QPainter::Antialiasing);
        drawCapsule(layer, rect(), m_fill);
    });
    // Set after the capsule, because drawCapsule turns the pen off on the painter it is given.
    painter.setPen(m_textColour);
    painter.setFont(font());
    m_label.draw(painter, rect().marginsRemoved(m_padding), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::setColor(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_colour);
}

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressStrip::setProgress(double fraction) {
    if (fraction == m_progress)
        return;
    m_progress = fraction;
    update();
}

// On a track 200 wide, 0.5 gives 100, while 0.01 would give 2 and is raised to 6, so a download at
// its very start still shows a mark.
qreal ProgressStrip::fillWidth(qreal trackWidth, double progress) {
    return std::max<qreal>(6, trackWidth * progress);
}

void ProgressStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor trackColour = Palette::withOpacity(Palette::ink(), 0.08);
    m_track.draw(painter, size(), trackColour, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(trackColour);
        p.drawRoundedRect(QRectF(0, 0, width(), 3), 2, 2);
    });
    // A line along the middle shows the whole track; the faint capsule alone all but vanishes. Drawn
    // straight: merged into the capsule's kept picture it would blend a shade off.
    painter.fillRect(QRectF(0, 1, width(), 1), Palette::controlEdge());
    // The gradient is drawn straight: blended from a kept picture its opaque edges come out a shade off.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The gradient spans the fill and not the track, so its end colour sits at the fill's tip at
    // whatever progress.
    const QRectF fill(0, 0, fillWidth(width(), m_progress), 3);
    QLinearGradient gradient(fill.topLeft(), fill.topRight());
    gradient.setColorAt(0, Palette::rgb(0.55, 0.35, 1.0));
    gradient.setColorAt(1, Palette::rgb(0.55, 0.65, 1.0));
    painter.setBrush(gradient);
    painter.drawRoundedRect(fill, 2, 2);
}

// Without a loader nothing is connected and askForImage gives up early, so the view stays on its
// initials.
PosterView::PosterView(PosterLoader* loader, QWidget* parent) : QWidget(parent), m_loader(loader) {
    setFixedSize(kSize);
    if (loader)
        connect(loader, &PosterLoader::loaded, this, &PosterView::onLoaded);
}

// A new address drops the old image at once, so one series' poster does not linger under another's
// name. Once the view has been painted the loader is asked here too, and that call stands before
// the "or" so that an earlier change cannot skip it.
void PosterView::setPoster(const std::optional<QUrl>& url, const QString& initials, const QColor& fill,
                           const QColor& initialsColour) {
    bool changed = initials != m_initials || fill != m_fill || initialsColour != m_initialsColour;
    m_initials = initials;
    m_fill = fill;
    m_initialsColour = initialsColour;
    if (url != m_url) {
        m_url = url;
        m_image = QImage();
        changed = true;
    }
    // A poster never painted is asked for when it first is: a row built beside the view fetches nothing.
    if (m_painted)
        changed = askForImage() || changed;
    if (changed)
        update();
}

// The initials and colours stay. With the address cleared, a following setPoster that brings an
// address counts as a change even when it is the same one.
void PosterView::startOver() {
    m_painted = false;
    m_url.reset();
    m_image = QImage();
}

bool PosterView::askForImage() {
    // Asks the loader only while the image is missing; it fetches each address once.
    if (!m_url || !m_image.isNull() || !m_loader || m_loader->hasFailed(*m_url))
        return false;
    // The result may be null while the picture is still on its way; onLoaded then fetches it.
    m_image = m_loader->image(*m_url);
    return !m_image.isNull();
}

// The signal reports whichever address finished loading, so a view ignores those that are not its
// own, including one it showed before.
void PosterView::onLoaded(const QUrl& url) {
    if (!m_url || url != *m_url || !m_loader)
        return;
    m_image = m_loader->image(url);
    update();
}

void PosterView::paintEvent(QPaintEvent*) {
    // The exchange marks the view as painted and returns the former value, so the loader is asked
    // on the first paint alone. An image it already has is drawn in this same pass.
    if (!std::exchange(m_painted, true))
        askForImage();
    QPainter painter(this);
    // The fill and what lies on it are blended one after the other, so each keeps a picture of its own.
    const auto clipped = [this](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        p.setClipPath(clip);
        // Handed back so that the fill layer can fill the very outline it is clipped to.
        return clip;
    };
    m_fillLayer.draw(painter, size(), m_fill, [&](QPainter& p) { p.fillPath(clipped(p), m_fill); });
    if (!m_image.isNull()) {
        // Drawn straight: an opaque image's cut edge blends in a way a kept picture cannot repeat.
        clipped(painter);
        // Aspect fill: scale to cover the frame, centred, cut at the edges.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // A square image of 100 × 100 scales to 52 × 52 for the 35 × 52 frame; x starts at -8.5,
        // so 8.5 is cut from each side.
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        painter.drawImage(target, m_image);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(11);
    font.setBold(true);
    // Text, colour and font together form the key, so a change to one of them draws the initials
    // again.
    m_initialsLayer.draw(painter, size(), Initials{m_initials, m_initialsColour, font}, [&](QPainter& p) {
        clipped(p);
        p.setFont(font);
        p.setPen(m_initialsColour);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_initials);
    });
}

// Accepting the left press keeps it from the parent and brings the matching release here. Other
// buttons go to the base class, which lets them travel on to the parent.
void CapsuleButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    CapsuleLabel::mousePressEvent(event);
}

void CapsuleButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // A press dragged off the capsule before the release does not count as a click.
        if (rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
        return;
    }
    CapsuleLabel::mouseReleaseEvent(event);
}

SubscriptionSwitch::SubscriptionSwitch(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 18);
    setCursor(Qt::PointingHandCursor);
    m_animation.setDuration(150);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_knob = value.toReal();
        update();
    });
}

// The first call places the knob without a slide even if the state equals the default, and so does
// a call while the switch is hidden. Later calls with the same state do nothing, so a refresh does
// not disturb a slide under way.
void SubscriptionSwitch::setOn(bool on) {
    if (m_started && on == m_on)
        return;
    const bool animate = m_started && isVisible();
    m_started = true;
    m_on = on;
    m_animation.stop();
    if (!animate) {
        m_knob = on ? 6 : -6;
        update();
        return;
    }
    // Starts from where the knob is now: turned off halfway at +2, it slides from 2 to -6 without
    // a jump. Both ends are floating point, as QVariantAnimation needs start and end values of one
    // type.
    m_animation.setStartValue(m_knob);
    m_animation.setEndValue(on ? 6.0 : -6.0);
    m_animation.start();
}

void SubscriptionSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The track takes its new colour at once, while the knob is still sliding.
    const QColor track = m_on ? Palette::toggleOnFill() : Palette::offTrack();
    m_track.draw(painter, size(), track, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(0, 0, 30, 18), 9, 9);
    });
    const QColor knob = Palette::cream();
    m_knobLayer.draw(painter, size(), std::pair(m_knob, knob), [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(knob);
        // At +6 the centre is x 21 and at -6 it is 9; with a radius of 7 the knob keeps 2 clear of
        // the track's edge at both ends.
        p.drawEllipse(QPointF(15 + m_knob, 9), 7, 7);
    });
}

// Accepts every button, so no press on the switch reaches the row beneath.
void SubscriptionSwitch::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

// The state is not flipped here: the knob moves once the owner calls setOn.
void SubscriptionSwitch::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
