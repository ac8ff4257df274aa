#include "views/films/add_movie_panel_view.h"

#include "views/films/add_movie_model.h"
#include "views/shared/palette_colors.h"
#include "views/shared/plovik_switch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr Quality kQualities[] = {Quality::p480, Quality::p720, Quality::p1080, Quality::k4};
} // namespace

AddMoviePanelView::AddMoviePanelView(AddMovieModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_colours(FormColours::current()) {
    setFixedWidth(kWidth);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 0, 8, 8);
    root->setSpacing(0);
    root->setSizeConstraint(QLayout::SetMinimumSize);

    m_header = new FormHeader(QStringLiteral("Add Movie"), m_colours);
    root->addWidget(m_header);
    root->addSpacing(8);

    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_nameEntry = new QWidget;
    {
        auto* layout = new QVBoxLayout(m_nameEntry);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        layout->addWidget(fieldLabel(QStringLiteral("MOVIE NAME")));
        m_nameBox = new FieldBox(QStringLiteral("e.g. Eraserhead"), true, QMargins(9, 8, 9, 8), m_colours);
        layout->addWidget(m_nameBox);
    }
    column->addWidget(m_nameEntry);

    m_chosen = new QWidget;
    {
        auto* layout = new QVBoxLayout(m_chosen);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(7);
        layout->addWidget(fieldLabel(QStringLiteral("MOVIE NAME")));
        m_chip = new ResolvedChip(0.85, m_colours);
        layout->addWidget(m_chip);
        m_moreRow = new MoreOptionsRow(m_colours);
        layout->addWidget(m_moreRow);
        m_options = new QWidget;
        auto* options = new QVBoxLayout(m_options);
        options->setContentsMargins(2, 0, 0, 0);
        options->setSpacing(14);
        auto* quality = new QWidget;
        auto* qualityColumn = new QVBoxLayout(quality);
        qualityColumn->setContentsMargins(0, 0, 0, 0);
        qualityColumn->setSpacing(7);
        qualityColumn->addWidget(fieldLabel(QStringLiteral("QUALITY")));
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (Quality q : kQualities) {
            auto* pill = new QualityPill(toString(q), m_colours);
            connect(pill, &QAbstractButton::clicked, this, [this, q] { selectQuality(q); });
            row->addWidget(pill);
            m_pills.append(pill);
        }
        row->addStretch(1);
        qualityColumn->addLayout(row);
        options->addWidget(quality);
        m_anyQuality = new PlovikSwitch(QStringLiteral("Any quality"), model->anyQuality(),
                                        QStringLiteral("Find the best possible resolution"), FormColours::accent());
        options->addWidget(m_anyQuality);
        layout->addWidget(m_options);
    }
    column->addWidget(m_chosen);

    m_action = new FormActionButton(m_colours);
    column->addWidget(m_action);
    root->addWidget(roundedFieldBackground(card, QMargins(16, 16, 16, 16), m_colours));

    connect(nameField(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_model)
            return;
        m_model->setName(text);
        m_model->nameChanged();
    });
    connect(nameField(), &QLineEdit::returnPressed, this, &AddMoviePanelView::submit);
    connect(m_anyQuality, &QAbstractButton::toggled, this, [this](bool on) {
        if (!m_model || on == m_model->anyQuality())
            return;
        m_model->setAnyQuality(on);
        m_model->resetResults();
    });
    connect(m_header, &FormHeader::closeClicked, this, &AddMoviePanelView::close);
    connect(m_chip, &ResolvedChip::cleared, this, &AddMoviePanelView::clearResolvedMovie);
    connect(m_moreRow, &QAbstractButton::clicked, this, &AddMoviePanelView::toggleMoreOptions);
    connect(m_action, &QAbstractButton::clicked, this, &AddMoviePanelView::submit);
    nameField()->installEventFilter(this);
    connect(model, &AddMovieModel::changed, this, &AddMoviePanelView::refresh);
    refresh();
}

QLabel* AddMoviePanelView::fieldLabel(const QString& text) const {
    return new FormCaption(text, m_colours);
}

QLineEdit* AddMoviePanelView::nameField() const {
    return m_nameBox->lineEdit();
}

int AddMoviePanelView::fittingHeight() {
    return ::fittingHeight(this, kWidth);
}

QColor AddMoviePanelView::pillColour(Quality quality) const {
    if (!m_model || m_model->anyQuality())
        return m_colours.ink(0.25);
    return quality == m_model->quality() ? Palette::brandPurple() : m_colours.ink(0.45);
}

void AddMoviePanelView::refresh() {
    if (!m_model)
        return;
    const AddMovieModel& model = *m_model;
    const bool chosen = model.resolvedMovie().has_value();
    if (nameField()->text() != model.name())
        nameField()->setText(model.name());
    m_nameEntry->setVisible(!chosen);
    m_chosen->setVisible(chosen);
    if (chosen) {
        const auto& film = *model.resolvedMovie();
        m_chip->setText(film.year ? film.title + QStringLiteral(" (") + *film.year + QStringLiteral(")") : film.title);
    }
    m_moreRow->setOpen(model.showAdvanced());
    m_options->setVisible(chosen && model.showAdvanced());
    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        m_pills[i]->setLook(pillColour(kQualities[i]), kQualities[i] == model.quality() && !model.anyQuality());
        m_pills[i]->setEnabled(!model.anyQuality());
    }
    if (m_anyQuality->isOn() != model.anyQuality())
        m_anyQuality->setOn(model.anyQuality());
    const bool lookingUp = model.isSearching() && !chosen;
    m_action->setLook(model.actionTitle(), model.canSearch(), lookingUp);
    m_action->setEnabled(model.canSearch() && !lookingUp);
}

void AddMoviePanelView::close() {
    if (m_model && m_model->onClose)
        m_model->onClose();
}

void AddMoviePanelView::submit() {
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
    if (m_model->onFormSizeChange)
        m_model->onFormSizeChange();
}

void AddMoviePanelView::selectQuality(Quality quality) {
    if (!m_model || m_model->anyQuality())
        return;
    m_model->setQuality(quality);
    m_model->resetResults();
}

void AddMoviePanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        focusFieldSoon(nameField());
    }
}

void AddMoviePanelView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AddMoviePanelView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
