#pragma once

#include "model/quality.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ArrowPopover;
class PillButton;
class QVBoxLayout;
class QWidget;

// The resolution popover of a list row: below the row's resolution pill, a centred heading, a
// row of pills (any, then each resolution) and what the row adds under them. The content is
// built at the first opening; the popover's width follows what the pill row needs.
class RowQualityPopover : public QObject {
    Q_OBJECT
public:
    // None is any resolution.
    using Choice = std::optional<Quality>;
    static QList<Choice> options();
    static QString choiceText(const Choice& choice);

    // What the popover's width follows: the width the pill row was laid out at, or the width it
    // asks for (a narrow popover may have squeezed it).
    enum class WidthFrom { laidOutRow, idealRow };

    // onPill: a pill was clicked. addFooter: adds the row's part below the pills.
    RowQualityPopover(QWidget* row, QString heading, QColor accent, WidthFrom widthFrom,
                      std::function<void(const Choice&)> onPill,
                      std::function<void(QVBoxLayout* column, QWidget* content)> addFooter);

    // Makes the popover and its content if they are not there yet.
    void build();
    // Marks the pill of this choice selected and the others not.
    void select(const Choice& current);
    void popUpBelow(QWidget* anchor);
    void hide();

    bool isShowing() const { return m_showing; }
    // The measured width of the pill row; 0 until measured.
    int pillRowWidth() const { return m_pillRowWidth; }
    int popoverWidth() const;
    ArrowPopover* popover() const { return m_popover; }
    QList<PillButton*> pills() const { return m_pills; }

private:
    void notePillRowWidth(int width);

    QWidget* m_row;
    QString m_heading;
    QColor m_accent;
    WidthFrom m_widthFrom;
    std::function<void(const Choice&)> m_onPill;
    std::function<void(QVBoxLayout*, QWidget*)> m_addFooter;
    QPointer<ArrowPopover> m_popover;
    QList<PillButton*> m_pills;
    int m_pillRowWidth = 0;
    bool m_showing = false;
};
