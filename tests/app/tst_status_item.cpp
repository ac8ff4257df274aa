#include "app/agenda_panel.h"
#include "app/app_delegate.h"
#include "app/app_updater.h"
#include "app/main_window.h"
#include "app/status_item.h"
#include "app/window_magnet.h"
#include "build_config.h"
#include "model/app_settings.h"
#include "views/shared/tidy_panel_view.h"
#include "support/test_registry.h"
#include "tray_test_helpers.h"
#include "views/calendar/agenda_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace tst_status_item {

namespace {

enum class Case { stuckLongEnough, stuckNotLongEnough, snoozedTillTomorrow, snoozeEnded, nudgeOff, abandoned, sorted, failed };

DownloadRecord record(const QDateTime& now, Case c) {
    DownloadRecord r;
    r.id = QStringLiteral("abc");
    r.showName = QStringLiteral("Severance");
    r.episode = QStringLiteral("S02E04");
    r.title = QStringLiteral("Severance.S02E04.1080p");
    r.addedAt = now.addDays(-10);
    r.state = DownloadRecord::State::downloading;
    r.stuckSince = now.addSecs(-7 * 86400);
    switch (c) {
    case Case::stuckNotLongEnough:
        r.stuckSince = now.addSecs(-7 * 86400 + 1);
        break;
    case Case::snoozedTillTomorrow:
        r.staleSnoozedUntil = now.addDays(1);
        break;
    case Case::snoozeEnded:
        r.staleSnoozedUntil = now;
        break;
    case Case::abandoned:
        r.staleAbandoned = true;
        break;
    case Case::sorted:
        r.state = DownloadRecord::State::sorted;
        break;
    case Case::failed:
        r.state = DownloadRecord::State::error;
        break;
    default:
        break;
    }
    return r;
}

void setNudgeDays(AppDelegate& delegate, qint64 days) {
    AppSettings settings = delegate.store().settings();
    settings.staleNudgeDays = days;
    delegate.store().setSettings(std::move(settings));
}

QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return out;
}

QAction* action(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// The icon as a tray host draws it into a square slot: its pixmap for that size (at the pixel
// ratio the pixmap carries), centred.
QImage hostSlot(const QIcon& icon, int side) {
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    QImage slot(side, side, QImage::Format_ARGB32_Premultiplied);
    slot.fill(Qt::transparent);
    QPainter painter(&slot);
    const QSizeF drawn = image.deviceIndependentSize();
    painter.drawImage(QPointF((side - drawn.width()) / 2, (side - drawn.height()) / 2), image);
    return slot;
}

// The smallest rectangle holding every pixel that is not wholly transparent.
QRect alphaBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

class StatusItemTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What a tray host draws: the icon at the size the host asks for, centred in a square slot.
    // The drawing fills the slot edge to edge, at every size, in both states.
    void imagesFillTheSlot() {
        TrayFixture f;
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        QVERIFY(f.item);
        delegate.store().setHistory({record(f.clock.now(), Case::stuckLongEnough)});
        delegate.refreshStatusIcon();
        QCOMPARE(f.item->icons.size(), 2);
        for (const QIcon& icon : std::as_const(f.item->icons)) {
            QVERIFY(!icon.isNull());
            for (int side : {16, 22, 24, 32, 48, 56, 64}) {
                const QImage slot = hostSlot(icon, side);
                const QRect drawn = alphaBounds(slot);
                const QString where = QStringLiteral("%1 px slot: drawn %2,%3 %4x%5")
                                          .arg(side)
                                          .arg(drawn.x())
                                          .arg(drawn.y())
                                          .arg(drawn.width())
                                          .arg(drawn.height());
                QVERIFY2(std::max(drawn.width(), drawn.height()) >= 0.8 * side, qPrintable(where));
                // Centred: the margins on opposite sides differ by a pixel at most.
                QVERIFY2(std::abs(drawn.left() - (side - 1 - drawn.right())) <= 1, qPrintable(where));
                QVERIFY2(std::abs(drawn.top() - (side - 1 - drawn.bottom())) <= 1, qPrintable(where));
            }
        }
        QCOMPARE(statusIconText(true), QStringLiteral("Glimmerfen \u2014 a download needs attention"));
        QCOMPARE(statusIconText(false), QStringLiteral("Glimmerfen"));
    }

    void icon_data() {
        QTest::addColumn<Case>("kind");
        QTest::addColumn<bool>("alarm");
        QTest::newRow("stuck exactly the nudge days") << Case::stuckLongEnough << true;
        QTest::newRow("a second short") << Case::stuckNotLongEnough << false;
        QTest::newRow("snoozed until tomorrow") << Case::snoozedTillTomorrow << false;
        QTest::newRow("snooze ended now") << Case::snoozeEnded << true;
        QTest::newRow("nudges off") << Case::nudgeOff << false;
        QTest::newRow("abandoned") << Case::abandoned << false;
        QTest::newRow("sorted") << Case::sorted << false;
        QTest::newRow("failed") << Case::failed << false;
    }
    void icon() {
        QFETCH(Case, kind);
        QFETCH(bool, alarm);
        TrayFixture f;
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        QVERIFY(f.item);
        QCOMPARE(f.item->images.size(), 1);
        QCOMPARE(f.item->toolTips, QStringList{statusIconText(false)});
        if (kind == Case::nudgeOff)
            setNudgeDays(delegate, 0);
        // A harmless record first: the search goes through the whole history.
        DownloadRecord fine = record(f.clock.now(), Case::sorted);
        delegate.store().setHistory({fine, record(f.clock.now(), kind)});
        delegate.refreshStatusIcon();
        QCOMPARE(delegate.showingAlarmIcon(), alarm);
        QCOMPARE(f.item->images.size(), alarm ? 2 : 1);
        QCOMPARE(f.item->toolTips.last(), statusIconText(alarm));
    }

    // The icon changes once per flip, on history changes only.
    void followsHistory() {
        TrayFixture f;
        AppDelegate& delegate = f.make();
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(f.item);
        QCOMPARE(f.item->shown, 1);
        QCOMPARE(f.item->images.size(), 1);
        QVERIFY(!delegate.showingAlarmIcon());
        WatchlistStore& store = delegate.store();
        store.setHistory({record(f.clock.now(), Case::snoozedTillTomorrow)});
        QVERIFY(!delegate.showingAlarmIcon());
        // Time alone changes nothing; the next history change shows it.
        f.clock.advance(2 * 86400);
        QVERIFY(!delegate.showingAlarmIcon());
        store.setHistory(store.history());
        QVERIFY(delegate.showingAlarmIcon());
        QCOMPARE(f.item->images.size(), 2);
        const qint64 alarmImage = f.item->images.last();
        store.setHistory(store.history());
        QCOMPARE(f.item->images.size(), 2);
        store.setHistory({});
        QVERIFY(!delegate.showingAlarmIcon());
        QCOMPARE(f.item->images.size(), 3);
        QVERIFY(f.item->images.last() != alarmImage);
        delegate.willTerminate();
    }

    void menu() {
        TrayFixture f;
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        QCOMPARE(f.item->menus.size(), 1);
        QMenu* menu = f.item->menus.first();
        QVERIFY(menu);
        QCOMPARE(titles(menu), (QStringList{QStringLiteral("Open Glimmerfen"), QStringLiteral("Week at a glance"),
                                            QStringLiteral("Check for Updates\u2026"), QStringLiteral("--"),
                                            QStringLiteral("Quit Glimmerfen")}));
        for (QAction* a : menu->actions())
            QVERIFY(a->shortcut().isEmpty());
        // Given once: clicks leave it where it is.
        f.item->click();
        f.item->click();
        QCOMPARE(f.item->menus.size(), 1);
        action(menu, QStringLiteral("Open Glimmerfen"))->trigger();
        QVERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
    }

    void checkForUpdatesCreatesBridge() {
        if (QByteArray(GLIMMERFEN_UPDATE_FEED).size() > 0)
            QSKIP("this build has an update feed; the check would reach it");
        AppUpdater::setShared(nullptr);
        TrayFixture f;
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        // This build has no feed: the menu does not offer the check.
        QAction* check = action(f.item->menus.first(), QStringLiteral("Check for Updates\u2026"));
        QVERIFY(!check->isEnabled());
        Q_EMIT f.item->menus.first()->aboutToShow();
        QVERIFY(!check->isEnabled());
        delegate.menuCheckForUpdates();
        QVERIFY(AppUpdater::hasShared());
        // Asked all the same, it says the checks are off.
        QTRY_VERIFY_WITH_TIMEOUT(shownPanel(), 2000);
        TidyPanelView* shown = shownPanel();
        QCOMPARE(shown->messageLabel()->text(), QString::fromUtf8(UpdateController::kOffText));
        shown->defaultButton()->click();
        AppUpdater::setShared(nullptr);
    }

    // With a feed the menu offers the check.
    void checkForUpdatesWithFeed() {
        AppUpdaterOptions o;
        o.feed = QUrl(QStringLiteral("http://127.0.0.1:1/feed.json"));
        AppUpdater::setShared(new AppUpdater(std::move(o)));
        TrayFixture f;
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        Q_EMIT f.item->menus.first()->aboutToShow();
        QVERIFY(action(f.item->menus.first(), QStringLiteral("Check for Updates\u2026"))->isEnabled());
        AppUpdater::setShared(nullptr);
    }

    // A notifier host gives the item no rectangle: the pointer's place when its menu opened
    // stands in for it, so that the week panel opens by the item.
    void placeFromMenuOpening() {
        SystemTrayStatusItem item;
        QMenu menu;
        item.setMenu(&menu);
        QVERIFY(item.geometry().isEmpty());
        QCursor::setPos(QPoint(700, 590));
        Q_EMIT menu.aboutToShow();
        QCOMPARE(item.geometry(), QRect(QCursor::pos(), QSize(1, 1)));
        QCOMPARE(QCursor::pos(), QPoint(700, 590));
    }

    // Right after show an XEmbed tray reports the item at the screen origin until it has embedded
    // it: that is no place. The real one, when it comes, is told once.
    void placeAfterEmbedding_data() {
        QTest::addColumn<QList<QRect>>("reported");
        QTest::addColumn<int>("told");
        QTest::addColumn<QRect>("place");
        const QRect real(1257, 1, 22, 22);
        QTest::newRow("origin at show, then the real one")
            << QList<QRect>{QRect(0, 0, 22, 22), real} << 1 << real;
        QTest::newRow("nothing at show, then the real one") << QList<QRect>{QRect(), real} << 1 << real;
        QTest::newRow("nothing at show, then origin, then the real one")
            << QList<QRect>{QRect(), QRect(0, 0, 22, 22), real} << 1 << real;
        QTest::newRow("the real one at show") << QList<QRect>{real} << 0 << real;
    }
    void placeAfterEmbedding() {
        QFETCH(QList<QRect>, reported);
        QFETCH(int, told);
        QFETCH(QRect, place);
        QRect tray = reported.takeFirst();
        SystemTrayStatusItem item(nullptr, [&tray] { return tray; });
        QSignalSpy changed(&item, &StatusItem::geometryChanged);
        item.show();
        while (!reported.isEmpty()) {
            // The item's place stays unknown until the tray tells a real one.
            QVERIFY(item.geometry().isEmpty());
            QTest::qWait(300);
            QCOMPARE(changed.count(), 0);
            tray = reported.takeFirst();
        }
        QTRY_COMPARE(changed.count(), told);
        QCOMPARE(item.geometry(), place);
        QTest::qWait(500);
        QCOMPARE(changed.count(), told);
    }

    // A glimmerfen: link handled while the tray still reports the origin: the window opens
    // without the item, and goes under it when the real place arrives; one the user moved stays.
    void linkBeforeEmbedding_data() {
        QTest::addColumn<bool>("userMoves");
        QTest::newRow("left alone") << false;
        QTest::newRow("moved by the user") << true;
    }
    void linkBeforeEmbedding() {
        QFETCH(bool, userMoves);
        const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect real(v.left() + v.width() - 40, v.top() + 1, 22, 22);
        QRect tray(0, 0, 22, 22);
        TrayFixture f;
        AppDelegate::Options o = f.options();
        o.makeStatusItem = [&tray](QObject* parent) -> StatusItem* {
            return new SystemTrayStatusItem(parent, [&tray] { return tray; });
        };
        f.delegate = std::make_unique<AppDelegate>(std::move(o));
        AppDelegate& delegate = *f.delegate;
        delegate.createStatusItem();
        QSignalSpy changed(delegate.statusItem(), &StatusItem::geometryChanged);
        delegate.handleOpenURLs({QUrl(QStringLiteral("glimmerfen://show"))});
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window && window->isVisible());
        if (userMoves) {
            QTest::mousePress(window, Qt::LeftButton, {}, QPoint(5, 5));
            window->move(v.left() + 30, v.top() + 50);
            QTRY_COMPARE(window->pos(), QPoint(v.left() + 30, v.top() + 50));
            QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
        }
        const QPoint before = window->pos();
        tray = real;
        QTRY_COMPARE(changed.count(), 1);
        const QSizeF size(window->size());
        const QPoint under =
            WindowMagnet::trayOrigin(QRectF(window->screen()->geometry()), QRectF(v), size, QRectF(real)).toPoint();
        QCOMPARE(window->pos(), userMoves ? before : under);
        if (!userMoves)
            QCOMPARE(window->x() + window->width(), real.right() + 1);
    }

    void noTrayOpensWindow() {
        TrayFixture f;
        f.withItem = false;
        AppDelegate& delegate = f.make();
        QVERIFY(delegate.didFinishLaunching());
        QVERIFY(!delegate.statusItem());
        QVERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());
        delegate.willTerminate();
    }

    void weekPanel() {
        const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
        TrayFixture f;
        f.itemRect = QRect(v.left() + v.width() - 30, v.top(), 20, 20);
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        delegate.menuCal();
        QPointer<AgendaPanel> first = delegate.agendaPanel();
        QVERIFY(first && first->isVisible());
        QVERIFY(delegate.hasAgendaMonitor());
        QCOMPARE(first->width(), 208);
        // This platform's area holds the bar (no strut): the panel hangs below the item.
        QCOMPARE(first->pos(), QPoint(v.left() + v.width() - 214, v.top() + 20));
        auto* title = first->findChild<QLabel*>();
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Week at a glance"));
        QVERIFY(first->height() >= title->sizeHint().height());
        // The menu item again closes it; once more opens a new one.
        delegate.menuCal();
        QVERIFY(!delegate.agendaPanel());
        QVERIFY(!delegate.hasAgendaMonitor());
        QTRY_VERIFY(!first);
        delegate.menuCal();
        QPointer<AgendaPanel> second = delegate.agendaPanel();
        QVERIFY(second);
        // Its own close action.
        auto* close = second->findChild<QAbstractButton*>(QStringLiteral("agendaClose"));
        QVERIFY(close);
        close->click();
        QVERIFY(!delegate.agendaPanel());
        // The application going inactive (a click elsewhere) closes it.
        delegate.showAgenda();
        QVERIFY(delegate.agendaPanel());
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QTRY_VERIFY(!delegate.agendaPanel());
        QVERIFY(!delegate.hasAgendaMonitor());
    }

    // With the item in a bar along the bottom the panel stands above it, and keeps its bottom
    // edge there when the week's days change its height.
    void weekPanelAboveBottomItem() {
        const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
        TrayFixture f;
        f.itemRect = QRect(v.left() + v.width() - 30, v.top() + v.height() - 22, 20, 20);
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        delegate.menuCal();
        AgendaPanel* panel = delegate.agendaPanel();
        QVERIFY(panel);
        QCOMPARE(panel->pos(), QPoint(v.left() + v.width() - 214, f.itemRect.top() - panel->height()));
        panel->move(panel->x(), v.top());
        panel->refit();
        QCOMPARE(panel->y() + panel->height(), f.itemRect.top());
        delegate.closeAgenda();
    }

    // A notifier host draws the menu itself and takes the focus for it, and for a click on the
    // item: the program goes inactive before (or just after) the menu opens or the click arrives.
    // The menu item still toggles by the panel as it was when the menu opened; a click on the item
    // keeps the panel; a click elsewhere closes it.
    void weekPanelOnNotifierHost_data() {
        QTest::addColumn<bool>("focusLostFirst");
        QTest::addColumn<bool>("hiddenBeforeChosen");
        QTest::addColumn<bool>("focusReturns");
        for (bool returns : {true, false}) {
            const char* back = returns ? "" : "; the focus stays with the host";
            QTest::addRow("focus lost, then the menu; chosen, then hidden%s", back) << true << false << returns;
            QTest::addRow("focus lost, then the menu; hidden, then chosen%s", back) << true << true << returns;
            QTest::addRow("the menu, then focus lost; chosen, then hidden%s", back) << false << false << returns;
            QTest::addRow("the menu, then focus lost; hidden, then chosen%s", back) << false << true << returns;
        }
    }
    void weekPanelOnNotifierHost() {
        QFETCH(bool, focusLostFirst);
        QFETCH(bool, hiddenBeforeChosen);
        QFETCH(bool, focusReturns);
        const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
        TrayFixture f;
        f.itemRect = QRect(v.left() + v.width() - 30, v.top(), 20, 20);
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        QMenu* menu = f.item->menus.first();
        bool active = true;
        const auto setActive = [&](bool on) {
            active = on;
            Q_EMIT qGuiApp->applicationStateChanged(on ? Qt::ApplicationActive : Qt::ApplicationInactive);
        };
        // The host's menu: it takes the focus, and gives it back when it closes (where the window
        // manager does so) to a program that had it or that asked for it meanwhile (a new panel
        // does).
        const auto chooseWeek = [&] {
            const bool hadFocus = active;
            if (focusLostFirst)
                setActive(false);
            Q_EMIT menu->aboutToShow();
            if (!focusLostFirst)
                setActive(false);
            QTest::qWait(AppDelegate::kAgendaGraceMs + 100); // the user reads the menu
            if (hiddenBeforeChosen)
                Q_EMIT menu->aboutToHide();
            action(menu, QStringLiteral("Week at a glance"))->trigger();
            if (!hiddenBeforeChosen)
                Q_EMIT menu->aboutToHide();
            if (focusReturns && (hadFocus || delegate.agendaPanel()))
                setActive(true);
        };
        const auto settled = [&] { QTest::qWait(AppDelegate::kAgendaGraceMs + 200); };

        chooseWeek();
        QPointer<AgendaPanel> first = delegate.agendaPanel();
        QVERIFY(first);
        settled();
        QVERIFY(first);
        QCOMPARE(delegate.agendaPanel(), first.data());

        // Chosen again: it closes, and no new one opens.
        chooseWeek();
        settled();
        QVERIFY(!delegate.agendaPanel());
        QTRY_VERIFY(!first);

        // A left click on the item: the host takes the focus for it; the panel stays.
        chooseWeek();
        QPointer<AgendaPanel> second = delegate.agendaPanel();
        QVERIFY(second);
        setActive(false);
        f.item->click();
        settled();
        QCOMPARE(delegate.agendaPanel(), second.data());
        QVERIFY(delegate.mainWindow() && delegate.mainWindow()->isVisible());

        // A click elsewhere: it goes.
        setActive(true);
        setActive(false);
        QTRY_VERIFY(!delegate.agendaPanel());
    }
};

GF_TEST(StatusItemTest)

} // namespace tst_status_item

#include "tst_status_item.moc"
