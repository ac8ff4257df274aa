#pragma once

#include "model/app_settings.h"

#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class PosterLoader;

// A floating panel of the add flows: frameless, above other windows, with a clear background
// (its content draws its own rounded chrome). The theme is fixed when the panel is made.
class KeyPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 14;

    KeyPanel(QWidget* content, bool movable, int width, int height);

    QWidget* content() const { return m_content; }
    bool isMovable() const { return m_movable; }
    AppTheme theme() const { return m_theme; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_content;
    bool m_movable;
    AppTheme m_theme;
    std::optional<QPoint> m_dragOffset;
};

// Where the add flows put their panels. The functions work in screen coordinates with the
// origin at the bottom left of the primary screen and y growing upward, a rectangle's origin
// being its bottom-left corner; `flipped` converts to and from Qt's y-down coordinates.
namespace PanelPlacement {
constexpr qreal kGap = 8;
constexpr qreal kFormMargin = 8;
constexpr qreal kNeighbourMargin = 4;
constexpr qreal kFormTopAboveMiddle = 167;

// Rounded to whole points, halves away from zero.
QPointF rounded(QPointF point);
// Kept `margin` inside the visible frame: lower bounds first, then upper bounds, which win.
QPointF clampedInside(QPointF origin, QSizeF size, const QRectF& visible, qreal margin);
// The form's first origin: centred on the anchor, its top 167 above the anchor's middle.
QPointF firstOrigin(QSizeF size, const std::optional<QRectF>& anchor, const QRectF& visible);
// Below the form's card, else to its right when it fits, else to its left.
QPointF resultsOrigin(const QRectF& card, QSizeF size, const QRectF& visible);
// Left of the form, top edges level.
QPointF posterOrigin(const QRectF& form, QSizeF size, const QRectF& visible);
// round(2H/3).
int posterWidth(qreal formHeight);

// The rectangle in the other coordinate system; the same call converts back.
QRectF flipped(const QRectF& rect);
// The visible frame of the widget's screen (else the primary screen), y up; empty without one.
QRectF visibleFrame(const QWidget* widget);
// The widget's frame, y up.
QRectF frameOf(const QWidget* widget);
// The frame (y up) less a clear margin around what shows of it.
QRectF shownPart(const QRectF& frame, const QMargins& clear);
// What shows of a form panel, y up: its frame less the clear margin an add form keeps around
// its header and card. Other panels show their whole frame.
QRectF cardOf(const QWidget* form);
// Moves the top-level widget so that its frame's bottom-left corner lies at the origin (y up).
void moveTo(QWidget* widget, QPointF origin);
} // namespace PanelPlacement

namespace FloatingPanels {
// A new panel of that size around the content, not shown, at (0, 0).
KeyPanel* makePanel(QWidget* content, bool movable, int width, int height);
// Moves a new form panel to its first place beside the anchor window (or the screen's middle).
void placePanel(QWidget* panel, const QWidget* anchor);
// Re-places a neighbour against the form panel's current frame.
void placeResults(QWidget* form, QWidget* results);
void placePoster(QWidget* form, QWidget* poster);
// A neighbour panel shows without taking the keyboard from the form.
void keepKeyboardAway(KeyPanel* panel);

// Hides the object (when it is a widget) and hands it to the event loop for deletion, since its
// own code may be on the stack (a close from the form's key handler or the model's add).
template <class T> void release(QPointer<T>& pointer) {
    if (T* object = pointer.data()) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            widget->hide();
        object->deleteLater();
    }
    pointer.clear();
}
} // namespace FloatingPanels

// Calls the function on every move of the watched window, until it is deleted.
class MoveObserver : public QObject {
    Q_OBJECT

public:
    MoveObserver(QWidget* window, std::function<void()> onMove);
    ~MoveObserver() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_onMove;
};

// Calls the operation while the object still lives; the model callbacks go through it so that
// a model never keeps its presenter alive.
template <class T> void invokeIfAlive(const QPointer<T>& target, void (T::*operation)()) {
    if (T* object = target.data())
        (object->*operation)();
}

// A model callback of an add flow: it reaches the presenter only while the presenter lives and
// the model is still the one of its open flow, so a closed flow's late answer reaches nothing.
template <class Presenter, class Model>
std::function<void()> flowCallback(Presenter* presenter, Model* model, void (Presenter::*operation)()) {
    QPointer<Presenter> self(presenter);
    QPointer<Model> flow(model);
    return [self, flow, operation] {
        if (self && flow && self->model() == flow.data())
            invokeIfAlive(self, operation);
    };
}

// The poster bubble: the image filling the bubble, clipped to its rounded corners; black at
// 0.15 while it loads and when it fails.
class PosterBubbleImage : public QWidget {
    Q_OBJECT

public:
    explicit PosterBubbleImage(QUrl url, PosterLoader* loader = nullptr, QWidget* parent = nullptr);
    QUrl url() const { return m_url; }
    bool hasImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl m_url;
    QPointer<PosterLoader> m_loader;
};
