#pragma once

#include "views/welcome/welcome_view.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>

class KeyablePanel;

// Shows the first-run guide in its own 720 x 470 panel; one for the whole program.
class WelcomePresenter : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(bool finished)>;
    // Room around the card for its shadow.
    static constexpr int kShadowMargin = 28;

    static WelcomePresenter& shared();

    // Shows the guide, or brings the one on screen forward (this call's completion is then dropped).
    void show(Completion completion = {});
    // Hides and drops the panel, then calls the completion with `finished`.
    void dismiss(bool finished, Completion completion);

    // The panel while the guide is shown, else null.
    KeyablePanel* panel() const;
    WelcomeView* view() const;

    // The card's top-left corner when centred on a screen's available area (halves away from zero).
    static QPoint centredOrigin(const QRect& available);
    // The guide's panel, built but not shown or placed.
    static KeyablePanel* makePanel(std::function<void()> onSkip, std::function<void()> onFinish,
                                   WelcomeView::TimeSource now = {});

    // The time source of the views it builds; empty: the system's.
    void setTimeSource(WelcomeView::TimeSource now) { m_timeSource = std::move(now); }

private:
    QPointer<KeyablePanel> m_panel;
    WelcomeView::TimeSource m_timeSource;
};
