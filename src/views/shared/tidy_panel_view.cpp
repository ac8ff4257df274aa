/*
 * Builds a small confirmation dialog and runs it until it is answered. makePanel wraps a
 * TidyPanelView, the painted card with its labels and buttons, in a see-through KeyablePanel that
 * leaves room for the shadow; showCentred places it, runModal blocks on it, and presentModal does
 * the whole round and deletes the panel. Clicks and keys both end in choose, which passes on the
 * first answer and drops later ones; the function makePanel hands the view then calls the caller's
 * function and closes the dialog. Sizes are fixed during construction, so text and fonts must be
 * set before measuring.
 */
#include "views/shared/tidy_panel_view.h"

#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"
#include "views/shared/symbols.h"
#include "views/shared/ui_font.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

const QString kBullet = QStringLiteral("\u2022 ");

// The message as plain text, without the blank line a trailing newline would leave. Lines that
// begin with a bullet become paragraphs whose wrapped part hangs under the bullet's text; every
// piece of text is escaped and keeps its spaces, so a file name reads as it is.
void showMessage(QLabel* label, const QString& message) {
    QString shown = message;
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    const QStringList lines = shown.split(u'\n');
    // One bulleted line is enough to turn the whole message into rich text; without any, the label
    // takes it as plain text and nothing needs escaping.
    const bool bullets =
        std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) { return line.startsWith(kBullet); });
    if (!bullets) {
        label->setTextFormat(Qt::PlainText);
        label->setText(shown);
        return;
    }
    // Measured in the label's own font, so the caller must set that font before calling
    // showMessage.
    const int hang = QFontMetrics(label->font()).horizontalAdvance(kBullet);
    QString html;
    for (const QString& line : lines) {
        if (line.startsWith(kBullet))
            html += QStringLiteral("<p style=\"margin:0; margin-left:%1px; text-indent:-%1px; white-space:pre-wrap\">")
                        .arg(hang);
        else
            html += QStringLiteral("<p style=\"margin:0; white-space:pre-wrap\">");
        // A blank line gets a no-break space so that its paragraph keeps the height of a line.
        html += line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped();
        html += QStringLiteral("</p>");
    }
    label->setTextFormat(Qt::RichText);
    label->setText(html);
}

// Room around the content for the panel's shadow.
constexpr int kShadowMargin = 24;
constexpr qreal kTidyStroke = 1.5;

void setTidyTextColour(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// Tries the active window's screen, then that of the first visible top-level window, then the
// primary one. The result may be null, which showCentred checks for.
QScreen* panelScreen() {
    if (QWidget* active = QApplication::activeWindow(); active && active->screen())
        return active->screen();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isWindow() && window->screen())
            return window->screen();
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

KeyablePanel::KeyablePanel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

PanelButton::PanelButton(const QString& title, bool primary, QWidget* parent)
    : QPushButton(title, parent), m_primary(primary) {
    setFont(uiFont(12, QFont::DemiBold));
    // Keys belong to the panel: Return must not press whichever button has focus.
    setFocusPolicy(Qt::NoFocus);
    // A push button inside a QDialog is auto-default unless told otherwise, and the dialog would
    // then click one on Return by itself.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A text 40 wide and 15 high gives a button of 76 by 29. The fixed size policy makes the layout
// keep to this.
QSize PanelButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2 * 18, metrics.height() + 2 * 7);
}

// Clicks in the corners outside the rounded ends do not count as hits.
bool PanelButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(QPointF(pos));
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on its path, so the path is drawn in by half of 1.5; otherwise the
    // widget's edge would cut the outline.
    const QRectF r =
        QRectF(rect()).adjusted(kTidyStroke / 2, kTidyStroke / 2, -kTidyStroke / 2, -kTidyStroke / 2);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    if (m_primary)
        painter.fillPath(capsule, isDown() ? Palette::purpleFill().darker(115) : Palette::purpleFill());
    else if (isDown())
        painter.fillPath(capsule, Palette::withOpacity(Palette::brandPurple(), 0.12));
    painter.strokePath(capsule,
                       QPen(m_primary ? Palette::purpleFill() : Palette::brandPurple(), kTidyStroke));
    painter.setFont(font());
    painter.setPen(m_primary ? Palette::cream() : Palette::accentText());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

TidyPanelView::TidyPanelView(const QString& title, const QString& message, std::optional<QString> confirm,
                             const QString& cancel, std::function<void(bool)> onChoose, QWidget* parent)
    : QWidget(parent), m_onChoose(std::move(onChoose)), m_title(new QLabel(this)), m_message(new QLabel(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedSize(64, 64);
    icon->setPixmap(Symbols::original(QStringLiteral("app"), QSize(64, 64)));
    icon->setScaledContents(true);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    m_title->setWordWrap(true);
    m_title->setFont(uiFont(15, QFont::Bold));
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTidyTextColour(m_title, Palette::ink());
    // No item alignment: an aligned item is given less width than its height was computed for.
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(m_title, 1);
    layout->addLayout(header);

    // Kept apart from the label, whose own text may be the trimmed or HTML form that showMessage
    // made.
    m_messageText = message;
    m_message->setWordWrap(true);
    m_message->setFont(uiFont(11));
    showMessage(m_message, message);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTidyTextColour(m_message, Palette::withOpacity(Palette::ink(), 0.75));
    layout->addWidget(m_message);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // With a confirming text, m_default is the cancelling button and m_confirm the primary one.
    // Without it, m_default is a primary "OK", the cancel text goes unused and m_confirm stays
    // null.
    if (confirm) {
        m_default = new PanelButton(cancel, false, this);
        m_confirm = new PanelButton(*confirm, true, this);
        buttons->addWidget(m_default);
        buttons->addWidget(m_confirm);
        connect(m_confirm, &QPushButton::clicked, this, [this] { choose(true); });
    } else {
        m_default = new PanelButton(QStringLiteral("OK"), true, this);
        buttons->addWidget(m_default);
    }
    // "OK" answers false as well, so true always means that the confirming button was used.
    connect(m_default, &QPushButton::clicked, this, [this] { choose(false); });
    layout->addLayout(buttons);

    // The box layout under-counts wrapped labels beside a fixed-size icon; their widths are known
    // here, so their heights are made a floor.
    const int inner = kWidth - layout->contentsMargins().left() - layout->contentsMargins().right();
    // The inner width is 325 - 20 - 20 = 285, which leaves the title 285 - 64 - 14 = 207 beside
    // the icon.
    m_title->setMinimumHeight(m_title->heightForWidth(inner - icon->width() - header->spacing()));
    m_message->setMinimumHeight(m_message->heightForWidth(inner));

    setFixedWidth(kWidth);
    resize(kWidth, 100);
    // Comes last because the layout must already hold its rows and minimum heights; makePanel then
    // sizes the window from this height.
    setFixedHeight(fittingHeight());
}

// Wrapped labels make the height depend on the width, so the layout is asked for its height at
// kWidth where it supports that.
int TidyPanelView::fittingHeight() const {
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth) : layout()->sizeHint().height();
}

// The flag is set before the callback runs, so a call made from inside the callback does nothing.
// It is never reset: a panel answers once, and a new question needs a new panel.
void TidyPanelView::choose(bool confirmed) {
    if (m_chosen)
        return;
    m_chosen = true;
    if (m_onChoose)
        m_onChoose(confirmed);
}

// Return goes through the default button's click and so answers false. Escape is handled here
// because the dialog's own handling would close it without calling m_onChoose.
void TidyPanelView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_default->click();
        return;
    case Qt::Key_Escape:
        choose(false);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TidyPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(path, Palette::paper());
    // The dark theme's black panel would melt into a dark window behind it without its outline.
    painter.strokePath(path, QPen(Palette::outline(), 1));
}

KeyablePanel* TidyPanelView::makePanel(const QString& title, const QString& message, std::optional<QString> confirm,
                                       const QString& cancel, std::function<void(bool)> onChoose, QWidget* parent) {
    auto* panel = new KeyablePanel(parent);
    panel->setPalette(Palette::applicationPalette(Palette::currentTheme()));
    // The caller's function runs first and may delete the panel; the guarded pointer is null by
    // then, and done is skipped.
    QPointer<KeyablePanel> guard(panel);
    auto* view = new TidyPanelView(title, message, std::move(confirm), cancel,
                                   [guard, onChoose = std::move(onChoose)](bool confirmed) {
                                       if (onChoose)
                                           onChoose(confirmed);
                                       if (guard)
                                           guard->done(confirmed ? QDialog::Accepted : QDialog::Rejected);
                                   },
                                   panel);
    auto* shadow = new QGraphicsDropShadowEffect(view);
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    view->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    layout->addWidget(view);
    panel->setFixedSize(kWidth + 2 * kShadowMargin, view->height() + 2 * kShadowMargin);
    RoundedMask::install(panel, kCornerRadius, kShadowMargin);
    // Focus given to the window goes on to the view, which is where the keys are handled.
    panel->setFocusProxy(view);
    return panel;
}

bool TidyPanelView::presentModal(const QString& title, const QString& message, std::optional<QString> confirm,
                                 const QString& cancel) {
    bool result = false;
    // Capturing result by reference works because runModal returns only after the dialog has
    // closed, and the panel is deleted before result goes out of scope. A dialog closed without an
    // answer leaves it false.
    KeyablePanel* panel = makePanel(title, message, std::move(confirm), cancel,
                                    [&result](bool confirmed) { result = confirmed; });
    runModal(panel);
    delete panel;
    return result;
}

void TidyPanelView::runModal(KeyablePanel* panel) {
    // Modality has to be set before the window is shown, and showCentred shows it before exec
    // starts to wait.
    panel->setModal(true);
    showCentred(panel);
    panel->exec();
    panel->hide();
}

// Expects a panel from makePanel, since it looks up the view inside. It centres the card and then
// steps back by the shadow margin: on a 1920 wide screen starting at 0, 960 - 162.5 rounds to 798
// and the window goes to 774. With no screen the move is skipped.
void TidyPanelView::showCentred(KeyablePanel* panel) {
    auto* view = panel->findChild<TidyPanelView*>();
    if (QScreen* screen = panelScreen()) {
        const QRectF visible = screen->availableGeometry();
        const qreal x = std::round(visible.center().x() - kWidth / 2.0);
        const qreal y = std::round(visible.center().y() - view->height() / 2.0);
        panel->move(int(x) - kShadowMargin, int(y) - kShadowMargin);
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
    view->setFocus(Qt::ActiveWindowFocusReason);
}
