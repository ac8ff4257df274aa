/*
 * Builds the frame common to the add forms and turns its input into calls on the flow. A derived
 * form fills the column with the parts made here, then has the card put below the header. Clicks
 * and Return end in the form's own submit(), while Escape and the close button go out through the
 * flow's callbacks. Those callbacks are used only while the watched flow object lives.
 */
#include "views/shared/add_form_panel.h"

#include "views/shared/add_flow_callbacks.h"
#include "views/shared/palette_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

QWidget* captionedField(const QString& caption, QWidget* field, FormColours colours) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(new FormCaption(caption, colours));
    layout->addWidget(field);
    return box;
}

AddFormPanel::AddFormPanel(QObject* flow, AddFlowCallbacks* callbacks, const QString& title, QWidget* parent)
    : QWidget(parent), m_flow(flow), m_callbacks(callbacks), m_colours(FormColours::current()) {
    setFixedWidth(kWidth);
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(kClearMargins);
    m_root->setSpacing(0);
    m_root->setSizeConstraint(QLayout::SetMinimumSize);

    m_header = new FormHeader(title, m_colours);
    m_root->addWidget(m_header);
    m_root->addSpacing(8);
    connect(m_header, &FormHeader::closeClicked, this, &AddFormPanel::close);

    // The card stays outside the root layout until finishCard() adds it, so a form that skips that
    // call shows only its header.
    m_card = new QWidget;
    m_column = new QVBoxLayout(m_card);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
}

// Must run before the form is first shown: showEvent() focuses nameField(), which dereferences
// m_nameBox.
QWidget* AddFormPanel::makeNameEntry(const QString& caption, const QString& placeholder) {
    m_nameBox = new FieldBox(placeholder, true, QMargins(9, 8, 9, 8), m_colours);
    connect(nameField(), &QLineEdit::returnPressed, this, &AddFormPanel::submit);
    nameField()->installEventFilter(this);
    return captionedField(caption, m_nameBox, m_colours);
}

QWidget* AddFormPanel::makeQualityPills(const std::function<void(Quality)>& pick) {
    auto* pills = new QWidget;
    auto* row = new QHBoxLayout(pills);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (Quality q : kQualities) {
        auto* pill = new QualityPill(toString(q), m_colours);
        // Each connection keeps its own copy of pick, so the caller's function object need not
        // outlive this call.
        connect(pill, &QAbstractButton::clicked, this, [pick, q] { pick(q); });
        row->addWidget(pill);
        m_pills.append(pill);
    }
    row->addStretch(1);
    return captionedField(QStringLiteral("QUALITY"), pills, m_colours);
}

void AddFormPanel::addActionButton() {
    m_action = new FormActionButton(m_colours);
    connect(m_action, &QAbstractButton::clicked, this, &AddFormPanel::submit);
    m_column->addWidget(m_action);
}

void AddFormPanel::showQuality(Quality selected, bool anyQuality) {
    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        // Pills and kQualities are matched by index, so makeQualityPills() may run only once per
        // form. With p1080 selected, pill 2 is the chosen one; with anyQuality set, none is.
        const bool chosen = !anyQuality && kQualities[size_t(i)] == selected;
        const QColor label =
            anyQuality ? Palette::disabledInk() : (chosen ? Palette::accentText() : Palette::quietInk());
        m_pills[i]->setLook(label, chosen);
        m_pills[i]->setEnabled(!anyQuality);
    }
}

void AddFormPanel::showAction(const QString& title, bool canSubmit, bool busy) {
    m_action->setLook(title, canSubmit, busy);
    // Disabling stops clicks only; Return in the name field still reaches submit().
    m_action->setEnabled(canSubmit && !busy);
}

QString AddFormPanel::titleWithYear(const QString& title, const std::optional<QString>& year) {
    return year ? title + QStringLiteral(" (") + *year + QStringLiteral(")") : title;
}

void AddFormPanel::finishCard() {
    m_root->addWidget(roundedFieldBackground(m_card, QMargins(16, 16, 16, 16), m_colours));
}

QLineEdit* AddFormPanel::nameField() const {
    return m_nameBox->lineEdit();
}

int AddFormPanel::fittingHeight() {
    // The leading :: picks the free function, which this member's name would otherwise hide.
    return ::fittingHeight(this, kWidth);
}

void AddFormPanel::close() {
    // The flow is tested before m_callbacks is dereferenced, and an unset callback is skipped
    // because calling an empty std::function throws.
    if (m_flow && m_callbacks->onClose)
        m_callbacks->onClose();
}

void AddFormPanel::reportSizeChange() {
    if (m_flow && m_callbacks->onFormSizeChange)
        m_callbacks->onFormSizeChange();
}

void AddFormPanel::focusNameSoon() {
    focusFieldSoon(nameField());
}

void AddFormPanel::focusName() {
    if (nameField()->isVisible())
        nameField()->setFocus(Qt::OtherFocusReason);
}

void AddFormPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again each time the form is shown anew; only the first may take the focus.
    if (!m_shown) {
        m_shown = true;
        focusNameSoon();
    }
}

void AddFormPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AddFormPanel::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the name field's keys before the field does. Returning true ends the
    // handling, so Escape is not processed a second time after close().
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
