#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

class QPainter;

// The guide's drawn miniature of the main window: title strip, sidebar and series tab with sample
// content, the numbered pins of the highlights, the first row's episode drawer and a row's context
// menu. A picture only: every frame is a function of its four values.
class MockWindow {
public:
    static constexpr double kWidth = 470;
    static constexpr double kHeight = 310;
    // The fixed second pin "5", at the end of "Home Folder".
    static constexpr QPointF kSecondPinFive{114, 284};
    static constexpr QPointF kMenuCentre{393, 146};
    static constexpr double kMenuWidth = 150;
    static constexpr double kPinRadius = 10;
    static constexpr double kPinEdge = 2;
    static constexpr double kPinRingWidth = 2.5;

    MockWindow(double t, double live, std::optional<int> activeIndex, std::vector<QPointF> pinSpots);

    // Draws the window into the 470 x 310 box at the painter's origin.
    void paint(QPainter& painter) const;

    // What a frame shows, for tests.
    double drawerValue() const;
    // The drawer's drawn height; 0 when there is no drawer.
    double drawerHeight() const;
    double chevronAngle() const;
    bool menuShown() const;
    // The menu's rectangle after its scale, and its opacity.
    QRectF menuRect() const;
    double menuOpacity() const;
    struct Pin {
        QPointF centre;
        int label;
        double scale;
        bool ring;
        double ringDiameter;
        double ringOpacity;
    };
    // The pins this frame draws, in drawing order (the second "5" last).
    std::vector<Pin> pins() const;
    // A pin's ring, centred at `centre`, with the window drawn `scale` times its size: the frame
    // draws it so, and so does the guide while it waits, over its kept picture.
    static void paintPinRing(QPainter& painter, const Pin& pin, QPointF centre, double scale = 1);
    // How far from the pin's centre its ring reaches, stroke included, in the window's own points.
    static double pinRingReach(const Pin& pin);
    // How far the badge with its edge reaches: it lies over the ring.
    static double pinBadgeReach(const Pin& pin);
    // The first row's height this frame.
    double firstRowHeight() const;

private:
    void paintTitleStrip(QPainter& painter) const;
    void paintSidebar(QPainter& painter) const;
    void paintSeriesPanel(QPainter& painter) const;
    double paintRow(QPainter& painter, int index, QPointF topLeft, double width) const;
    void paintDrawer(QPainter& painter, QRectF area) const;
    void paintPin(QPainter& painter, const Pin& pin) const;
    void paintMenu(QPainter& painter) const;
    double menuHeight() const;

    double m_t;
    double m_live;
    std::optional<int> m_activeIndex;
    std::vector<QPointF> m_pinSpots;
};
