/*
 * Turns a moment of the guide into numbers and texts for drawing: positions, scales, opacities,
 * caption cards and pin states. Effects map their time through a clamped ramp, (t - start) /
 * length, many of them eased by smoothstep or backOut, so moments can be asked for in any order.
 * The highlight table is the one source for the hold points, the cards, the drawer and the menu,
 * so moving a start moves all of them. Effects fed the guide time freeze at a hold, while
 * pulsePhase, pinRing and the arrow's bob follow live time and keep moving.
 */
#include "views/welcome/welcome_timeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Welcome {

const std::vector<Highlight>& highlights() {
    static const std::vector<Highlight> table = [] {
        struct Text {
            const char16_t* title;
            const char16_t* body;
        };
        static constexpr Text texts[] = {
            {u"Start here", u"Press + Add Series (or Add Movie on its tab) and pick the right match. A new series is "
                            u"followed from its next episode."},
            {u"Open the drawer", u"Click the arrow on any row. Episodes lets you Grab one episode or Complete this "
                                 u"Season. Recent shows progress and lets you swap a stuck copy."},
            {u"Tap the resolution", u"Change one series' resolution right on its row. An amber row means Glimmerfen "
                                    u"needs you to choose a copy."},
            {u"Right-click for more", u"Right-click a row for Search now, Unsubscribe or Remove. Right-click the "
                                      u"tray icon for Week at a glance."},
            {u"Stop it, or find your files", u"Pause All stops everything until you press Resume. Home Folder opens "
                                             u"where your shows and movies land."},
        };
        std::vector<Highlight> out;
        // Pins count from 1, table indices from 0. The starts come out as 13.6, 14.95, 16.3, 17.65
        // and 19.0.
        for (int i = 0; i < int(std::size(texts)); ++i)
            out.push_back({i + 1, QString::fromUtf16(texts[i].title), QString::fromUtf16(texts[i].body),
                           kFirstStart + 1.35 * i});
        return out;
    }();
    return table;
}

const std::vector<double>& holdPoints() {
    static const std::vector<double> points = [] {
        std::vector<double> out;
        // Each hold falls 0.05 s before the next start, 14.9 against 14.95, and the last, 20.3,
        // just before the closing card. A held picture therefore still shows its own highlight.
        for (const Highlight& h : highlights())
            out.push_back(h.start + 1.3);
        return out;
    }();
    return points;
}

// NaN needs its own test, since every ordered comparison with it is false and it would pass
// through.
double sane(double t) {
    return std::isnan(t) || t < 0 ? 0.0 : t;
}

double clamp01(double x) {
    if (std::isnan(x) || x < 0)
        return 0;
    return x > 1 ? 1 : x;
}

double smoothstep(double x) {
    x = clamp01(x);
    return x * x * (3 - 2 * x);
}

// Runs from 0 to 1 but overshoots to about 1.1 near p = 0.58 before settling, so callers must
// expect scales above 1.
double backOut(double p) {
    p = clamp01(p);
    const double q = p - 1;
    return 1 + 2.70158 * q * q * q + 1.70158 * q * q;
}

// Before the start both values are 0. From then on the scale is at least 0.01, and the opacity is
// full halfway through, after 0.225 s.
PopIn popIn(double t, double start) {
    const double p = (sane(t) - start) / 0.45;
    if (p < -kTolerance)
        return {};
    return {std::max(backOut(std::min(p, 1.0)), 0.01), std::min(std::max(2 * p, 0.0), 1.0)};
}

// The last match wins, so the table must stay in ascending order of start.
std::optional<int> currentHighlight(double t) {
    t = sane(t);
    std::optional<int> found;
    const auto& table = highlights();
    for (int i = 0; i < int(table.size()); ++i) {
        if (table[i].start <= t + kTolerance)
            found = i;
    }
    return found;
}

std::optional<int> activeHighlight(double t) {
    t = sane(t);
    if (t >= kClosingCard - kTolerance)
        return std::nullopt;
    return currentHighlight(t);
}

double pulsePhase(double live) {
    live = sane(live);
    return std::fmod(live, kPulsePeriod) / kPulsePeriod;
}

double desktopZoom(double t) {
    return 1 + 1.35 * (1 - smoothstep((sane(t) - 1.4) / 1.6));
}

double menuBarOpacity(double t) {
    return clamp01((sane(t) - 1.5) / 0.9);
}

// Fades in from 2.86 to 2.90 while the flying icon fades out from 2.88 to 2.92, so one takes over
// from the other without a gap.
double menuIconOpacity(double t) {
    return clamp01((sane(t) - 2.86) / 0.04);
}

// Narrowest at 10.75, where the sine is 1 and the scale is 0.72; exactly 1 outside the 0.3 s
// window.
double menuIconScale(double t) {
    const double x = (sane(t) - 10.6) / 0.3;
    return x > 0 && x < 1 ? 1 - 0.28 * std::sin(std::numbers::pi * x) : 1.0;
}

FlyingIcon flyingIcon(double t, QPointF iconPoint) {
    t = sane(t);
    FlyingIcon icon;
    const double c = smoothstep((t - 1.4) / 1.5);
    // c is the progress of the flight, 0 until 1.4 and 1 from 2.9; size, shadow and position all
    // follow it.
    const double pop = t < 0.7 ? std::max(backOut(t / 0.7), 0.02) : 1.0;
    const double width = (190 - 162 * c) * pop;
    // The aspect ratio shifts slightly during the flight so that a width of 28 meets a height of
    // 18 at c = 1 without a jump.
    const double height = c < 1 ? (1 + 0.020727040816326703 * c) * 0.6298031865042174 * width : 18.0;
    icon.size = QSizeF(width, height);
    // The swing has died away by 1.4, the moment the flight begins, so the icon travels upright.
    const double wobble = t < 0.7 ? 1.0 : t < 1.4 ? 1 - (t - 0.7) / 0.7 : 0.0;
    icon.rotation = 3 * std::sin(5 * t) * wobble;
    icon.opacity = 1 - clamp01((t - 2.88) / 0.04);
    icon.shadowOpacity = (1 - c) * 0.4;
    const QPointF from(360, 205);
    icon.centre = from + c * (iconPoint - from);
    return icon;
}

double nameOpacity(double t) {
    t = sane(t);
    return clamp01((t - 0.5) / 0.4) * (1 - clamp01((t - 1.3) * 2));
}

double captionsOpacity(double t) {
    return 1 - clamp01((sane(t) - 9.8) / 0.4);
}

QPointF quadraticPoint(QPointF from, QPointF control, QPointF to, double u) {
    const double v = 1 - u;
    return v * v * from + 2 * v * u * control + u * u * to;
}

Arrow arrow(double t, double live, QPointF iconPoint) {
    t = sane(t);
    live = std::isnan(live) ? t : live;
    Arrow a;
    a.start = QPointF(470, 150);
    a.control = QPointF(575, 140);
    a.tip = iconPoint + QPointF(-4, 16);
    const QPointF towards = a.tip - a.control;
    // The floor of 1 avoids dividing by zero when the tip falls on the control point.
    const double length = std::max(std::hypot(towards.x(), towards.y()), 1.0);
    a.direction = towards / length;
    a.bodyFraction = smoothstep((t - 5.3) / 0.8);
    a.headFraction = clamp01((t - 5.95) * 4);
    // Starting the sine at 6.1, when the body is fully drawn, makes the bob begin from zero
    // offset.
    a.bob = live >= 6.1 ? a.direction * (4 * std::sin(7 * (live - 6.1))) : QPointF();
    a.opacity = 1 - clamp01((t - 10) / 0.3);
    return a;
}

ClickRing clickRing(double t) {
    const double r = clamp01((sane(t) - 10.6) / 0.55);
    return {r > 0 && r < 1, 6 + 50 * r, (1 - r) * 0.9};
}

// Arrives at 10.5, a tenth of a second before the click ring and the icon's squash begin.
QPointF cursorTopLeft(double t, QPointF iconPoint) {
    const double b = smoothstep((sane(t) - 9.4) / 1.1);
    return (1 - b) * (1 - b) * QPointF(120, 430) + 2 * (1 - b) * b * QPointF(470, 400) +
           b * b * (iconPoint + QPointF(2, 3));
}

double cursorOpacity(double t) {
    t = sane(t);
    return clamp01((t - 9.3) * 4) * (1 - clamp01((t - 11.3) / 0.3));
}

double veilOpacity(double t) {
    return clamp01(sane(t) - 10.7) * 0.38;
}

double windowScale(double t) {
    return std::max(backOut(clamp01((sane(t) - 10.7) / 0.8)), 0.02);
}

double windowOpacity(double t) {
    return clamp01((sane(t) - 10.7) / 0.2);
}

double badgeOpacity(double t) {
    return clamp01((sane(t) - 11.5) * 2);
}

// The cases are tried from latest to earliest. At t = 13.8 the first highlight is up with progress
// 0.2 / 0.4 = 0.5; before 11.6 there is no card.
std::optional<Card> card(double t) {
    t = sane(t);
    if (t >= kClosingCard - kTolerance)
        return Card{std::nullopt, QStringLiteral("That’s the tour"),
                    QStringLiteral("Everything in this guide is one click away in About \u2192 How-To Guide. "
                                   "You can replay this from About any time."),
                    clamp01((t - kClosingCard) / 0.4)};
    if (const std::optional<int> i = activeHighlight(t)) {
        const Highlight& h = highlights()[size_t(*i)];
        return Card{h.pin, h.title, h.body, clamp01((t - h.start) / 0.4)};
    }
    if (t >= kHereItIs - kTolerance && t < kFirstStart)
        return Card{std::nullopt, QStringLiteral("Here it is"),
                    QStringLiteral("Click the icon any time and this window opens."), clamp01((t - kHereItIs) / 0.4)};
    return std::nullopt;
}

// The card slides from (108, 124) to (122, 118) as it fades in.
CardPlacement cardPlacement(double progress) {
    const double p = clamp01(progress);
    const double s = smoothstep(p);
    return {QPointF(122 - 14 * (1 - s), 118 + 6 * (1 - s)), p};
}

double drawer(double t) {
    t = sane(t);
    const auto& table = highlights();
    if (table.size() < 3)
        return 0;
    // The product of an opening and a closing ramp: open from 15.7, still open at the 16.25 hold,
    // and closed again by 16.7.
    return smoothstep((t - table[1].start - 0.15) / 0.6) * (1 - smoothstep((t - table[2].start) / 0.4));
}

double menuValue(double t) {
    const auto& table = highlights();
    if (table.size() < 4)
        return 0;
    return clamp01((sane(t) - (table[3].start + 0.35)) / 0.3);
}

double menuScale(double t) {
    return std::max(0.01, smoothstep(menuValue(t)));
}

std::optional<double> pinScale(double t, double start) {
    t = sane(t);
    if (t < start - kTolerance)
        return std::nullopt;
    return std::max(0.01, backOut(clamp01((t - start) / 0.35)));
}

// Halfway through a cycle, 0.6 s after the start, the ring is 32 across with opacity 0.4. Live
// times before the start count as the start.
PinRing pinRing(double live, double start) {
    const double since = std::isnan(live) ? 0.0 : std::max(live - start, 0.0);
    const double phase = std::fmod(since, kPinRingPeriod) / kPinRingPeriod;
    return {kPinRingSmallest + (kPinRingLargest - kPinRingSmallest) * phase, 0.8 * (1 - phase)};
}

} // namespace Welcome
