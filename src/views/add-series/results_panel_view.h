#pragma once

#include "views/shared/add_form_widgets.h"

#include <QPointer>

class AddShowModel;

// The series match panel: TMDB's matches for the typed name, or the no-match sentence with
// "Add as typed anyway". It shows what the model publishes and keeps nothing of its own.
class ResultsPanelView : public MatchesPanel {
    Q_OBJECT

public:
    explicit ResultsPanelView(AddShowModel* model, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<AddShowModel> m_model;
};
