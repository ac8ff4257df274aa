#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>

#include <functional>

// Small pieces shared by the calendar, the week panel and the activity log.
namespace CalendarStyle {
// The interface font at a size given in device-independent pixels; half sizes are kept.
QFont font(double size, QFont::Weight weight = QFont::Normal);
// The theme's ink at an opacity, read now.
QColor ink(double opacity = 1.0);
} // namespace CalendarStyle

// A plain-text label in the theme's ink at a fixed opacity; follows a theme change.
class CalendarInkLabel : public QLabel {
    Q_OBJECT

public:
    CalendarInkLabel(const QString& text, const QFont& font, double opacity, QWidget* parent = nullptr);
    void setOpacity(double opacity);
    // A fixed colour in place of the ink (none: the ink again).
    void setColour(const QColor& colour);

protected:
    bool event(QEvent* event) override;

private:
    void applyColour();
    double m_opacity;
    QColor m_colour;
};

// A capsule toggle: faint ink fill, purple text and outline while selected, dimmed ink otherwise.
class CapsuleToggle : public QAbstractButton {
    Q_OBJECT

public:
    CapsuleToggle(const QString& label, int padX, int padY, double fillOpacity, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_padX;
    int m_padY;
    double m_fillOpacity;
    bool m_selected = false;
};

// A one-pixel rule across its parent in the ink at an opacity.
class InkRule : public QWidget {
    Q_OBJECT

public:
    explicit InkRule(double opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity;
};

// A borderless button showing only its text in the ink at an opacity.
class CalendarTextButton : public QAbstractButton {
    Q_OBJECT

public:
    CalendarTextButton(const QString& text, const QFont& font, double opacity, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity;
};

// A borderless button showing a tinted symbol centred in its frame; the whole frame takes clicks.
class CalendarSymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    CalendarSymbolButton(const QString& symbol, QSize symbolSize, QSize frame, double opacity, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QSize m_symbolSize;
    QSize m_frame;
    double m_opacity;
};
