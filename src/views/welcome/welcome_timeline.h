#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// The first-run guide's timetable. Every picture of the guide is drawn from two times: the guide
// time t, which stands still at each hold point, and the live time, which keeps running. All of
// them are pure functions of those, so any moment can be drawn directly.
namespace Welcome {

// Fixed moments of the guide's clock, in seconds.
inline constexpr double kHereItIs = 11.6;     // first caption card; "Back" enabled from here
inline constexpr double kFirstStart = 13.6;   // first highlight
inline constexpr double kClosingCard = 20.35; // "That’s the tour"
inline constexpr double kEnd = 20.85;         // the guide counts as finished
inline constexpr double kFinalFrame = 21.35;  // the frame shown once finished
inline constexpr double kPulsePeriod = 1.3;   // Next's ring while held
// Starts and hold points are sums of decimals: times are compared with this much slack.
inline constexpr double kTolerance = 1e-9;

inline constexpr double kSceneWidth = 720;
inline constexpr double kSceneHeight = 470;
// The menu-bar icon and the miniature window's frame, as the view hands them to the stage.
inline const QPointF kIconPoint(606, 13);
inline const QRectF kWindowFrame(236, 40, 470, 310);

struct Highlight {
    int pin;
    QString title;
    QString body;
    double start;
};

// The five highlights, in order; built once.
const std::vector<Highlight>& highlights();
// One per highlight: its start + 1.3.
const std::vector<double>& holdPoints();

// A time as the scene reads it: below 0 or not a number counts as 0.
double sane(double t);
// [0, 1], with NaN as 0.
double clamp01(double x);
double smoothstep(double x);
double backOut(double p);

struct PopIn {
    double scale = 0;
    double opacity = 0;
};
// An element that pops in at `start` over 0.45 s.
PopIn popIn(double t, double start);

// The last highlight whose start t has reached; none before the first.
std::optional<int> currentHighlight(double t);
// The highlight being presented: as above, but none from the closing card on.
std::optional<int> activeHighlight(double t);
// The phase of Next's ring, 0 up to 1 every 1.3 s of live time.
double pulsePhase(double live);

// ---- The stage ----
double desktopZoom(double t);
double menuBarOpacity(double t);
double menuIconOpacity(double t);
// The menu-bar icon's squash at the click.
double menuIconScale(double t);

struct FlyingIcon {
    QPointF centre;
    QSizeF size;
    double rotation = 0; // degrees
    double opacity = 0;
    double shadowOpacity = 0;
};
FlyingIcon flyingIcon(double t, QPointF iconPoint = kIconPoint);
// The name and maker line under the popped-up icon.
double nameOpacity(double t);

// The three captions pop in at these times and fade out together.
inline constexpr double kCaptionStarts[3] = {3.0, 3.9, 4.8};
double captionsOpacity(double t);

struct Arrow {
    QPointF start;
    QPointF control;
    QPointF tip;
    QPointF direction; // unit vector from the control point towards the tip
    double bodyFraction = 0;
    double headFraction = 0;
    QPointF bob;       // offset along the direction, read from the live time
    double opacity = 0;
};
Arrow arrow(double t, double live, QPointF iconPoint = kIconPoint);
// A point of the quadratic at parameter u.
QPointF quadraticPoint(QPointF from, QPointF control, QPointF to, double u);

struct ClickRing {
    bool visible = false;
    double diameter = 0;
    double opacity = 0;
};
ClickRing clickRing(double t);
QPointF cursorTopLeft(double t, QPointF iconPoint = kIconPoint);
double cursorOpacity(double t);
double veilOpacity(double t);
double windowScale(double t);
double windowOpacity(double t);
double badgeOpacity(double t);

struct Card {
    std::optional<int> number;
    QString title;
    QString body;
    double progress = 0; // clamped
};
std::optional<Card> card(double t);
// Where a card of the given progress rests: its centre and its opacity.
struct CardPlacement {
    QPointF centre;
    double opacity = 0;
};
CardPlacement cardPlacement(double progress);

// ---- The mock window ----
// The first row's episode drawer: 0 closed, 1 open.
double drawer(double t);
// The context menu's value while highlight 3 is presented.
double menuValue(double t);
double menuScale(double t);
// A pin's badge scale; none before its highlight starts.
std::optional<double> pinScale(double t, double start);
// The pulsing pin's ring grows from 20 to 44 points across over each 1.2 s cycle.
inline constexpr double kPinRingPeriod = 1.2;
inline constexpr double kPinRingSmallest = 20;
inline constexpr double kPinRingLargest = 44;
struct PinRing {
    double diameter = kPinRingSmallest;
    double opacity = 0.8;
};
PinRing pinRing(double live, double start);

} // namespace Welcome
