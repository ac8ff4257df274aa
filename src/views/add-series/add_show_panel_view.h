#pragma once

#include "model/quality.h"
#include "views/shared/add_form_widgets.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AddShowModel;
class FormHeader;
class PlovikSwitch;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The form of the add-series flow: the name, then the chosen series with its options, and the
// main button. It follows the model and keeps nothing of its own but the name field's focus.
class AddShowPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 356;

    explicit AddShowPanelView(AddShowModel* model, QWidget* parent = nullptr);

    // The height the form needs at its width.
    int fittingHeight();

    void close();
    void focusNameSoon();
    void focusName();
    void submit();
    void clearResolvedShow();
    void seasonInputChanged();
    void toggleMoreOptions();
    void qualityChanged(Quality quality);

    // The parts, for the presenter and the tests.
    FormHeader* header() const { return m_header; }
    QLineEdit* nameField() const;
    QLineEdit* seasonField() const;
    FieldBox* nameBox() const { return m_nameBox; }
    ResolvedChip* chip() const { return m_chip; }
    MoreOptionsRow* moreOptionsRow() const { return m_moreRow; }
    QWidget* advancedOptions() const { return m_advanced; }
    PlovikSwitch* beginSwitch() const { return m_begin; }
    PlovikSwitch* subscribeSwitch() const { return m_subscribe; }
    PlovikSwitch* pullSwitch() const { return m_pull; }
    PlovikSwitch* fallbackSwitch() const { return m_fallback; }
    qreal pullSwitchOpacity() const;
    QList<QualityPill*> qualityPills() const { return m_pills; }
    QLabel* pullNote() const { return m_pullNote; }
    QLabel* missingSeasonNote() const { return m_missingNote; }
    FormActionButton* actionButton() const { return m_action; }
    FormColours colours() const { return m_colours; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildFallbackSwitch();

    QPointer<AddShowModel> m_model;
    FormColours m_colours;
    bool m_shown = false;
    FormHeader* m_header;
    QWidget* m_nameEntry;
    FieldBox* m_nameBox;
    QWidget* m_resolvedName;
    ResolvedChip* m_chip;
    MoreOptionsRow* m_moreRow;
    QWidget* m_advanced;
    FieldBox* m_seasonBox;
    PlovikSwitch* m_pull;
    QGraphicsOpacityEffect* m_pullOpacity;
    QLabel* m_missingNote;
    PlovikSwitch* m_subscribe;
    QList<QualityPill*> m_pills;
    QVBoxLayout* m_fallbackHolder;
    PlovikSwitch* m_fallback = nullptr;
    Quality m_fallbackQuality;
    PlovikSwitch* m_begin;
    QLabel* m_pullNote;
    FormActionButton* m_action;
};
