#pragma once

#include "model/quality.h"
#include "views/shared/add_form_panel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AddShowModel;
class PlovikSwitch;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The form of the add-series flow: the name, then the chosen series with its options, and the
// main button. It follows the model and keeps nothing of its own but the name field's focus.
class AddShowPanelView : public AddFormPanel {
    Q_OBJECT

public:
    explicit AddShowPanelView(AddShowModel* model, QWidget* parent = nullptr);

    void submit() override;
    void clearResolvedShow();
    void seasonInputChanged();
    void toggleMoreOptions();
    void qualityChanged(Quality quality);

    // The parts, for the presenter and the tests.
    QLineEdit* seasonField() const;
    ResolvedChip* chip() const { return m_chip; }
    MoreOptionsRow* moreOptionsRow() const { return m_moreRow; }
    QWidget* advancedOptions() const { return m_advanced; }
    PlovikSwitch* beginSwitch() const { return m_begin; }
    PlovikSwitch* subscribeSwitch() const { return m_subscribe; }
    PlovikSwitch* pullSwitch() const { return m_pull; }
    PlovikSwitch* fallbackSwitch() const { return m_fallback; }
    QLabel* pullNote() const { return m_pullNote; }
    QLabel* missingSeasonNote() const { return m_missingNote; }

private:
    void refresh();
    void rebuildFallbackSwitch();

    QPointer<AddShowModel> m_model;
    QWidget* m_nameEntry;
    QWidget* m_resolvedName;
    ResolvedChip* m_chip;
    MoreOptionsRow* m_moreRow;
    QWidget* m_advanced;
    FieldBox* m_seasonBox;
    PlovikSwitch* m_pull;
    QLabel* m_missingNote;
    PlovikSwitch* m_subscribe;
    QVBoxLayout* m_fallbackHolder;
    PlovikSwitch* m_fallback = nullptr;
    Quality m_fallbackQuality;
    PlovikSwitch* m_begin;
    QLabel* m_pullNote;
};
