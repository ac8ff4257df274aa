#pragma once

#include "model/quality.h"
#include "views/shared/add_form_widgets.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

struct AddFlowCallbacks;
class QLineEdit;
class QVBoxLayout;

// The caption above a field of an add form, 7 px apart.
QWidget* captionedField(const QString& caption, QWidget* field, FormColours colours);

// What the two add forms share: the header with its close button over the card, the name field
// that takes the focus when first shown, Escape to close, the row of resolution pills and the
// main button. A form fills column() and then calls finishCard().
class AddFormPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 356;
    // The clear margin around the header and the card: the panel's frame is larger than what
    // shows of it.
    static constexpr QMargins kClearMargins{8, 0, 8, 8};
    static constexpr std::array<Quality, 4> kQualities = {Quality::p480, Quality::p720, Quality::p1080,
                                                          Quality::k4};

    // The height the form needs at its width.
    int fittingHeight();
    // Asks the flow to close, as Escape and the close button do.
    void close();
    virtual void submit() = 0;
    void focusNameSoon();
    void focusName();

    FormHeader* header() const { return m_header; }
    QLineEdit* nameField() const;
    FieldBox* nameBox() const { return m_nameBox; }
    QList<QualityPill*> qualityPills() const { return m_pills; }
    FormActionButton* actionButton() const { return m_action; }
    FormColours colours() const { return m_colours; }

    // "Title (year)", or the title alone.
    static QString titleWithYear(const QString& title, const std::optional<QString>& year);

protected:
    // The flow's model is watched so that a form outliving it calls nothing.
    AddFormPanel(QObject* flow, AddFlowCallbacks* callbacks, const QString& title, QWidget* parent);

    QVBoxLayout* column() const { return m_column; }
    // The name field under its caption; Return submits.
    QWidget* makeNameEntry(const QString& caption, const QString& placeholder);
    // The "QUALITY" caption over the pills of kQualities; a click picks that resolution.
    QWidget* makeQualityPills(const std::function<void(Quality)>& pick);
    // The main button at the end of the column; a click submits.
    void addActionButton();
    // The selected pill outlined in the brand purple; with any quality on, every pill is faint
    // and takes no clicks.
    void showQuality(Quality selected, bool anyQuality);
    // The button's title; it takes clicks when the form can be submitted and is not busy.
    void showAction(const QString& title, bool canSubmit, bool busy);
    // Puts the filled card on its background below the header.
    void finishCard();
    // Tells the presenter that the form's height may have changed.
    void reportSizeChange();

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> m_flow;
    AddFlowCallbacks* m_callbacks;
    FormColours m_colours;
    bool m_shown = false;
    QVBoxLayout* m_root;
    FormHeader* m_header;
    QWidget* m_card;
    QVBoxLayout* m_column;
    FieldBox* m_nameBox = nullptr;
    QList<QualityPill*> m_pills;
    FormActionButton* m_action = nullptr;
};
