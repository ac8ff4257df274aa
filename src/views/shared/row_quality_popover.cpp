/*
 * Builds a heading and a row of resolution pills inside an arrow popover, and keeps the popover's
 * width in step with that row. Resizes of the pill row feed notePillRowWidth, which stores the
 * width and passes popoverWidth on to the popover. A click only calls the owner's callback; the
 * selected mark is set through select, which reaches just the pills that build has already made.
 */
#include "views/shared/row_quality_popover.h"

#include "views/shared/arrow_popover.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/ui_font.h"
#include "views/shared/widget_updates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Reports its width each time it is laid out: the width it was given, or the width it asks for.
class MeasuredRow : public QWidget {
public:
    MeasuredRow(bool ideal, std::function<void(int)> report, QWidget* parent)
        : QWidget(parent), m_ideal(ideal), m_report(std::move(report)) {}

protected:
    // In ideal mode the size hint is reported, because the width just given may be a squeezed one.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_report)
            m_report(m_ideal ? sizeHint().width() : width());
    }

private:
    bool m_ideal;
    std::function<void(int)> m_report;
};

// Added to the layout's side margin of 5, this keeps the heading 16 from each edge.
constexpr int kHeadingInset = 11;

} // namespace

// The order matters: build makes the pills in it, and select matches them to it by index.
QList<RowQualityPopover::Choice> RowQualityPopover::options() {
    return {std::nullopt, Quality::p480, Quality::p720, Quality::p1080, Quality::k4};
}

QString RowQualityPopover::choiceText(const Choice& choice) {
    return choice ? toString(*choice) : QStringLiteral("Any");
}

// Nothing is built here. onPill is called without a check, so it must hold a function; addFooter
// may be empty.
RowQualityPopover::RowQualityPopover(QWidget* row, QString heading, QColor accent, WidthFrom widthFrom,
                                     std::function<void(const Choice&)> onPill,
                                     std::function<void(QVBoxLayout*, QWidget*)> addFooter)
    : QObject(row), m_row(row), m_heading(std::move(heading)), m_accent(accent), m_widthFrom(widthFrom),
      m_onPill(std::move(onPill)), m_addFooter(std::move(addFooter)) {}

int RowQualityPopover::popoverWidth() const {
    return ArrowPopover::widthForPillRow(m_pillRowWidth);
}

void RowQualityPopover::build() {
    if (m_popover)
        return;
    m_popover = new ArrowPopover(m_row);
    connect(m_popover, &ArrowPopover::closed, this, [this] { m_showing = false; });

    const QColor ink = Palette::ink();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(5, 12, 5, 12);
    layout->setSpacing(8);
    auto* heading = WidgetUpdates::plainLabel(m_heading, uiFont(11, QFont::Bold), ink, content);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    heading->setContentsMargins(kHeadingInset, 0, kHeadingInset, 0);
    layout->addWidget(heading);
    auto* pills = new MeasuredRow(m_widthFrom == WidthFrom::idealRow,
                                  [this](int width) { notePillRowWidth(width); }, content);
    pills->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(pills);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The popover pointer turns null if the popover is destroyed, and a later build then starts
    // over; pills of the old content must not stay in the list.
    m_pills.clear();
    for (const Choice& option : options()) {
        auto* pill = new PillButton(choiceText(option), false, [this, option] { m_onPill(option); }, pills, m_accent);
        row->addWidget(pill);
        m_pills.append(pill);
    }
    layout->addWidget(pills, 0, Qt::AlignHCenter);
    // The ideal width is known before any layout. Learnt only from the first resize, it came too
    // late: the row had already been laid out narrower, squeezing its widest pill, and kept that
    // layout once widened, so the pills sat off centre.
    if (m_widthFrom == WidthFrom::idealRow)
        m_pillRowWidth = pills->sizeHint().width();
    if (m_addFooter)
        m_addFooter(layout, content);
    m_popover->setContent(content);
}

// Before build there are no pills and this does nothing. For 720p, the pill at index 2 is selected
// and the other four are cleared.
void RowQualityPopover::select(const Choice& current) {
    const QList<Choice> choices = options();
    for (qsizetype i = 0; i < m_pills.size() && i < choices.size(); ++i)
        m_pills[i]->setSelected(choices[i] == current);
}

void RowQualityPopover::popUpBelow(QWidget* anchor) {
    build();
    m_popover->setPopoverWidth(popoverWidth());
    m_showing = true;
    m_popover->popUpBelow(anchor);
}

void RowQualityPopover::hide() {
    if (m_popover)
        m_popover->hide();
    m_showing = false;
}

// Setting the popover's width can lay the pill row out again and bring another report; an
// unchanged width stops here, which ends that round.
void RowQualityPopover::notePillRowWidth(int width) {
    if (width <= 0 || width == m_pillRowWidth)
        return;
    m_pillRowWidth = width;
    if (m_popover)
        m_popover->setPopoverWidth(popoverWidth());
}
