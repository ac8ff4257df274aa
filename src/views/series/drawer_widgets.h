#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>

// Small painted pieces of the episode drawer's tabs.

// A small turning arc.
class DrawerSpinner : public QWidget {
public:
    explicit DrawerSpinner(const QColor& colour, QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour;
    QVariantAnimation m_turn;
    int m_angle = 0;
};

// One line of text cut in the middle when it does not fit; text() is the whole text.
class MiddleElidedLabel : public QWidget {
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_colour;
};

// A thin capsule track with a filled part as wide as the progress, but never under 4.
class DrawerProgressBar : public QWidget {
public:
    explicit DrawerProgressBar(QWidget* parent = nullptr);
    void setProgress(double progress);
    double progress() const { return m_progress; }
    // The width of the filled part at the bar's current width.
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress = 0;
};

// A square-ish tile with a tinted symbol on a faint purple rounded box with a purple outline.
class ActionTile : public QAbstractButton {
public:
    ActionTile(const QString& symbol, const QString& help, QWidget* parent = nullptr);
    static constexpr QSize kSize{29, 30};
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
};

// A text button on a capsule (or bare), with an optional spinner before its text.
class DrawerCapsule : public QAbstractButton {
public:
    explicit DrawerCapsule(QWidget* parent = nullptr);
    // fill invalid: no capsule and no padding.
    void setLook(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
                 bool spinner = false);
    QColor textColour() const { return m_textColour; }
    QColor fill() const { return m_fill; }
    bool hasSpinner() const { return m_spinner->isVisibleTo(this); }
    void setPadding(int horizontal, int vertical);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QColor m_textColour;
    QColor m_fill;
    int m_padX = 9;
    int m_padY = 3;
    DrawerSpinner* m_spinner;
};

// A rectangle 1 high in one colour.
class DrawerSeparator : public QWidget {
public:
    explicit DrawerSeparator(QWidget* parent = nullptr);
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour;
};
