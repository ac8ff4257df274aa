#pragma once

#include "model/quality.h"
#include "views/shared/add_form_panel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AddMovieModel;
class PlovikSwitch;
class QLineEdit;

// The form of the add-film flow: the name, or the chosen film with "More options" (the
// resolution pills and "Any quality"), and the main button.
class AddMoviePanelView : public AddFormPanel {
    Q_OBJECT

public:
    explicit AddMoviePanelView(AddMovieModel* model, QWidget* parent = nullptr);

    void submit() override;
    void clearResolvedMovie();
    void toggleMoreOptions();
    void selectQuality(Quality quality);
    // The caption above a field: 9 px semibold, ink at 0.4.
    QLabel* fieldLabel(const QString& text) const;

    ResolvedChip* chip() const { return m_chip; }
    MoreOptionsRow* moreOptionsRow() const { return m_moreRow; }
    QWidget* options() const { return m_options; }
    PlovikSwitch* anyQualitySwitch() const { return m_anyQuality; }

private:
    void refresh();

    QPointer<AddMovieModel> m_model;
    QWidget* m_nameEntry;
    QWidget* m_chosen;
    ResolvedChip* m_chip;
    MoreOptionsRow* m_moreRow;
    QWidget* m_options;
    PlovikSwitch* m_anyQuality;
};
