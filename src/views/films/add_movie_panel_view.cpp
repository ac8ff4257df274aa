/*
 * Builds the form card of the add-film flow and keeps it in step with the model. Edits go into the
 * model through its setters, and the model's changed signal brings them back through refresh,
 * which rewrites the widgets from the model's state. The name entry and the chosen-film block both
 * exist from the start; refresh shows one of them, depending on whether a film is resolved. The
 * model is held by a guarded pointer, so the handlers do nothing once it is gone.
 */
#include "views/films/add_movie_panel_view.h"

#include "views/films/add_movie_model.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

AddMoviePanelView::AddMoviePanelView(AddMovieModel* model, QWidget* parent)
    : AddFormPanel(model, model, QStringLiteral("Add Movie"), parent), m_model(model) {
    const FormColours colours = this->colours();
    QVBoxLayout* column = this->column();

    m_nameEntry = makeNameEntry(QStringLiteral("MOVIE NAME"), QStringLiteral("e.g. Eraserhead"));
    column->addWidget(m_nameEntry);

    m_chosen = new QWidget;
    {
        auto* layout = new QVBoxLayout(m_chosen);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        layout->addWidget(fieldLabel(QStringLiteral("MOVIE NAME")));
        m_chip = new ResolvedChip(0.85, colours);
        layout->addWidget(m_chip);
        m_moreRow = new MoreOptionsRow(colours);
        layout->addWidget(m_moreRow);
        m_options = new QWidget;
        auto* options = new QVBoxLayout(m_options);
        options->setContentsMargins(2, 0, 0, 0);
        options->setSpacing(14);
        options->addWidget(makeQualityPills([this](Quality q) { selectQuality(q); }));
        m_anyQuality = new PlovikSwitch(QStringLiteral("Any quality"), model->anyQuality(),
                                        QStringLiteral("Find the best possible resolution"), FormColours::accent());
        options->addWidget(m_anyQuality);
        layout->addWidget(m_options);
    }
    column->addWidget(m_chosen);

    addActionButton();
    finishCard();

    // textEdited fires for the user's typing and not for setText, so the text that refresh writes
    // into the field does not come back here as an edit.
    connect(nameField(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_model)
            return;
        m_model->setName(text);
        m_model->nameChanged();
    });
    // The comparison keeps a switch that refresh has just set to the model's value from resetting
    // the results a second time.
    connect(m_anyQuality, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_model || on == m_model->anyQuality())
            return;
        m_model->setAnyQuality(on);
        m_model->resetResults();
    });
    connect(m_chip, &ResolvedChip::cleared, this, &AddMoviePanelView::clearResolvedMovie);
    connect(m_moreRow, &QAbstractButton::clicked, this, &AddMoviePanelView::toggleMoreOptions);
    connect(model, &AddMovieModel::changed, this, &AddMoviePanelView::refresh);
    // The first refresh has to wait until both blocks and the action button are built, since it
    // touches them all.
    refresh();
}

QLabel* AddMoviePanelView::fieldLabel(const QString& text) const {
    return new FormCaption(text, colours());
}

void AddMoviePanelView::refresh() {
    if (!m_model)
        return;
    const AddMovieModel& model = *m_model;
    const bool chosen = model.resolvedMovie().has_value();
    // setText moves the cursor to the end, so rewriting an equal text would disturb someone typing
    // in the middle of the name.
    if (nameField()->text() != model.name())
        nameField()->setText(model.name());
    m_nameEntry->setVisible(!chosen);
    m_chosen->setVisible(chosen);
    if (chosen)
        m_chip->setText(titleWithYear(model.resolvedMovie()->title, model.resolvedMovie()->year));
    m_moreRow->setOpen(model.showAdvanced());
    m_options->setVisible(chosen && model.showAdvanced());
    showQuality(model.quality(), model.anyQuality());
    if (m_anyQuality->isOn() != model.anyQuality())
        m_anyQuality->setOn(model.anyQuality());
    // A search that runs after a film is chosen is not passed on as searching; only the title
    // lookup is.
    showAction(model.actionTitle(), model.canSearch(), model.isSearching() && !chosen);
}

void AddMoviePanelView::submit() {
    // submit can be called without the button, so it asks canSearch itself.
    if (!m_model || !m_model->canSearch())
        return;
    if (m_model->resolvedMovie())
        m_model->addToList();
    else
        m_model->findMovie();
}

void AddMoviePanelView::clearResolvedMovie() {
    if (m_model)
        m_model->clearResolvedMovie();
}

void AddMoviePanelView::toggleMoreOptions() {
    if (!m_model)
        return;
    m_model->setShowAdvanced(!m_model->showAdvanced());
    reportSizeChange();
}

void AddMoviePanelView::selectQuality(Quality quality) {
    // While any quality is accepted a single resolution means nothing, so a click on a pill
    // changes neither the model nor its results.
    if (!m_model || m_model->anyQuality())
        return;
    m_model->setQuality(quality);
    m_model->resetResults();
}
