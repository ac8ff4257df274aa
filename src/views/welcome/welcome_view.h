#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QTransform>
#include <QPoint>
#include <QRegion>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QHBoxLayout;
class QPainter;
class QTimer;

// A button of the guide's control bar: a filled or outlined capsule, or bare text ("Skip").
class WelcomeButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { primary, secondary, plain };
    WelcomeButton(const QString& title, Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Room around the label, across and up.
    QSize padding() const { return m_kind == Kind::plain ? QSize(12, 6) : QSize(16, 7); }
    // Where the label's letters lie, kept per size.
    QRect inkRect() const;

    Kind m_kind;
    mutable QSize m_inkFor;
    mutable QRect m_ink;
};

// The five step dots of the control bar.
class WelcomeStepDots : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeStepDots(QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_current = 0;
};

// The first-run guide's root view: its clock with the hold points, the end watch, the scene and
// the control bar. "Now" comes from a monotonic time source in seconds, so tests can drive it.
class WelcomeView : public QWidget {
    Q_OBJECT

public:
    using TimeSource = std::function<double()>;
    struct ClockReading {
        double time;
        bool held;
    };

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 470;
    static constexpr int kCornerRadius = 14;

    // An empty time source: the system's monotonic clock.
    WelcomeView(std::function<void()> onSkip, std::function<void()> onFinish, TimeSource now = {},
                QWidget* parent = nullptr);
    ~WelcomeView() override;

    static TimeSource systemTimeSource();

    // The guide's time at `now` (seconds of the time source) and whether it stands at a hold.
    ClockReading clock(double now);
    ClockReading clock();
    void next();
    void back();
    void replay();

    // The state, as the Part names it.
    double start();
    double skipped() const { return m_skipped; }
    int holdIdx() const { return m_holdIdx; }
    bool finished() const { return m_finished; }
    int run() const { return m_run; }

    // This frame's scene time (21.35 once finished, never below 0) and live time.
    double sceneTime();
    double liveTime();
    std::optional<int> currentHighlight();
    // Next's ring: its opacity (0 while the clock runs) and scale.
    double ringOpacity();
    double ringScale();
    // Frames of the whole scene run while its clock runs; while the clock holds only the pulsing
    // rings move, and only their places are drawn again, at the pulse's own pace.
    bool frameTimerActive() const;
    bool pulseTimerActive() const;
    // Where the pulsing rings are drawn this frame, Next's and the presented pins': their
    // outlines only, without the label and badges inside them.
    QRegion pulseRegion();
    bool endWatchRunning() const { return m_watching; }

    // Brings the controls in line with the clock; each frame does this.
    void updateControls();

    // Puts the guide on a moment, for pictures: the clock reads t, `live` seconds after its start.
    void setMoment(double t, double live, bool finished = false);
    // What "How-To Guide" does; by default it opens the how-to document.
    void setHowToAction(std::function<void()> action) { m_howTo = std::move(action); }

    WelcomeStepDots* stepDots() const { return m_dots; }
    WelcomeButton* replayButton() const { return m_replay; }
    WelcomeButton* howToButton() const { return m_howToButton; }
    WelcomeButton* skipButton() const { return m_skip; }
    WelcomeButton* backButton() const { return m_back; }
    WelcomeButton* nextButton() const { return m_next; }
    WelcomeButton* gotItButton() const { return m_gotIt; }
    QWidget* controlBar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Ring;

    double now() const { return m_now(); }
    void restartEndWatch();
    void stopEndWatch();
    QCoro::Task<> watchEnd(int token);
    void updateFrameTimer();
    void placeBar();
    // Where the stage puts the miniature window's points at scene time t.
    static QTransform windowToView(double t);
    // While the clock holds: the still scene, kept, with the pins' rings drawn over it.
    void paintHeld(QPainter& painter, const QRegion& region);
    // Draws the still scene at t, and cuts from it what lies over the pins' rings.
    void keepStill(double t);
    // The button Next's ring is drawn about, in the view's points.
    QRectF nextRingButton() const;
    // Where Next's ring can reach at its largest.
    QRect nextRingReach() const;
    // One step of the rings while the clock holds: draws again where they were and where they are.
    void pulse();
    QRegion nextRingRegion();
    QRegion pinRingsRegion();

    std::function<void()> m_onSkip;
    std::function<void()> m_onFinish;
    std::function<void()> m_howTo;
    TimeSource m_now;

    std::optional<double> m_start;
    double m_skipped = 0;
    int m_holdIdx = 0;
    bool m_finished = false;
    int m_run = 0;

    int m_watchToken = 0;
    bool m_watching = false;
    QTimer* m_frameTimer;
    QTimer* m_pulseTimer;
    // The scene at the hold, drawn with the pins' rings out of sight, and the time it shows.
    QPixmap m_still;
    double m_stillTime = -1;
    // The pins' badges and the open menu, cut from the still: laid over the rings.
    QImage m_cover;
    QPoint m_coverAt;
    // What the last pulse drew: the next one draws it away.
    QRegion m_lastPins;
    QRegion m_lastNext;
    int m_pulses = 0;

    QWidget* m_bar;
    WelcomeStepDots* m_dots;
    WelcomeButton* m_replay;
    WelcomeButton* m_howToButton;
    WelcomeButton* m_skip;
    WelcomeButton* m_back;
    WelcomeButton* m_next;
    WelcomeButton* m_gotIt;
    Ring* m_ring;

    std::optional<QPoint> m_dragOffset;
};
