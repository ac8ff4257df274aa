/*
 * Lays out a settings group as one vertical column, the upper-cased title first and the content
 * widgets under it, and offers a caption label in the same font for single fields. Both read their
 * ink from Palette in the constructor.
 */
#include "views/shared/settings_section.h"

#include "views/shared/palette_colors.h"
#include "views/shared/ui_font.h"

#include <QVBoxLayout>

namespace {

void setSectionTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

SettingsSection::SettingsSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), m_title(title), m_titleLabel(new QLabel(this)), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    m_titleLabel->setTextFormat(Qt::PlainText);
    // Only the label shows capitals; title() still returns the text as it was passed in.
    m_titleLabel->setText(title.toUpper());
    QFont font = uiFont(9, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_titleLabel->setFont(font);
    setSectionTextColour(m_titleLabel, Palette::ink());
    m_layout->addWidget(m_titleLabel, 0, Qt::AlignLeft);

    // Content is optional here; addContent() appends more later, in the order of the calls.
    if (content)
        addContent(content);
}

void SettingsSection::addContent(QWidget* content) {
    m_layout->addWidget(content);
}

FieldLabel::FieldLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(uiFont(9, QFont::DemiBold));
    setSectionTextColour(this, Palette::secondaryInk());
}
