/*
 * Draws the drawer's small widgets with QPainter from values kept in their fields. Setters store a
 * value and ask for a repaint, a new layout or both, depending on whether it changes the look or
 * the wanted size. The capsule holds a spinner as a child, and its size hint, the spinner's
 * position and the text's offset all add up the same paddings, so a change to one must be made in
 * all three.
 */
#include "views/series/drawer_widgets.h"

#include "views/shared/control_colours.h"
#include "views/shared/palette_colors.h"

#include "views/shared/symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

DrawerSpinner::DrawerSpinner(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) {
    setFixedSize(12, 12);
    // Twelve steps of 30° in 0.6 s, driven by the animation clock like every other moving part.
    m_turn.setStartValue(0);
    m_turn.setEndValue(12);
    m_turn.setDuration(600);
    m_turn.setLoopCount(-1);
    QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The value runs from 0 to 12 and the end wraps to the start: 5 gives 150°, 12 gives 0°
        // again. The clock ticks more often than the 50 ms a step lasts, so only a new angle
        // repaints.
        const int angle = (value.toInt() % 12) * 30;
        if (angle != m_angle) {
            m_angle = angle;
            update();
        }
    });
}

void DrawerSpinner::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

// The clock runs only between a show and a hide event, so a hidden spinner causes no ticks.
void DrawerSpinner::showEvent(QShowEvent*) {
    m_turn.start();
}

void DrawerSpinner::hideEvent(QHideEvent*) {
    m_turn.stop();
}

void DrawerSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign turns the
    // arc clockwise: 30° becomes -480. The span of 270° leaves a quarter open. The inset keeps the
    // 1.6 wide pen inside the widget.
    painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -m_angle * 16, 270 * 16);
}

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QWidget(parent) {
    // With Ignored the layout disregards the text's width, so a long name cannot widen its row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MiddleElidedLabel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void MiddleElidedLabel::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

QSize MiddleElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_colour);
    painter.setFont(font());
    // Cut at paint time from the current width, so a resize needs no other work and m_text stays
    // whole.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

DrawerProgressBar::DrawerProgressBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DrawerProgressBar::setProgress(double progress) {
    m_progress = progress;
    update();
}

double DrawerProgressBar::fillWidth() const {
    // At a width of 200, a progress of 0.3 gives 60, while 0.01 would give 2 and is raised to 4,
    // the bar's height, so the rounded fill is at least a full dot. The upper bound is applied in
    // paintEvent().
    return std::max(4.0, width() * m_progress);
}

void DrawerProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(Palette::ink(), 0.1));
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
    // A line along the middle shows the whole track; the faint capsule alone all but vanishes.
    painter.fillRect(QRectF(0, (height() - 1) / 2, width(), 1), Palette::controlEdge());
    painter.setBrush(QColor::fromRgbF(0.55f, 0.35f, 1.0f));
    painter.drawRoundedRect(QRectF(0, 0, std::min<double>(fillWidth(), width()), height()), 2, 2);
}

ActionTile::ActionTile(const QString& symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setToolTip(help);
    setCursor(Qt::PointingHandCursor);
    // The same size as the film rows' tiles, whatever the height of the row.
    setFixedSize(kSize);
}

void ActionTile::paintEvent(QPaintEvent*) {
    const QColor purple = Palette::controlAccent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 wide outline on whole pixels, so it is drawn sharp
    // and not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Palette::withOpacity(Palette::accentPurple(), 0.08));
    painter.setPen(QPen(purple, 1));
    painter.drawRoundedRect(box, 5, 5);
    const QPixmap image = Symbols::tinted(m_symbol, purple, QSize(13, 13), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), image);
}

DrawerCapsule::DrawerCapsule(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner = new DrawerSpinner(QColor(), this);
    // Hidden explicitly, since a child would otherwise appear together with the capsule.
    m_spinner->hide();
}

void DrawerCapsule::setLook(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
                            bool spinner) {
    setText(text);
    setFont(font);
    m_textColour = textColour;
    m_fill = fill;
    m_spinner->setColour(textColour);
    m_spinner->setVisible(spinner);
    updateGeometry();
    update();
}

void DrawerCapsule::setPadding(int horizontal, int vertical) {
    m_padX = horizontal;
    m_padY = vertical;
    updateGeometry();
}

QSize DrawerCapsule::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    // isVisibleTo() tells whether the spinner would show if the capsule did, so the hint is right
    // even before the capsule is on screen.
    if (m_spinner->isVisibleTo(this))
        width += m_spinner->width() + 5;
    // With the default padding, a text 40 wide and 12 high with a spinner on a fill gives 40 + 17
    // + 18 = 75 by 12 + 6 = 18.
    if (m_fill.isValid()) {
        width += 2 * m_padX;
        height += 2 * m_padY;
    }
    return {width, height};
}

void DrawerCapsule::resizeEvent(QResizeEvent*) {
    const int padX = m_fill.isValid() ? m_padX : 0;
    m_spinner->move(padX, (height() - m_spinner->height()) / 2);
}

void DrawerCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Where the text starts: 9 of padding plus 17 for the spinner gives 26 on a default capsule,
    // and 0 when it is bare without a spinner.
    int left = 0;
    if (m_fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        left = m_padX;
    }
    if (m_spinner->isVisibleTo(this))
        left += m_spinner->width() + 5;
    painter.setFont(font());
    painter.setPen(m_textColour);
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

DrawerSeparator::DrawerSeparator(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DrawerSeparator::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

void DrawerSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
}
