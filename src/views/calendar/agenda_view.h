#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class WatchlistStore;

// The week at a glance, shown in the panel under the tray item. For now a titled card with its
// close action; the week's entries come later.
class AgendaView : public QWidget {
    Q_OBJECT

public:
    AgendaView(WatchlistStore& store, std::function<void()> onClose, QColor gotItColor, QColor upcomingColor,
               QColor missingColor, double gap, double titleGap, double radius, double dayRadius, double dayInset,
               QWidget* parent = nullptr);

    // The height the view needs at the given width.
    int fittingHeight(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WatchlistStore& m_store;
    std::function<void()> m_onClose;
    double m_radius;
};
