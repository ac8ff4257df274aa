/*
 * Styles scroll bars through a style sheet and menus through a proxy style. The sheet holds its
 * colours as text, so it has to be rebuilt when the application palette changes, which an event
 * filter on the bar listens for. The menu style reads Palette at each paint and needs no such
 * step. An action carries its destructive mark as a dynamic property, and the item painting finds
 * the action again by its place in the menu.
 */
#include "views/shared/stock_style.h"

#include "views/shared/palette_colors.h"
#include "views/shared/rounded_mask.h"
#include "views/shared/ui_font.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionMenuItem>

namespace {

// The property name that setDestructive() writes and isDestructive() reads.
const char kDestructive[] = "glimmerfenDestructive";

// Alpha is written on the 0 to 255 scale, so an opacity of 0.25 becomes 64.
QString stockRgba(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// Arrow buttons are given no room at all, so the handle runs the bar's full length.
QString scrollBarSheet() {
    const QString handle = stockRgba(Palette::withOpacity(Palette::ink(), 0.25));
    const QString pressed = stockRgba(Palette::withOpacity(Palette::ink(), 0.4));
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                          "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0 2px 2px 2px; }"
                          "QScrollBar::handle { background: %1; border-radius: 4px; }"
                          "QScrollBar::handle:pressed { background: %2; }"
                          "QScrollBar::handle:vertical { min-height: 24px; }"
                          "QScrollBar::handle:horizontal { min-width: 24px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
                          "background: none; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(handle, pressed);
}

void paintBar(QScrollBar* bar) {
    // The two handle colours are the only varying part of the sheet, so comparing the text is
    // enough to notice a new theme.
    const QString sheet = scrollBarSheet();
    // Setting the same sheet again would re-polish the bar and send another palette change.
    if (bar->styleSheet() != sheet)
        bar->setStyleSheet(sheet);
}

// Repaints its bar in the new colours when the theme changes.
class BarThemeFollower : public QObject {
public:
    // The bar is both the parent and the watched object, so the follower goes when the bar does
    // and m_bar does not outlive it.
    explicit BarThemeFollower(QScrollBar* bar) : QObject(bar), m_bar(bar) { bar->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_bar && event->type() == QEvent::ApplicationPaletteChange)
            paintBar(m_bar);
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollBar* m_bar;
};

void styleBar(QScrollBar* bar) {
    if (!bar)
        return;
    paintBar(bar);
    if (!bar->findChild<BarThemeFollower*>(QString(), Qt::FindDirectChildrenOnly))
        new BarThemeFollower(bar);
}

constexpr int kMenuRadius = 8;
constexpr int kMenuMargin = 5;
constexpr int kStockItemRadius = 5;
constexpr int kItemPadX = 12;
constexpr int kItemPadY = 4;
constexpr int kSeparatorHeight = 9;

// Draws the menu itself: the panel, its items and separators, each in the theme's colours read
// at the time of drawing.
class MenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        // The frame takes no width, because the outline is drawn inside the panel's own rectangle.
        case PM_MenuPanelWidth:
            return 0;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return kMenuMargin;
        // An icon size of zero is what leaves out the icon column.
        case PM_SmallIconSize:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        if (type != CT_MenuItem)
            return QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->menuItemType == QStyleOptionMenuItem::Separator)
            return QSize(contents.width(), kSeparatorHeight);
        const QFontMetrics metrics(item ? item->font : widget->font());
        // Contents of 100 by 20, with a font no higher than that, give 100 + 2 * 12 = 124 by 20 +
        // 2 * 4 = 28.
        const int height = std::max(contents.height(), metrics.height()) + 2 * kItemPadY;
        return QSize(contents.width() + 2 * kItemPadX, height);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // The outline is stroked together with the panel below; a frame from the base style would
        // be a second border.
        if (element == PE_FrameMenu)
            return;
        if (element != PE_PanelMenu) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1 wide outline on pixel centres: a panel 200 wide from 0
        // runs from 0.5 to 199.5, so the stroke fills whole pixels and is not cut off at the edge.
        const QRectF panel = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(panel, kMenuRadius, kMenuRadius);
        painter->fillPath(path, Palette::paper());
        painter->strokePath(path, QPen(Palette::outline(), 1));
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // The panel already fills this area, so nothing is painted over it.
        if (element == CE_MenuEmptyArea)
            return;
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor ink = Palette::ink();
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            // center() gives a whole pixel, and the half moves the line to that pixel's middle.
            // For a separator 9 high at top 0 the centre is 4 and y is 4.5, which leaves four rows
            // clear above and below.
            const qreal y = option->rect.center().y() + 0.5;
            painter->setPen(QPen(Palette::withOpacity(ink, 0.12), 1));
            painter->drawLine(QPointF(option->rect.left() + 4, y), QPointF(option->rect.right() - 4, y));
            painter->restore();
            return;
        }
        const bool enabled = item->state & State_Enabled;
        // A disabled item shows no selection, even when the menu marks it as the current one.
        const bool selected = enabled && (item->state & State_Selected);
        const auto* menu = qobject_cast<const QMenu*>(widget);
        // The option does not carry the QAction, so it is looked up at the middle of the item's
        // rectangle. Without a QMenu the action is null, which isDestructive() answers with false.
        const QAction* action = menu ? menu->actionAt(option->rect.center()) : nullptr;
        const bool destructive = StockStyle::isDestructive(action);
        // Deep enough fills for the cream text of a selected item.
        const QColor accent = destructive ? Palette::errorText(AppTheme::light) : Palette::purpleFill();
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(option->rect), kStockItemRadius, kStockItemRadius);
            painter->fillPath(path, accent);
        }
        QColor text = destructive ? Palette::errorText() : ink;
        // Selected implies enabled here, so the order of the two tests does not matter. A disabled
        // destructive item gets the disabled ink, not the red.
        if (selected)
            text = Palette::cream();
        else if (!enabled)
            text = Palette::disabledInk();
        painter->setPen(text);
        painter->setFont(item->font);
        // The same padding that sizeFromContents() added on both sides.
        const QRect textRect = option->rect.adjusted(kItemPadX, 0, -kItemPadX, 0);
        QString label = item->text;
        QString shortcut;
        // QMenu passes label and shortcut in one string with a tab between them: "Open\tCtrl+O" is
        // split into "Open", drawn at the left, and "Ctrl+O", drawn at the right.
        if (const qsizetype tab = label.indexOf(u'\t'); tab >= 0) {
            shortcut = label.mid(tab + 1);
            label.truncate(tab);
        }
        // Drops the ampersand of a mnemonic from the drawn text without underlining the letter.
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic;
        painter->drawText(textRect, flags | Qt::AlignLeft, label);
        if (!shortcut.isEmpty())
            painter->drawText(textRect, flags | Qt::AlignRight, shortcut);
        painter->restore();
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // No mask comes from the style; menu() sees to the rounded shape with the clear background
        // and RoundedMask.
        if (hint == SH_Menu_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

namespace StockStyle {

void scrollBars(QAbstractScrollArea* area) {
    if (!area)
        return;
    styleBar(area->verticalScrollBar());
    styleBar(area->horizontalScrollBar());
}

void menu(QMenu* menu) {
    if (!menu)
        return;
    auto* style = new MenuStyle;
    // setStyle() leaves ownership with the caller, so the menu is made the parent and deletes the
    // style.
    style->setParent(menu);
    menu->setStyle(style);
    menu->setFont(uiFont(13));
    menu->setMinimumWidth(160);
    // The panel rounds its corners; what lies outside them shows through.
    menu->setAttribute(Qt::WA_TranslucentBackground);
    // setWindowFlags() hides a widget that is already showing, so call this before the menu is
    // popped up.
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Without a compositor those clear corners would show black.
    RoundedMask::install(menu, kMenuRadius);
}

void setDestructive(QAction* action) {
    if (action)
        action->setProperty(kDestructive, true);
}

bool isDestructive(const QAction* action) {
    // An action that was never marked has an invalid property value, which reads as false.
    return action && action->property(kDestructive).toBool();
}

} // namespace StockStyle
