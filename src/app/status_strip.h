#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

class InkLabel;
class WatchlistStore;

// The strip's dot: fades between full opacity and 0.35 for as long as it pulses. The fade is slow
// and the dot small: a dozen steps a second look smooth, and each step wakes the program and
// repaints its window.
class PulseDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    static constexpr int kSize = 7;
    static constexpr qreal kLowOpacity = 0.35;
    static constexpr int kHalfPeriodMs = 900;
    static constexpr int kStepMs = 80;

    explicit PulseDot(QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    // Starts the endless fade; calls while it runs change nothing.
    void startPulse();
    void stopPulse();
    bool isPulsing() const { return m_steps.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    QColor m_colour;
    qreal m_opacity = 1.0;
    QTimer m_steps;
    QElapsedTimer m_since;
};

// The plain "Check now" text button of the strip.
class CheckNowButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CheckNowButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Ink at 0.2 while disabled (a sweep runs), 0.4 otherwise.
    QColor textColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The foot of the content column: what the check cycle does now, and "Check now".
class StatusStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr char kPausedText[] = "Paused \u00b7 nothing is checked or downloaded";
    static constexpr char kCheckingText[] = "Checking now\u2026";
    static constexpr char kListeningText[] = "Listening for new episodes \u00b7 next check in ";

    StatusStrip(WatchlistStore& store, QColor dotColorActive, QColor dotColorIdle, QWidget* parent = nullptr);

    // True while the strip is on screen: the dot pulses only then.
    bool pulse() const { return m_pulse; }
    void startPulse();
    void stopPulse();
    // Starts a forced sweep at once, unless one runs; paused, asks whether to resume first.
    void checkNow();
    // "Check now".
    static QString checkNowLabel() { return QStringLiteral("Check now"); }

    // The text for the store's state: an unusable download engine, paused, then checking, then
    // the countdown.
    QString statusText() const;
    QString shownText() const;
    // The dot's colour for the same state: failure, paused, checking, listening.
    QColor dotColour() const;
    PulseDot* dot() const { return m_dot; }
    CheckNowButton* checkNowButton() const { return m_checkNow; }
    QColor dotColorActive() const { return m_active; }
    QColor dotColorIdle() const { return m_idle; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    WatchlistStore& m_store;
    QColor m_active;
    QColor m_idle;
    bool m_pulse = false;
    QMetaObject::Connection m_countdown;
    PulseDot* m_dot;
    InkLabel* m_text;
    CheckNowButton* m_checkNow;
};

// The title bar's pill that pauses or resumes every check and download.
class PauseAllButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr char kPauseToolTip[] = "Stop all downloads and checks";
    static constexpr char kResumeToolTip[] = "Resume checking and downloading";
    static constexpr qreal kStroke = 1.5;

    explicit PauseAllButton(WatchlistStore& store, QWidget* parent = nullptr);

    // What the pill shows for a pause state: the visible text, its colour and the fill.
    struct Label {
        QString text;
        QColor textColour;
        std::optional<QColor> fill;
    };
    static Label label(bool paused);
    bool showsPaused() const { return m_paused; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();

    WatchlistStore& m_store;
    bool m_paused = false;
};
