#pragma once

#include "app/app_delegate.h"
#include "app/status_item.h"

#include "support/test_clock.h"
#include "support/test_folders.h"

#include <QMenu>
#include <QPointer>
#include <QString>

#include <memory>

class TidyPanelView;

// A tray item that records what the delegate gave it.
class RecordingStatusItem : public StatusItem {
    Q_OBJECT

public:
    using StatusItem::StatusItem;

    void setImage(const QIcon& image) override;
    void setToolTip(const QString& text) override { toolTips << text; }
    void setMenu(QMenu* menu) override { menus << menu; }
    QRect geometry() const override { return rect; }
    void show() override { ++shown; }

    void click(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Trigger) { Q_EMIT activated(reason); }

    // The cache key of each image set, 0 for none.
    QList<qint64> images;
    QList<QIcon> icons;
    QStringList toolTips;
    QList<QPointer<QMenu>> menus;
    QRect rect;
    int shown = 0;
};

// A delegate on temporary folders with a recording tray item and a test clock; its daemon
// never starts and its store's timers do nothing.
struct TrayFixture {
    TestFolders folders;
    TestClock clock;
    QPointer<RecordingStatusItem> item;
    QRect itemRect;
    bool withItem = true;
    std::unique_ptr<AppDelegate> delegate;

    AppDelegate::Options options();
    AppDelegate& make();
    ~TrayFixture();
};

// The view of the program's own panel on screen (a shown KeyablePanel, of that object name when
// one is given); null when there is none.
TidyPanelView* shownPanel(const QString& objectName = {});
