#pragma once

#include "model/quality.h"
#include "views/shared/add_form_widgets.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AddMovieModel;
class PlovikSwitch;
class QLineEdit;

// The form of the add-film flow: the name, or the chosen film with "More options" (the
// resolution pills and "Any quality"), and the main button.
class AddMoviePanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 356;

    explicit AddMoviePanelView(AddMovieModel* model, QWidget* parent = nullptr);

    int fittingHeight();

    void submit();
    void clearResolvedMovie();
    void toggleMoreOptions();
    void selectQuality(Quality quality);
    // The label colour of the pill of that resolution.
    QColor pillColour(Quality quality) const;
    // The caption above a field: 9 px semibold, ink at 0.4.
    QLabel* fieldLabel(const QString& text) const;

    FormHeader* header() const { return m_header; }
    QLineEdit* nameField() const;
    ResolvedChip* chip() const { return m_chip; }
    MoreOptionsRow* moreOptionsRow() const { return m_moreRow; }
    QWidget* options() const { return m_options; }
    QList<QualityPill*> qualityPills() const { return m_pills; }
    PlovikSwitch* anyQualitySwitch() const { return m_anyQuality; }
    FormActionButton* actionButton() const { return m_action; }
    FormColours colours() const { return m_colours; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void close();

    QPointer<AddMovieModel> m_model;
    FormColours m_colours;
    bool m_shown = false;
    FormHeader* m_header;
    QWidget* m_nameEntry;
    FieldBox* m_nameBox;
    QWidget* m_chosen;
    ResolvedChip* m_chip;
    MoreOptionsRow* m_moreRow;
    QWidget* m_options;
    QList<QualityPill*> m_pills;
    PlovikSwitch* m_anyQuality;
    FormActionButton* m_action;
};
