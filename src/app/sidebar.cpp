/*
 * Draws the sidebar's rows and footer buttons and keeps their state in step with the program. A
 * click on a row runs the action SidebarNav gave it, which first moves the selection and then
 * emits tabSelected, so a listener that asks for the selected tab gets the new one. Signals from
 * the store, the updater and the clock all end in refreshAttention, which gives each row a fresh
 * answer from tabNeedsAttention. The rows keep that answer, the selection and the hover strength
 * as plain fields, and painting reads nothing else that changes, apart from the palette.
 */
#include "app/sidebar.h"

#include "app/about_panel.h"
#include "app/app_updater.h"
#include "app/content_parts.h"
#include "views/shared/desktop_open.h"
#include "views/shared/palette_colors.h"
#include "views/shared/shown_clock.h"
#include "views/shared/ui_font.h"
#include "watch/watchlist_store.h"

#include <QDir>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr qreal kSidebarItemRadius = 7;
// A pen is centred on its path, so the shapes below are inset by half this width, 0.75, to keep
// the whole stroke inside the widget, where it is not clipped.
constexpr qreal kOutline = 1.5;
} // namespace

// --- SidebarItem -----------------------------------------------------------------------------

QColor SidebarItem::amber() {
    return Palette::rgb(0.85, 0.6, 0.3);
}

SidebarItem::SidebarItem(SidebarTab tab, std::optional<QColor> dotColor, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent), m_tab(tab), m_dotColor(std::move(dotColor)), m_action(std::move(action)) {
    setText(SidebarTabs::title(tab));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hoverAnimation.setDuration(120);
    m_hoverAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    // m_hover is the strength now on screen, while m_hovered is the state it is heading for. Each
    // animation step copies its value here and repaints.
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row made without an action just ignores the
        // click.
        if (m_action)
            m_action();
    });
}

void SidebarItem::setSelected(bool selected) {
    // SidebarNav calls this on every row at each selection; only the rows that really change
    // repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SidebarItem::setNeedsAttention(bool needsAttention) {
    if (m_needsAttention == needsAttention)
        return;
    m_needsAttention = needsAttention;
    // The tooltip text is worked out from m_needsAttention, so the flag has to be set first.
    setToolTip(attentionToolTip());
    update();
}

QString SidebarItem::attentionToolTip() const {
    if (!m_needsAttention)
        return QString();
    // On the settings row the dot means a waiting update; on the other rows it means a stalled
    // download.
    return QString::fromUtf8(m_tab == SidebarTab::settings ? kUpdateToolTip : kStaleToolTip);
}

void SidebarItem::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // start() does nothing on an animation that is already running, so the old one is stopped
    // first. The new one sets out from the present m_hover: a pointer that leaves at 0.4 eases
    // from 0.4 to 0, without a jump.
    m_hoverAnimation.stop();
    if (!isVisible()) {
        // Nothing to ease while nobody sees it.
        m_hover = hovered ? 1.0 : 0.0;
        update();
        return;
    }
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation.start();
}

QSize SidebarItem::sizeHint() const {
    // Measures in DemiBold, the weight of a selected row, and counts the dot's room even without a
    // dot, so neither selection nor attention changes the hint. The width is 20 + 18 + 9 + text +
    // 9 + 7, or text + 63; a font 15 pixels high gives a height of max(18, 15) + 16 = 34.
    const QFontMetrics metrics(uiFont(12, QFont::DemiBold));
    const int content = std::max(kSymbolFrame, metrics.height());
    const int width = kPadX * 2 + kSymbolFrame + kSpacing + metrics.horizontalAdvance(text()) + kSpacing + kDotSize;
    return QSize(width, content + 2 * kPadY);
}

void SidebarItem::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void SidebarItem::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(kOutline / 2, kOutline / 2, -kOutline / 2, -kOutline / 2);
    QPainterPath path;
    path.addRoundedRect(shape, kSidebarItemRadius, kSidebarItemRadius);
    // A selected row shows no hover tint. Otherwise the tint follows the animation: at m_hover 0.5
    // its opacity is 0.03.
    if (m_selected)
        painter.fillPath(path, Palette::withOpacity(Palette::ink(), 0.08));
    else if (m_hover > 0)
        painter.fillPath(path, Palette::withOpacity(Palette::ink(), 0.06 * m_hover));
    label(painter);
    if (m_selected)
        painter.strokePath(path, QPen(Palette::brandPurple(), kOutline));
}

void SidebarItem::label(QPainter& painter) {
    const QRect content = rect().adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QRectF symbolBox(content.left(), content.top(), kSymbolFrame, content.height());
    const QColor symbolColour = m_selected ? Palette::brandPurple() : Palette::withOpacity(Palette::ink(), 0.5);
    drawSymbol(painter, SidebarTabs::symbol(m_tab), symbolColour, kSymbolSize, symbolBox);

    // QRect::right() is the last pixel inside, so 1 is added to get the edge just past it. In a
    // row 140 wide the content runs from 10 to 130. With a dot the text must end at 130 - 7 - 9 =
    // 114, and as it starts at 37 it gets 77 pixels instead of 93.
    int right = content.right() + 1;
    if (m_needsAttention) {
        // center() gives a whole pixel and half the dot is 3.5, so the added 0.5 puts the dot's
        // top on a whole pixel again: a centre at 16 gives 16 - 3.5 + 0.5 = 13.
        const QRectF dot(right - kDotSize, content.center().y() - kDotSize / 2.0 + 0.5, kDotSize, kDotSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotFill());
        painter.drawEllipse(dot);
        right -= kDotSize + kSpacing;
    }
    const int left = content.left() + kSymbolFrame + kSpacing;
    // Set before the text is shortened, because painter.fontMetrics() measures the font in use and
    // DemiBold needs more room than Normal.
    painter.setFont(uiFont(12, m_selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(m_selected ? Palette::ink() : Palette::textInk(0.55));
    // A row squeezed below its hint could make the difference negative; it then gets an empty box.
    const QRect textBox(left, content.top(), std::max(0, right - left), content.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

// --- footer buttons --------------------------------------------------------------------------

void sidebarFooterLabel(QPainter& painter, const QRect& rect, const QString& symbol, const QColor& symbolColour,
                        const QString& text, const QColor& textColour, const QFont& font) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Uses the tab rows' paddings and symbol frame, so that the footer's symbols and texts line up
    // with the rows above. A change to those constants moves both.
    const QRect content =
        rect.adjusted(SidebarItem::kPadX, SidebarItem::kPadY, -SidebarItem::kPadX, -SidebarItem::kPadY);
    drawSymbol(painter, symbol, symbolColour, SidebarItem::kSymbolSize,
               QRectF(content.left(), content.top(), SidebarItem::kSymbolFrame, content.height()));
    const int left = content.left() + SidebarItem::kSymbolFrame + SidebarItem::kSpacing;
    painter.setFont(font);
    painter.setPen(textColour);
    painter.drawText(QRect(left, content.top(), std::max(0, content.right() + 1 - left), content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect).adjusted(kOutline / 2, kOutline / 2, -kOutline / 2, -kOutline / 2),
                           kSidebarItemRadius, kSidebarItemRadius);
    painter.strokePath(outline, QPen(Palette::brandPurple(), kOutline));
}

// The colours come as functions and are asked for at each paint, so a changed palette shows at the
// next repaint. Both must be set, since paintEvent calls them without a test.
SidebarFooterButton::SidebarFooterButton(const QString& symbol, std::function<QColor()> symbolColour,
                                         const QString& text, std::function<QColor()> textColour, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_symbolColour(std::move(symbolColour)),
      m_textColour(std::move(textColour)) {
    setText(text);
    setFont(uiFont(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarFooterButton::sizeHint() const {
    // The same sum as for a tab row but with no room for a dot: text + 47 wide.
    const QFontMetrics metrics(font());
    const int content = std::max(SidebarItem::kSymbolFrame, metrics.height());
    return QSize(SidebarItem::kPadX * 2 + SidebarItem::kSymbolFrame + SidebarItem::kSpacing +
                     metrics.horizontalAdvance(text()),
                 content + 2 * SidebarItem::kPadY);
}

void SidebarFooterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    sidebarFooterLabel(painter, rect(), m_symbol, m_symbolColour(), text(), m_textColour(), font());
}

HomeFolderButton::HomeFolderButton(WatchlistStore& store, QWidget* parent)
    : SidebarFooterButton(
          QStringLiteral("folder"), [] { return Palette::brandPurple(); }, QStringLiteral("Home Folder"),
          [] { return Palette::ink(); }, parent),
      m_store(store) {
    setToolTip(QString::fromUtf8(kToolTip));
    connect(this, &QAbstractButton::clicked, this, &HomeFolderButton::openSeriesFolder);
}

void HomeFolderButton::openSeriesFolder() {
    const QString root = m_store.rootFolder();
    // Harmless when the folder exists already: mkpath then changes nothing.
    QDir().mkpath(root); // a failure shows when the folder opens, or does not
    // The answer comes later: the button, and at quit the store, may be gone by then.
    QPointer<WatchlistStore> store(&m_store);
    // The callback captures the guarded pointer and not this, so it touches no member of the
    // button. Once the store is destroyed the pointer reads null and the line is dropped.
    DesktopOpen::open(QUrl::fromLocalFile(root), DesktopOpen::homeFolder(), [store](const QString& line) {
        if (store)
            store->log(line, ActivityEntry::Kind::error);
    });
}

// --- SidebarNav --------------------------------------------------------------------------------

SidebarNav::SidebarNav(WatchlistStore& store, AppUpdater* updater, SidebarTab selected, QWidget* parent)
    : QWidget(parent), m_store(store), m_updater(updater), m_selected(selected) {
    // With the side margins of 8 this leaves each row 156 - 16 = 140 pixels.
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* items = new QVBoxLayout;
    items->setSpacing(2);
    items->setContentsMargins(8, 12, 8, 0);
    for (SidebarTab tab : SidebarTabs::allCases()) {
        // Left empty for the other tabs, whose dots then take the amber of dotFill().
        std::optional<QColor> dot;
        if (tab == SidebarTab::settings)
            dot = QColor(255, 59, 48); // the desktop's usual red
        // Created without a parent; the row becomes a child of this widget when its layout joins
        // the main one below. It is therefore deleted with the sidebar, and the captured this
        // stays valid for its clicks.
        auto* item = new SidebarItem(tab, dot, [this, tab] {
            setSelected(tab);
            Q_EMIT tabSelected(tab);
        });
        item->setSelected(tab == m_selected);
        m_items.insert(tab, item);
        items->addWidget(item);
    }
    layout->addLayout(items);
    // Takes up the spare height, which keeps the two footer buttons at the bottom.
    layout->addStretch(1);

    m_homeFolder = new HomeFolderButton(m_store);
    auto* home = new QVBoxLayout;
    home->setContentsMargins(8, 0, 8, 2);
    home->addWidget(m_homeFolder);
    layout->addLayout(home);

    m_about = new AboutButton(m_store.engine());
    auto* about = new QVBoxLayout;
    about->setContentsMargins(8, 0, 8, 14);
    about->addWidget(m_about);
    layout->addLayout(about);

    // The attention counts come from the store, so each of these signals may bring or clear a dot.
    // One list can hold them only while they share the same signature.
    for (auto signal : {&WatchlistStore::showsChanged, &WatchlistStore::moviesChanged, &WatchlistStore::historyChanged,
                        &WatchlistStore::settingsChanged})
        connect(&m_store, signal, this, &SidebarNav::refreshAttention);
    // A download crossing its day count gets its dot without any other change.
    m_clock = new ShownClock(this);
    connect(m_clock, &ShownClock::ticked, this, &SidebarNav::refreshAttention);
    // Without an updater the settings row simply never gets a dot.
    if (m_updater)
        connect(m_updater, &AppUpdater::pendingVersionChanged, this, &SidebarNav::refreshAttention);
    // No signal has come yet, so the first dots are worked out here, once m_items is filled.
    refreshAttention();
}

void SidebarNav::setSelected(SidebarTab tab) {
    m_selected = tab;
    // Goes through all the rows, so the one selected before is cleared in the same pass and a
    // single row stays marked.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setSelected(it.key() == tab);
}

bool SidebarNav::tabNeedsAttention(SidebarTab tab) const {
    // There is no default label, which lets the compiler warn when a new tab is not handled; the
    // return after the switch serves values outside the enum.
    switch (tab) {
    case SidebarTab::movies:
        return m_store.moviesAttentionCount() > 0;
    case SidebarTab::shows:
        return m_store.seriesAttentionCount() > 0;
    case SidebarTab::settings:
        // m_updater is a QPointer and turns null if the updater is destroyed first, so it is
        // tested at each call.
        return m_updater && m_updater->pendingVersion().has_value();
    case SidebarTab::calendar:
    case SidebarTab::activity:
        return false;
    }
    return false;
}

void SidebarNav::refreshAttention() {
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setNeedsAttention(tabNeedsAttention(it.key()));
}

void SidebarNav::paintEvent(QPaintEvent*) {
    // The panel around the sidebar draws its shape; this only keeps the paper behind the items.
    QPainter painter(this);
    painter.fillRect(rect(), Palette::paper());
}
