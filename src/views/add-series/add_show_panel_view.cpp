/*
 * Builds the add-series form and keeps its widgets in step with the model. An edit travels in a
 * circle: a widget's signal calls a setter on the model, the model's changed signal runs refresh,
 * and refresh sets the widgets from the model. The same card serves two states, a name field until
 * a match is chosen and a chip with options afterwards. The model has to exist when the form is
 * built; later handlers check the guarded pointer and do nothing once the model is gone.
 */
#include "views/add-series/add_show_panel_view.h"

#include "views/add-series/add_show_model.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/ui_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Takes the text as plain, so characters that look like markup are shown as typed. The label
// starts without a parent and gets one from the layout it is added to.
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

QColor noteAmber() {
    return Palette::warningText();
}

} // namespace

// The model must not be null, since its quality is read before the body runs. Signals are
// connected once the widgets they concern exist, and refresh comes last because it touches nearly
// all of them.
AddShowPanelView::AddShowPanelView(AddShowModel* model, QWidget* parent)
    : AddFormPanel(model, model, QStringLiteral("Add Series"), parent), m_model(model),
      m_fallbackQuality(model->quality()) {
    const FormColours colours = this->colours();
    QVBoxLayout* column = this->column();

    // Name entry.
    m_nameEntry = makeNameEntry(QStringLiteral("SERIES NAME"), QStringLiteral("e.g. Da Vinci's Inquest"));
    column->addWidget(m_nameEntry);

    // The chosen series.
    m_chip = new ResolvedChip(0.9, colours);
    m_resolvedName = captionedField(QStringLiteral("SERIES NAME"), m_chip, colours);
    column->addWidget(m_resolvedName);
    m_moreRow = new MoreOptionsRow(colours);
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
        seasonColumn->addWidget(new FormCaption(QStringLiteral("SEASON (blank = all)"), colours));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // Outlined like the name field: its faint fill alone hardly shows where to type.
        m_seasonBox = new FieldBox(QStringLiteral("e.g. 2"), true, QMargins(9, 7, 9, 7), colours);
        m_seasonBox->lineEdit()->setFixedWidth(70);
        m_seasonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_pull = new PlovikSwitch(QStringLiteral("Pull entire series"), model->pullEntireSeason(), std::nullopt,
                                  FormColours::accent());
        row->addWidget(m_seasonBox);
        row->addWidget(m_pull, 1);
        seasonColumn->addLayout(row);
        m_missingNote = noteLabel(
            QStringLiteral("Type a season number to pull — or turn the switch off to just follow the series."),
            noteAmber());
        seasonColumn->addWidget(m_missingNote);
        options->addWidget(section);
    }
    // Shows the same model field as the "Begin with next episode" switch below. This one sits
    // inside the options block, the other stands in for it while the block is closed.
    m_subscribe = new PlovikSwitch(QStringLiteral("Subscribe to series"), model->startWithLatest(),
                                   QStringLiteral("Keep grabbing new episodes as they air, after this"),
                                   FormColours::accent());
    options->addWidget(m_subscribe);
    options->addWidget(makeQualityPills([this](Quality q) { qualityChanged(q); }));
    // A layout of its own holds the fallback switch's place, so a rebuilt switch lands in the same
    // spot among the options.
    m_fallbackHolder = new QVBoxLayout;
    m_fallbackHolder->setContentsMargins(0, 0, 0, 0);
    options->addLayout(m_fallbackHolder);
    rebuildFallbackSwitch();
    column->addWidget(m_advanced);

    m_begin = new PlovikSwitch(QStringLiteral("Begin with next episode"), model->startWithLatest(),
                               QStringLiteral("Subscribe beginning with next aired episode"), FormColours::accent());
    column->addWidget(m_begin);
    // Empty for now: the sentence needs a season number, which refresh fills in.
    m_pullNote = noteLabel(QString(), Palette::secondaryInk());
    column->addWidget(m_pullNote);

    addActionButton();
    finishCard();

    // Only the user's edits reach the model's reactions; text set from code does not.
    connect(nameField(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_model)
            return;
        m_model->setName(text);
        m_model->resolvedShowChanged();
    });
    connect(seasonField(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_model)
            return;
        m_model->setSeasonText(text);
        seasonInputChanged();
    });
    connect(m_pull, &QAbstractButton::toggled, this, [this](bool on) {
        // refresh also moves this switch, and that toggle arrives here with the value the model
        // already holds. Without the comparison it would count as a user's edit and reset the
        // results.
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
    connect(m_chip, &ResolvedChip::cleared, this, &AddShowPanelView::clearResolvedShow);
    connect(m_moreRow, &QAbstractButton::clicked, this, &AddShowPanelView::toggleMoreOptions);
    seasonField()->installEventFilter(this);
    connect(model, &AddShowModel::changed, this, &AddShowPanelView::refresh);
    // The signal reports later changes only, so the first state has to be drawn by hand.
    refresh();
}

QLineEdit* AddShowPanelView::seasonField() const {
    return m_seasonBox->lineEdit();
}

// The switch's explanation names the chosen quality and is given at construction, so another
// quality means another switch. The old one leaves the layout at once and is deleted when control
// returns to the event loop.
void AddShowPanelView::rebuildFallbackSwitch() {
    if (m_fallback) {
        m_fallbackHolder->removeWidget(m_fallback);
        m_fallback->deleteLater();
    }
    // Remembers which quality the text names; refresh compares against it to decide on a rebuild.
    // Without a model the last one stays.
    m_fallbackQuality = m_model ? m_model->quality() : m_fallbackQuality;
    m_fallback = new PlovikSwitch(
        QStringLiteral("Use another resolution if mine isn’t found"), m_model && m_model->fallbackAnyQuality(),
        QStringLiteral("If there’s no ") + toString(m_fallbackQuality) +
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
    // Tests that a number was read, not its value, so a season 0 would count as given. Pull on
    // with "2" typed is ready; pull on with a blank field is not, and brings up the missing-season
    // note instead.
    const bool pullReady = model.pullEntireSeason() && season;

    // Setting a line edit's text moves the cursor to the end. As refresh also runs after each
    // keystroke that changes the model, writing equal text back would throw the cursor out of the
    // middle of a word being corrected.
    if (nameField()->text() != model.name())
        nameField()->setText(model.name());
    if (seasonField()->text() != model.seasonText())
        seasonField()->setText(model.seasonText());
    m_nameEntry->setVisible(!resolved);
    m_resolvedName->setVisible(resolved);
    m_moreRow->setVisible(resolved);
    m_moreRow->setOpen(model.showAdvanced());
    if (resolved)
        m_chip->setText(titleWithYear(model.resolvedShow()->name, model.resolvedShow()->firstAirYear));
    m_advanced->setVisible(resolved && model.showAdvanced());
    // Hidden while the options are open, where the subscribe switch takes over, and while a whole
    // season is about to be pulled, where the pull note takes its place.
    m_begin->setVisible(resolved && !model.showAdvanced() && !pullReady);
    m_pullNote->setVisible(resolved && pullReady);
    if (pullReady)
        m_pullNote->setText(QStringLiteral("Grabs all of Season %1 — every aired episode, one by one.").arg(*season));
    // The switch acts without a season too (the note asks to turn it off): drawn at full strength.
    m_missingNote->setVisible(model.pullEntireSeason() && !season);

    // Switches set from here tell the model what it already holds, which changes nothing.
    for (PlovikSwitch* toggle : {m_begin, m_subscribe})
        if (toggle->isOn() != model.startWithLatest())
            toggle->setOn(model.startWithLatest());
    if (m_pull->isOn() != model.pullEntireSeason())
        m_pull->setOn(model.pullEntireSeason());
    // Has to precede the fallback check below, which must look at the new switch and not at the
    // one just replaced.
    if (model.quality() != m_fallbackQuality)
        rebuildFallbackSwitch();
    if (m_fallback->isOn() != model.fallbackAnyQuality())
        m_fallback->setOn(model.fallbackAnyQuality());
    showQuality(model.quality(), false);
    // A search counts as busy here only before a match is chosen; the alias search that may run
    // for a chosen match does not show on the button.
    showAction(model.actionTitle(), model.canSubmit(), model.isSearching() && !resolved);
}

// One button does both steps: without a chosen series it looks the name up, with one it commits.
// canSubmit is asked again because this method is public and can be called without the button.
void AddShowPanelView::submit() {
    if (!m_model || !m_model->canSubmit())
        return;
    if (m_model->resolvedShow())
        m_model->commit();
    else
        m_model->findSeries();
}

// The choice goes first, so the model's signal has already swapped the chip for the name field
// when the new size is reported.
void AddShowPanelView::clearResolvedShow() {
    if (!m_model)
        return;
    m_model->setResolvedShow(std::nullopt);
    // The cleared match's alias search must not publish into what comes next.
    m_model->retireAliasSearch();
    reportSizeChange();
    m_model->resetResults();
}

// Shared by the season field and the pull switch. Both can show or hide a note, which alters the
// form's height, hence the size report.
void AddShowPanelView::seasonInputChanged() {
    if (!m_model)
        return;
    m_model->resetResults();
    reportSizeChange();
}

void AddShowPanelView::toggleMoreOptions() {
    if (!m_model)
        return;
    // The model's signal opens or closes the options block through refresh, so the size is
    // reported after this call and not before.
    m_model->setShowAdvanced(!m_model->showAdvanced());
    reportSizeChange();
}

// Reached from the quality pills. Setting the model leads through refresh to a fallback switch
// that names the new quality.
void AddShowPanelView::qualityChanged(Quality quality) {
    if (!m_model)
        return;
    m_model->setQuality(quality);
    m_model->resetResults();
}
