#include "views/welcome/welcome_presenter.h"

#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"
#include "views/shared/tidy_panel_view.h"
#include "views/welcome/welcome_paint.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// The guide's panel: clear, with the card's soft shadow drawn from a cached image.
class WelcomePanel : public KeyablePanel {
public:
    explicit WelcomePanel(std::function<void()> onEscape) : m_onEscape(std::move(onEscape)) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    // Escape that reaches the panel itself is Skip. A close (the program quitting, the window
    // manager) only hides the panel: the guide counts as seen only through Skip or its end.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            if (m_onEscape)
                m_onEscape();
            return;
        }
        KeyablePanel::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        // The card hides the shadow everywhere but about its edge and corners: the guide's
        // pulses, drawn within the card, leave it alone.
        const QRect card(QPoint(WelcomePresenter::kShadowMargin, WelcomePresenter::kShadowMargin),
                         QSize(WelcomeView::kWidth, WelcomeView::kHeight));
        const int r = WelcomeView::kCornerRadius;
        if ((event->region() - QRegion(card.adjusted(r, 1, -r, -1)) - QRegion(card.adjusted(1, r, -1, -r))).isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF size(WelcomeView::kWidth, WelcomeView::kHeight);
        const WelcomePaint::Blurred& shadow =
            WelcomePaint::blurred(QStringLiteral("panel-shadow"), size, 20, [size](QPainter& p) {
                p.fillPath(WelcomePaint::roundedRect(QRectF(QPointF(0, 0), size), WelcomeView::kCornerRadius),
                           Qt::black);
            }, 0.5);
        WelcomePaint::drawBlurred(painter, shadow, QRectF(card).translated(0, 6), 0.45);
    }

private:
    std::function<void()> m_onEscape;
};

} // namespace

WelcomePresenter& WelcomePresenter::shared() {
    static WelcomePresenter* presenter = new WelcomePresenter;
    return *presenter;
}

KeyablePanel* WelcomePresenter::panel() const {
    return m_panel.data();
}

WelcomeView* WelcomePresenter::view() const {
    return m_panel ? m_panel->findChild<WelcomeView*>() : nullptr;
}

QPoint WelcomePresenter::centredOrigin(const QRect& available) {
    const QRectF area(available);
    const double x = std::round(area.center().x() - WelcomeView::kWidth / 2.0);
    const double y = std::round(area.center().y() - WelcomeView::kHeight / 2.0);
    return QPoint(int(x), int(y));
}

KeyablePanel* WelcomePresenter::makePanel(std::function<void()> onSkip, std::function<void()> onFinish,
                                          WelcomeView::TimeSource now) {
    auto* panel = new WelcomePanel(onSkip);
    // The guide is drawn in the light appearance whatever the theme.
    panel->setPalette(Palette::applicationPalette(AppTheme::light));
    auto* view = new WelcomeView(std::move(onSkip), std::move(onFinish), std::move(now), panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    layout->addWidget(view);
    panel->setFixedSize(WelcomeView::kWidth + 2 * kShadowMargin, WelcomeView::kHeight + 2 * kShadowMargin);
    RoundedMask::install(panel, WelcomeView::kCornerRadius, kShadowMargin);
    panel->setFocusProxy(view);
    return panel;
}

void WelcomePresenter::show(Completion completion) {
    if (m_panel && m_panel->isVisible()) {
        m_panel->raise();
        m_panel->activateWindow();
        if (WelcomeView* v = view())
            v->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    if (m_panel)
        m_panel->deleteLater();

    QPointer<WelcomePresenter> self(this);
    // One ending per showing: a second click before the panel is gone must not run the
    // completion again.
    auto ended = std::make_shared<bool>(false);
    auto onSkip = [self, completion, ended] {
        if (self && !*ended) {
            *ended = true;
            self->dismiss(false, completion);
        }
    };
    auto onFinish = [self, completion, ended] {
        if (self && !*ended) {
            *ended = true;
            self->dismiss(true, completion);
        }
    };
    KeyablePanel* panel = makePanel(onSkip, onFinish, m_timeSource);

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        panel->move(centredOrigin(screen->availableGeometry()) - QPoint(kShadowMargin, kShadowMargin));

    m_panel = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
    if (WelcomeView* v = view())
        v->setFocus(Qt::ActiveWindowFocusReason);
}

void WelcomePresenter::dismiss(bool finished, Completion completion) {
    if (m_panel) {
        KeyablePanel* panel = m_panel;
        m_panel = nullptr;
        panel->hide();
        // Deleted later: this may run inside one of its buttons' click.
        panel->deleteLater();
    }
    if (completion)
        completion(finished);
}
