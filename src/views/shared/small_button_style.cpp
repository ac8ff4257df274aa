/*
 * Takes over the painting and the size of a push button and leaves other elements to the base
 * style. apply() gives a button its own style object together with the font, cursor and fixed size
 * policy. Measuring and drawing both use the widget's font, so the plate fits its label.
 */
#include "views/shared/small_button_style.h"

#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace {
constexpr int kSmallButtonPadX = 10;
constexpr int kSmallButtonPadY = 5;
constexpr qreal kRadius = 5;
} // namespace

SmallButtonStyle::SmallButtonStyle() = default;

void SmallButtonStyle::apply(QAbstractButton* button) {
    auto* style = new SmallButtonStyle;
    // setStyle() takes no ownership; the parent is what deletes the style along with the button.
    style->setParent(button);
    button->setFont(uiFont(10, QFont::Medium));
    button->setStyle(style);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor SmallButtonStyle::textColour(bool pressed, bool enabled) {
    if (!enabled)
        return Palette::disabledInk();
    // Held down, the label steps well back for that moment; nobody reads it then.
    return pressed ? Palette::withOpacity(Palette::ink(), 0.4) : Palette::quietInk();
}

void SmallButtonStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Makes Qt repaint the widget when the pointer enters or leaves it.
    widget->setAttribute(Qt::WA_Hover);
}

void SmallButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    // The cast gives null for an option of another type, which then goes to the base style.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(option->rect), kRadius, kRadius);
    // A button that cannot be used keeps only a faint plate, so it does not read as one to click.
    const bool enabled = option->state & State_Enabled;
    painter->fillPath(path, Palette::withOpacity(Palette::ink(), enabled ? 0.1 : 0.04));
    const bool pressed = option->state & State_Sunken;
    painter->setPen(textColour(pressed, enabled));
    // A style may be asked to draw without a widget; the painter then keeps the font it came with.
    if (widget)
        painter->setFont(widget->font());
    painter->drawText(option->rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, button->text);
    painter->restore();
}

QSize SmallButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QFontMetrics metrics = widget ? widget->fontMetrics() : option->fontMetrics;
    // The size passed in is ignored and the text measured afresh: a label 40 wide in a font 16
    // high gives 40 + 2 * 10 = 60 by 16 + 2 * 5 = 26.
    return QSize(metrics.horizontalAdvance(button->text) + 2 * kSmallButtonPadX,
                 metrics.height() + 2 * kSmallButtonPadY);
}
