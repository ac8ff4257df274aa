#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

// The floating panel under the tray item that holds the week view.
class AgendaPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 208;
    static constexpr int kMargin = 6;
    static constexpr int kCornerRadius = 14;

    // Takes the view and sizes itself to the view's fitting height at the panel's width, again
    // whenever an agenda's content changes, at most to the room its screen has for it.
    explicit AgendaPanel(QWidget* view, QWidget* parent = nullptr);
    QWidget* view() const { return m_view; }
    // Sizes the panel to the view's fitting height again; runs whenever the agenda's days change.
    void refit();
    // The most the panel may be: the screen's available height, less what lies above the
    // panel's top under the item, or below its anchored bottom above the item.
    int availableHeight() const;

    // x = item's mid-x − 104, kept 6 points inside the area's left edge, then its right edge;
    // the right edge wins in an area too narrow for both. y: the area's top. Rounded.
    static QPointF origin(const QRectF& visible, double itemMidX);
    // The same x; the top from WindowMagnet::trayTop, so that with the tray at the bottom of its
    // screen the panel stands above the item.
    static QPointF origin(const QRectF& screen, const QRectF& visible, const QRectF& item, double height);
    // Drawn off any screen (the screenshots): the panel takes the view's whole height, whatever
    // the screen it would stand on has room for.
    void setScreenBound(bool bound);
    // Keeps the panel's bottom edge at `bottom` when its height changes (set when it stands above
    // the item); none: its top stays.
    void setBottomAnchor(std::optional<int> bottom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QWidget* m_view;
    std::optional<int> m_bottomAnchor;
    bool m_screenBound = true;
};
