#pragma once

#include "model/app_settings.h"
#include "views/shared/elided_label.h"
#include "views/shared/symbol_button.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QTimer;
class QVBoxLayout;

// The colours of a panel of the add flows, fixed by the theme it was made in.
struct FormColours {
    AppTheme theme = AppTheme::light;
    static FormColours current();
    QColor ink() const;
    QColor ink(double opacity) const;
    QColor paper() const;
    static QColor accent(double opacity = 1.0); // sRGB (0.55, 0.35, 1.0)
    static QColor green(double opacity = 1.0);  // sRGB (0.45, 0.85, 0.55)
};

// The chrome behind an add form's header (a capsule) or card (corner radius 20): the surface
// colour outlined by a 1 px line in the outline colour of the form's theme.
class FieldBackground : public QWidget {
    Q_OBJECT

public:
    enum class Shape { capsule, rounded };
    FieldBackground(Shape shape, QWidget* content, const QMargins& padding, FormColours colours,
                    QWidget* parent = nullptr);
    Shape shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    FormColours m_colours;
};

QWidget* capsuleFieldBackground(QWidget* content, const QMargins& padding, FormColours colours);
QWidget* roundedFieldBackground(QWidget* content, const QMargins& padding, FormColours colours);

// The caption above a field of an add form: 9 px semibold, ink at 0.4.
class FormCaption : public QLabel {
    Q_OBJECT

public:
    FormCaption(const QString& text, FormColours colours, QWidget* parent = nullptr);
};

// A one-line text field on a faint rounded box (radius 7); the outline, when there is one, is
// the control accent while the field has the focus and the control edge otherwise.
class FieldBox : public QWidget {
    Q_OBJECT

public:
    FieldBox(const QString& placeholder, bool outlined, const QMargins& padding, FormColours colours,
             QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }
    bool isFocused() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    bool m_outlined;
    FormColours m_colours;
};

// Text wrapped over at most `maxLines` lines, the last one cut at the end; 0 means no limit.
class ClampedText : public QWidget {
    Q_OBJECT

public:
    ClampedText(const QString& text, const QFont& font, const QColor& colour, int maxLines, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    int maxLines() const { return m_maxLines; }
    // The lines as drawn at the given width.
    QStringList linesAt(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    int m_maxLines;
};

// The header bar of an add form: the title, a space and the close button, on the capsule.
class FormHeader : public QWidget {
    Q_OBJECT

public:
    FormHeader(const QString& title, FormColours colours, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    SymbolButton* closeButton() const { return m_close; }

signals:
    void closeClicked();

private:
    QLabel* m_title;
    SymbolButton* m_close;
};

// The chosen match: a green check, the title (one line, cut at the end) and a clear button, on
// a faint green box.
class ResolvedChip : public QWidget {
    Q_OBJECT

public:
    ResolvedChip(double textOpacity, FormColours colours, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    SymbolButton* clearButton() const { return m_clear; }

signals:
    void cleared();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ElidedLabel* m_label;
    SymbolButton* m_clear;
};

// "More options" with a chevron that points down while the block is open.
class MoreOptionsRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit MoreOptionsRow(FormColours colours, QWidget* parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FormColours m_colours;
    bool m_open = false;
};

// A resolution pill: its label in the given colour on a faint capsule, outlined in the brand
// purple when selected.
class QualityPill : public QAbstractButton {
    Q_OBJECT

public:
    QualityPill(const QString& label, FormColours colours, QWidget* parent = nullptr);
    void setLook(const QColor& labelColour, bool outlined);
    QColor labelColour() const { return m_labelColour; }
    bool isOutlined() const { return m_outlined; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FormColours m_colours;
    QColor m_labelColour;
    bool m_outlined = false;
};

// The form's main button: full width, accent fill at 0.85 while the form can be submitted and
// 0.18 otherwise, the title in cream or faint ink, and a cream spinner while busy.
class FormActionButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit FormActionButton(FormColours colours, QWidget* parent = nullptr);
    void setLook(const QString& title, bool filled, bool busy);
    bool isFilled() const { return m_filled; }
    bool isBusy() const { return m_busy; }
    QColor fillColour() const;
    QColor titleColour() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FormColours m_colours;
    bool m_filled = false;
    bool m_busy = false;
    int m_spin = 0;
    QTimer* m_spinner;
};

// One match of a TMDB search as the results panels list it.
struct MatchRowData {
    QString title;
    std::optional<QString> year;
    QString overview;
};

// The results panel of the add flows: a header, a rule, then either the matches (each row
// followed by its separator, the last too) or the no-match sentence and "Add as typed anyway".
class MatchesPanel : public QWidget {
    Q_OBJECT

public:
    // The size of the panel the presenters make around it.
    static constexpr int kWidth = 604;
    static constexpr int kHeight = 470;

    MatchesPanel(QString titleWithMatches, QString titleWithoutMatches, FormColours colours,
                 QWidget* parent = nullptr);

    // Rebuilds the rows; `typedName` is shown trimmed in the no-match sentence, which a failure
    // text, when there is one, replaces under a header of its own.
    void setMatches(const QList<MatchRowData>& matches, const QString& typedName,
                    const std::optional<QString>& failure = std::nullopt);

    QLabel* titleLabel() const { return m_title; }
    QLabel* noMatchLabel() const { return m_noMatch; }
    QAbstractButton* addAsTypedButton() const { return m_addAsTyped; }
    QList<QAbstractButton*> rows() const { return m_rows; }
    int separatorCount() const { return m_separators; }
    bool showsMatches() const;

signals:
    void matchClicked(int index);
    void addAsTypedClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FormColours m_colours;
    QString m_withMatches;
    QString m_withoutMatches;
    QLabel* m_title;
    QWidget* m_listArea;
    QVBoxLayout* m_listLayout;
    QWidget* m_noMatchView;
    QLabel* m_noMatch;
    QAbstractButton* m_addAsTyped;
    QList<QAbstractButton*> m_rows;
    int m_separators = 0;
};

// Moves the keyboard focus into the field 50 ms from now, as the add forms do when first shown.
void focusFieldSoon(QLineEdit* field);

// Lays the widget out at the given width and answers the height it needs there.
int fittingHeight(QWidget* widget, int width);
