/*
 * Builds a column of symbol, title, message and text button, held in the middle by equal stretches
 * above and below. The constructor ends with applyColours(), which can be called again when the
 * theme changes and needs the three labels to exist. The button's colour is set once at
 * construction and is not touched by it.
 */
#include "views/shared/empty_list_state.h"

#include "views/shared/palette_colors.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"
#include "views/shared/widget_updates.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

TextLinkButton::TextLinkButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), m_colour(colour) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The two extra pixels leave one on each side of the centred text.
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void TextLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    // QAbstractButton repaints itself when it is pressed or released, so reading isDown() here is
    // enough.
    painter.setPen(isDown() ? Palette::withOpacity(m_colour, 0.6) : m_colour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

EmptyListState::EmptyListState(const QString& symbol, const QString& title, const QString& message,
                               const QString& buttonText, const QColor& buttonColour, QWidget* parent)
    : QWidget(parent), m_symbolName(symbol) {
    using WidgetUpdates::plainLabel;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(10);
    layout->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = plainLabel(title, uiFont(14, QFont::Medium), this);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = plainLabel(message, uiFont(11), this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // Added without an alignment, unlike its neighbours, so that it takes the full width and wraps
    // there.
    layout->addWidget(m_message);
    layout->addSpacing(4);
    m_button = new TextLinkButton(buttonText, uiFont(12, QFont::DemiBold), buttonColour, this);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    applyColours();
}

void EmptyListState::applyColours() {
    const QColor ink = Palette::ink();
    // m_symbolInk starts as an invalid colour, which differs from a valid ink, so the first call
    // makes the pixmap. Later calls tint it again only when the ink has changed.
    if (m_symbolInk != ink) {
        m_symbolInk = ink;
        m_symbol->setPixmap(Symbols::tinted(m_symbolName, Palette::withOpacity(ink, 0.15), QSize(40, 40)));
    }
    WidgetUpdates::setTextColour(m_title, Palette::quietInk());
    WidgetUpdates::setTextColour(m_message, Palette::secondaryInk());
}
