#pragma once

#include "app/window_magnet.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

// The one main window: frameless, with a clear background around its rounded content. While its
// magnet is on it hangs from the top of its screen's available area.
class KeyableWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 520;
    static constexpr int kCornerRadius = 14;

    explicit KeyableWindow(QWidget* parent = nullptr);

    bool magnetEnabled() const { return m_magnetEnabled; }
    // On: the window hangs again, jumping to the top at its x clamped into the area. Off: it
    // stays where it is. Setting the value it has does nothing.
    void setMagnetEnabled(bool enabled);
    bool isMagnetized() const { return m_magnetized; }
    void setMagnetized(bool magnetized) { m_magnetized = magnetized; }
    double magnetX(double x) const;

    // The window's screen, else the primary one; none when there is no screen at all.
    QScreen* effectiveScreen() const;
    // The screen's available area, less a tray bar at its top that the area still holds.
    std::optional<QRectF> visibleArea() const;
    // Where the tray item is now (empty while it has no place).
    void setTrayItemSource(std::function<QRect()> source) { m_trayItem = std::move(source); }
    // The window as the magnet's arithmetic sees it, and the result put back (rounded).
    WindowMagnet::Window magnetState() const;
    void applyMagnetState(const WindowMagnet::Window& state);

    // Content placed under the drag strip.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_magnetEnabled = true;
    bool m_magnetized = true;
    QWidget* m_container;
    QPointer<QWidget> m_content;
    std::function<QRect()> m_trayItem;
};

// The 30-point strip along the top of the window that drags it: with the magnet on through the
// magnet's rules, otherwise by the window system's own move.
class WindowDragArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 30;

    explicit WindowDragArea(QWidget* parent = nullptr);

    const WindowMagnet::Drag& drag() const { return m_drag; }
    // Plain: no band of its own, for a title bar that draws the look around it.
    void setPlain(bool plain);
    bool isPlain() const { return m_plain; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KeyableWindow* magnetWindow() const;

    WindowMagnet::Drag m_drag;
    bool m_plain = false;
};

// A bare content with only the drag strip, for the window on its own (tests of the magnet).
class MainWindowPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit MainWindowPlaceholder(QWidget* parent = nullptr);
    WindowDragArea* dragArea() const { return m_dragArea; }

private:
    WindowDragArea* m_dragArea;
};
