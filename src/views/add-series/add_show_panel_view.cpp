#include "views/add-series/add_show_panel_view.h"

#include "views/add-series/add_show_model.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/ui_font.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr Quality kQualities[] = {Quality::p480, Quality::p720, Quality::p1080, Quality::k4};

QLabel* noteLabel(const QString& text, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(uiFont(9));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QWidget* captioned(const QString& caption, QWidget* field, FormColours colours) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(new FormCaption(caption, colours));
    layout->addWidget(field);
    return box;
}

QColor noteAmber() {
    return Palette::rgb(0.95, 0.68, 0.3);
}

} // namespace

AddShowPanelView::AddShowPanelView(AddShowModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_colours(FormColours::current()), m_fallbackQuality(model->quality()) {
    setFixedWidth(kWidth);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 0, 8, 8);
    root->setSpacing(0);
    root->setSizeConstraint(QLayout::SetMinimumSize);

    m_header = new FormHeader(QStringLiteral("Add Series"), m_colours);
    root->addWidget(m_header);
    root->addSpacing(8);

    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Name entry.
    m_nameBox = new FieldBox(QStringLiteral("e.g. Da Vinci's Inquest"), true, QMargins(9, 8, 9, 8), m_colours);
    m_nameEntry = captioned(QStringLiteral("SERIES NAME"), m_nameBox, m_colours);
    column->addWidget(m_nameEntry);

    // The chosen series.
    m_chip = new ResolvedChip(0.9, m_colours);
    m_resolvedName = captioned(QStringLiteral("SERIES NAME"), m_chip, m_colours);
    column->addWidget(m_resolvedName);
    m_moreRow = new MoreOptionsRow(m_colours);
    column->addWidget(m_moreRow);

    // The options block.
    m_advanced = new QWidget;
    auto* options = new QVBoxLayout(m_advanced);
    options->setContentsMargins(2, 0, 0, 0);
    options->setSpacing(14);
    {
        auto* section = new QWidget;
        auto* seasonColumn = new QVBoxLayout(section);
        seasonColumn->setContentsMargins(0, 0, 0, 0);
        seasonColumn->setSpacing(7);
        seasonColumn->addWidget(new FormCaption(QStringLiteral("SEASON (blank = all)"), m_colours));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        m_seasonBox = new FieldBox(QStringLiteral("e.g. 2"), false, QMargins(9, 7, 9, 7), m_colours);
        m_seasonBox->lineEdit()->setFixedWidth(70);
        m_seasonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_pull = new PlovikSwitch(QStringLiteral("Pull entire series"), model->pullEntireSeason(), std::nullopt,
                                  FormColours::accent());
        m_pullOpacity = new QGraphicsOpacityEffect(m_pull);
        m_pull->setGraphicsEffect(m_pullOpacity);
        row->addWidget(m_seasonBox);
        row->addWidget(m_pull, 1);
        seasonColumn->addLayout(row);
        m_missingNote = noteLabel(
            QStringLiteral("Type a season number to pull — or turn the switch off to just follow the series."),
            noteAmber());
        seasonColumn->addWidget(m_missingNote);
        options->addWidget(section);
    }
    m_subscribe = new PlovikSwitch(QStringLiteral("Subscribe to series"), model->startWithLatest(),
                                   QStringLiteral("Keep grabbing new episodes as they air, after this"),
                                   FormColours::accent());
    options->addWidget(m_subscribe);
    {
        auto* pills = new QWidget;
        auto* row = new QHBoxLayout(pills);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (Quality q : kQualities) {
            auto* pill = new QualityPill(toString(q), m_colours);
            connect(pill, &QAbstractButton::clicked, this, [this, q] { qualityChanged(q); });
            row->addWidget(pill);
            m_pills.append(pill);
        }
        row->addStretch(1);
        options->addWidget(captioned(QStringLiteral("QUALITY"), pills, m_colours));
    }
    m_fallbackHolder = new QVBoxLayout;
    m_fallbackHolder->setContentsMargins(0, 0, 0, 0);
    options->addLayout(m_fallbackHolder);
    rebuildFallbackSwitch();
    column->addWidget(m_advanced);

    m_begin = new PlovikSwitch(QStringLiteral("Begin with next episode"), model->startWithLatest(),
                               QStringLiteral("Subscribe beginning with next aired episode"), FormColours::accent());
    column->addWidget(m_begin);
    m_pullNote = noteLabel(QString(), m_colours.ink(0.45));
    column->addWidget(m_pullNote);

    m_action = new FormActionButton(m_colours);
    column->addWidget(m_action);

    root->addWidget(roundedFieldBackground(card, QMargins(16, 16, 16, 16), m_colours));

    // Only the user's edits reach the model's reactions; text set from code does not.
    connect(nameField(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_model)
            return;
        m_model->setName(text);
        m_model->resolvedShowChanged();
    });
    connect(nameField(), &QLineEdit::returnPressed, this, &AddShowPanelView::submit);
    connect(seasonField(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_model)
            return;
        m_model->setSeasonText(text);
        seasonInputChanged();
    });
    connect(m_pull, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_model || on == m_model->pullEntireSeason())
            return;
        m_model->setPullEntireSeason(on);
        seasonInputChanged();
    });
    const auto subscribe = [this](bool on) {
        if (m_model)
            m_model->setStartWithLatest(on);
    };
    connect(m_subscribe, &QAbstractButton::toggled, this, subscribe);
    connect(m_begin, &QAbstractButton::toggled, this, subscribe);
    connect(m_header, &FormHeader::closeClicked, this, &AddShowPanelView::close);
    connect(m_chip, &ResolvedChip::cleared, this, &AddShowPanelView::clearResolvedShow);
    connect(m_moreRow, &QAbstractButton::clicked, this, &AddShowPanelView::toggleMoreOptions);
    connect(m_action, &QAbstractButton::clicked, this, &AddShowPanelView::submit);
    nameField()->installEventFilter(this);
    seasonField()->installEventFilter(this);
    connect(model, &AddShowModel::changed, this, &AddShowPanelView::refresh);
    refresh();
}

QLineEdit* AddShowPanelView::nameField() const {
    return m_nameBox->lineEdit();
}

QLineEdit* AddShowPanelView::seasonField() const {
    return m_seasonBox->lineEdit();
}

qreal AddShowPanelView::pullSwitchOpacity() const {
    return m_pullOpacity->opacity();
}

int AddShowPanelView::fittingHeight() {
    return ::fittingHeight(this, kWidth);
}

void AddShowPanelView::rebuildFallbackSwitch() {
    if (m_fallback) {
        m_fallbackHolder->removeWidget(m_fallback);
        m_fallback->deleteLater();
    }
    m_fallbackQuality = m_model ? m_model->quality() : m_fallbackQuality;
    m_fallback = new PlovikSwitch(
        QStringLiteral("Use another resolution if mine isn't found"), m_model && m_model->fallbackAnyQuality(),
        QStringLiteral("If there's no ") + toString(m_fallbackQuality) +
            QStringLiteral(" release, grab the best other one automatically. Off = ask me first."),
        FormColours::accent());
    connect(m_fallback, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_model)
            m_model->setFallbackAnyQuality(on);
    });
    m_fallbackHolder->addWidget(m_fallback);
}

void AddShowPanelView::refresh() {
    if (!m_model)
        return;
    const AddShowModel& model = *m_model;
    const bool resolved = model.resolvedShow().has_value();
    const auto season = model.seasonNumber();
    const bool pullReady = model.pullEntireSeason() && season;

    if (nameField()->text() != model.name())
        nameField()->setText(model.name());
    if (seasonField()->text() != model.seasonText())
        seasonField()->setText(model.seasonText());
    m_nameEntry->setVisible(!resolved);
    m_resolvedName->setVisible(resolved);
    m_moreRow->setVisible(resolved);
    m_moreRow->setOpen(model.showAdvanced());
    if (resolved) {
        const auto& show = *model.resolvedShow();
        m_chip->setText(show.firstAirYear ? show.name + QStringLiteral(" (") + *show.firstAirYear + QStringLiteral(")")
                                          : show.name);
    }
    m_advanced->setVisible(resolved && model.showAdvanced());
    m_begin->setVisible(resolved && !model.showAdvanced() && !pullReady);
    m_pullNote->setVisible(resolved && pullReady);
    if (pullReady)
        m_pullNote->setText(QStringLiteral("Grabs all of Season %1 — every aired episode, one by one.").arg(*season));
    m_missingNote->setVisible(model.pullEntireSeason() && !season);
    m_pullOpacity->setOpacity(season ? 1.0 : 0.4);

    // Switches set from here tell the model what it already holds, which changes nothing.
    for (PlovikSwitch* toggle : {m_begin, m_subscribe})
        if (toggle->isOn() != model.startWithLatest())
            toggle->setOn(model.startWithLatest());
    if (m_pull->isOn() != model.pullEntireSeason())
        m_pull->setOn(model.pullEntireSeason());
    if (model.quality() != m_fallbackQuality)
        rebuildFallbackSwitch();
    if (m_fallback->isOn() != model.fallbackAnyQuality())
        m_fallback->setOn(model.fallbackAnyQuality());
    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        const bool selected = kQualities[i] == model.quality();
        m_pills[i]->setLook(selected ? Palette::brandPurple() : m_colours.ink(0.45), selected);
    }

    const bool busy = model.isSearching() && !resolved;
    m_action->setLook(model.actionTitle(), model.canSubmit(), busy);
    m_action->setEnabled(model.canSubmit() && !busy);
}

void AddShowPanelView::close() {
    if (m_model && m_model->onClose)
        m_model->onClose();
}

void AddShowPanelView::focusNameSoon() {
    focusFieldSoon(nameField());
}

void AddShowPanelView::focusName() {
    if (nameField()->isVisible())
        nameField()->setFocus(Qt::OtherFocusReason);
}

void AddShowPanelView::submit() {
    if (!m_model || !m_model->canSubmit())
        return;
    if (m_model->resolvedShow())
        m_model->commit();
    else
        m_model->findSeries();
}

void AddShowPanelView::clearResolvedShow() {
    if (!m_model)
        return;
    m_model->setResolvedShow(std::nullopt);
    // The cleared match's alias search must not publish into what comes next.
    m_model->retireAliasSearch();
    if (m_model->onFormSizeChange)
        m_model->onFormSizeChange();
    m_model->resetResults();
}

void AddShowPanelView::seasonInputChanged() {
    if (!m_model)
        return;
    m_model->resetResults();
    if (m_model->onFormSizeChange)
        m_model->onFormSizeChange();
}

void AddShowPanelView::toggleMoreOptions() {
    if (!m_model)
        return;
    m_model->setShowAdvanced(!m_model->showAdvanced());
    if (m_model->onFormSizeChange)
        m_model->onFormSizeChange();
}

void AddShowPanelView::qualityChanged(Quality quality) {
    if (!m_model)
        return;
    m_model->setQuality(quality);
    m_model->resetResults();
}

void AddShowPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        focusNameSoon();
    }
}

void AddShowPanelView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AddShowPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
