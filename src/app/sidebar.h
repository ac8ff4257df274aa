#pragma once

#include "app/sidebar_tab.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class AboutButton;
class ShownClock;
class AppUpdater;
class HomeFolderButton;
class WatchlistStore;

// One row of the sidebar: the tab's symbol and title, and a dot when the tab needs the user.
class SidebarItem : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSpacing = 9;
    static constexpr int kPadX = 10;
    static constexpr int kPadY = 8;
    static constexpr int kSymbolSize = 13;
    static constexpr int kSymbolFrame = 18;
    static constexpr int kDotSize = 7;
    static QColor amber(); // 0.85, 0.6, 0.3
    static constexpr char kUpdateToolTip[] = "A new version of Glimmerfen is ready \u2014 open Settings to install it";
    static constexpr char kStaleToolTip[] =
        "A download here hasn’t moved in a while \u2014 open this tab to swap, remove, or snooze it";

    SidebarItem(SidebarTab tab, std::optional<QColor> dotColor, std::function<void()> action,
                QWidget* parent = nullptr);

    SidebarTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool needsAttention() const { return m_needsAttention; }
    void setNeedsAttention(bool needsAttention);
    std::optional<QColor> dotColor() const { return m_dotColor; }
    // The dot's fill: its own colour, else amber.
    QColor dotFill() const { return m_dotColor.value_or(amber()); }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // The tooltip for the current attention state; empty without a dot.
    QString attentionToolTip() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The row: symbol, title, space, dot.
    void label(QPainter& painter);

    SidebarTab m_tab;
    bool m_selected = false;
    bool m_needsAttention = false;
    std::optional<QColor> m_dotColor;
    bool m_hovered = false;
    qreal m_hover = 0; // 0..1, eased
    QVariantAnimation m_hoverAnimation;
    std::function<void()> m_action;
};

// Draws the row shared by the sidebar's footer buttons: symbol and text in a rounded outline of
// purple.
void sidebarFooterLabel(QPainter& painter, const QRect& rect, const QString& symbol, const QColor& symbolColour,
                        const QString& text, const QColor& textColour, const QFont& font);

// A footer button of the sidebar (Home Folder, About).
class SidebarFooterButton : public QAbstractButton {
    Q_OBJECT

public:
    SidebarFooterButton(const QString& symbol, std::function<QColor()> symbolColour, const QString& text,
                        std::function<QColor()> textColour, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    std::function<QColor()> m_symbolColour;
    std::function<QColor()> m_textColour;
};

// Opens the library's root folder (the one holding "Series", "Movies" and "Working").
class HomeFolderButton : public SidebarFooterButton {
    Q_OBJECT

public:
    static constexpr char kToolTip[] = "Open the folder where your sorted, finished series live";

    explicit HomeFolderButton(WatchlistStore& store, QWidget* parent = nullptr);
    // Creates the root folder when missing (a failure is ignored) and asks the desktop to open it;
    // when no file manager answers, says so in the activity log and a message.
    void openSeriesFolder();

private:
    WatchlistStore& m_store;
};

// The sidebar: one item per tab, Home Folder and About. The dots follow the store, the updater
// and, while the sidebar is on screen, the clock: they are worked out again whenever one of them
// moves, and the items repaint only when a dot comes or goes.
class SidebarNav : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 156;

    SidebarNav(WatchlistStore& store, AppUpdater* updater, SidebarTab selected, QWidget* parent = nullptr);

    SidebarTab selected() const { return m_selected; }
    // Marks the tab selected; emits nothing.
    void setSelected(SidebarTab tab);
    SidebarItem* item(SidebarTab tab) const { return m_items.value(tab); }
    bool tabNeedsAttention(SidebarTab tab) const;
    // Works the dots out again.
    void refreshAttention();
    HomeFolderButton* homeFolderButton() const { return m_homeFolder; }
    AboutButton* aboutButton() const { return m_about; }
    ShownClock* clock() const { return m_clock; }

Q_SIGNALS:
    // An item was clicked.
    void tabSelected(SidebarTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WatchlistStore& m_store;
    QPointer<AppUpdater> m_updater;
    SidebarTab m_selected;
    QHash<SidebarTab, SidebarItem*> m_items;
    HomeFolderButton* m_homeFolder;
    AboutButton* m_about;
    ShownClock* m_clock;
};
