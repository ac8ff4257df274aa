#pragma once

#include "views/welcome/welcome_timeline.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QTransform>

#include <optional>
#include <vector>

class QPainter;

// The outline of an arrow cursor, scaled into a rectangle; the tip is its top-left corner.
struct CursorShape {
    static QPainterPath path(const QRectF& rect);
};

// The guide's animated scene, 720 x 470: the icon pops up and flies into a drawn panel's tray, the
// captions and an arrow explain where the program lives, a cursor clicks the icon, the miniature
// window grows out of it and caption cards present the highlights. Stateless: the same four values
// always draw the same picture.
class WelcomeStage {
public:
    WelcomeStage(double t, std::optional<double> live = std::nullopt, QPointF iconPoint = Welcome::kIconPoint,
                 QRectF window = Welcome::kWindowFrame);

    // The highlight being presented; none before 13.6 and from the closing card on.
    std::optional<int> activeHighlight() const;
    // The images the scene draws from resources/symbols: the program's tray item and its brand mark.
    static QStringList imageNames();
    // The mock window's pin spots, one per highlight, in its own coordinates.
    static const std::vector<QPointF>& pinSpots();

    // Places the miniature window's own coordinates in the scene at scene time t: grown out of the
    // icon point, then set in its frame. Applied to `m` as the painter's own steps would be.
    static void placeWindow(QTransform& m, double t, QPointF iconPoint = Welcome::kIconPoint,
                            QRectF window = Welcome::kWindowFrame);

    double t() const { return m_t; }
    double live() const { return m_live; }

    // Draws the scene into the 720 x 470 box at the painter's origin, clipped to it.
    void paint(QPainter& painter) const;

private:
    void paintDesktop(QPainter& painter) const;
    void paintFlyingIcon(QPainter& painter) const;
    void paintCaptions(QPainter& painter) const;
    void paintArrow(QPainter& painter) const;
    void paintCursor(QPainter& painter) const;
    void paintWindow(QPainter& painter) const;
    void paintCard(QPainter& painter) const;
    void paintBadge(QPainter& painter) const;

    double m_t;
    double m_live;
    QPointF m_icon;
    QRectF m_window;
};
