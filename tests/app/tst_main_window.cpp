#include "app/app_delegate.h"
#include "app/main_window.h"
#include "app/window_magnet.h"
#include "model/app_settings.h"

#include "support/test_registry.h"
#include "tray_test_helpers.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace tst_main_window {

namespace {

QRect visibleArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

void setMagnetSetting(AppDelegate& delegate, bool on) {
    AppSettings settings = delegate.store().settings();
    settings.windowMagnetization = on;
    delegate.store().setSettings(std::move(settings));
}

void send(QWidget* target, QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstShow_data() {
        QTest::addColumn<bool>("magnet");
        QTest::addColumn<bool>("withItem");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<bool>("atBottom");
        QTest::newRow("magnet on: hangs under the item") << true << true << true << false;
        QTest::newRow("magnet off: centred") << false << true << false << false;
        QTest::newRow("no item: centred") << true << false << false << false;
        QTest::newRow("magnet on, item at the bottom: stands above it") << true << true << false << true;
        QTest::newRow("magnet off, item at the bottom: centred") << false << true << false << true;
    }
    void firstShow() {
        QFETCH(bool, magnet);
        QFETCH(bool, withItem);
        QFETCH(bool, hangs);
        QFETCH(bool, atBottom);
        const QRect v = visibleArea();
        TrayFixture f;
        // The item 30 points in from the right edge, at the top or in a bar along the bottom.
        const int itemTop = atBottom ? v.top() + v.height() - 22 : v.top();
        f.itemRect = withItem ? QRect(v.left() + v.width() - 50, itemTop, 20, 20) : QRect();
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        setMagnetSetting(delegate, magnet);
        delegate.showMainWindow();
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->magnetEnabled(), magnet);
        QCOMPARE(window->size(), QSize(760, 520));
        const QRectF vf(v);
        QPoint expected = hangs ? WindowMagnet::hangingOrigin(vf, QSizeF(760, 520), v.left() + v.width() - 30).toPoint()
                                : WindowMagnet::centredOrigin(vf, QSizeF(760, 520)).toPoint();
        if (magnet && atBottom)
            expected = QPoint(v.left() + v.width() - 30 - 760, itemTop - 520);
        // This platform's area has no strut, so it still holds the bar: the window hangs below the
        // item rather than over it.
        if (hangs)
            expected.setY(itemTop + 20);
        QCOMPARE(window->pos(), expected);
        if (hangs) {
            QCOMPARE(window->pos().y(), v.top() + 20);
            QCOMPARE(window->pos().x() + 760, std::min(v.left() + v.width(), v.left() + v.width() - 30));
        }
        QCOMPARE(window->isMagnetized(), magnet && !atBottom);
        // The strip that drags the window runs along its top.
        auto* strip = window->findChild<WindowDragArea*>();
        QVERIFY(strip);
        QCOMPARE(strip->height(), 30);
    }

    void shownAgainStays() {
        TrayFixture f;
        const QRect v = visibleArea();
        f.itemRect = QRect(v.left() + v.width() - 50, v.top(), 20, 20);
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        delegate.showMainWindow();
        KeyableWindow* window = delegate.mainWindow();
        window->move(window->pos() + QPoint(-15, 40));
        const QPoint dragged = window->pos();
        // Closing only hides; the tray click brings the same window back where it was.
        window->close();
        QVERIFY(!window->isVisible());
        f.item->click();
        QCOMPARE(delegate.mainWindow(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), dragged);
        f.item->click();
        QVERIFY(!window->isVisible());
        f.item->click(QSystemTrayIcon::DoubleClick);
        f.item->click(QSystemTrayIcon::MiddleClick);
        f.item->click(QSystemTrayIcon::Context);
        QVERIFY(!window->isVisible());
        delegate.menuOpen();
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), dragged);
    }

    // Opened by a link before the tray item has a place (an XEmbed tray embeds it a moment after
    // start): once the item has its place, the window goes by it, whether it is open then or is
    // shown again from the tray; a window the user dragged meanwhile stays where it was put.
    void placedOnceTheItemHasAPlace_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("shown again from the tray") << "tray click";
        QTest::newRow("shown again by a second link") << "link";
        QTest::newRow("open when the item gets its place") << "open";
    }
    void placedOnceTheItemHasAPlace() {
        QFETCH(QString, when);
        TrayFixture f;
        const QRect v = visibleArea();
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        QVERIFY(f.item);
        delegate.handleOpenURLs({QUrl(QStringLiteral("glimmerfen://show"))});
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window && window->isVisible());
        const QSizeF size(window->size());
        QCOMPARE(window->pos(), WindowMagnet::centredOrigin(QRectF(v), size).toPoint());

        // A tray at the bottom right.
        const QRect item(v.left() + v.width() - 50, v.top() + v.height() - 22, 20, 20);
        f.item->rect = item;
        const QPoint byItem = WindowMagnet::trayOrigin(QRectF(QGuiApplication::primaryScreen()->geometry()),
                                                       QRectF(v), size, QRectF(item))
                                  .toPoint();
        if (when == QLatin1String("open")) {
            Q_EMIT f.item->geometryChanged();
        } else {
            window->hide();
            if (when == QLatin1String("tray click"))
                f.item->click();
            else
                delegate.handleOpenURLs({QUrl(QStringLiteral("glimmerfen://show"))});
        }
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), byItem);
        QVERIFY(!window->isMagnetized());

        // Placed once: a window dragged away afterwards stays there.
        window->move(window->pos() + QPoint(-40, -30));
        const QPoint dragged = window->pos();
        Q_EMIT f.item->geometryChanged();
        f.item->click();
        f.item->click();
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), dragged);
    }

    // The user drags the window before the item has a place: it stays where they put it.
    void draggedBeforeTheItemHasAPlace() {
        TrayFixture f;
        const QRect v = visibleArea();
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        delegate.handleOpenURLs({QUrl(QStringLiteral("glimmerfen://show"))});
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window && window->isVisible());
        auto* strip = window->findChild<WindowDragArea*>();
        QVERIFY(strip);
        const QPointF grip = strip->mapToGlobal(QPointF(200, 10));
        send(strip, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        send(strip, QEvent::MouseMove, grip + QPointF(-60, 0), Qt::LeftButton);
        send(strip, QEvent::MouseButtonRelease, grip + QPointF(-60, 0), Qt::NoButton);
        const QPoint dragged = window->pos();
        QVERIFY(dragged != WindowMagnet::centredOrigin(QRectF(v), QSizeF(window->size())).toPoint());
        f.item->rect = QRect(v.left() + v.width() - 50, v.top() + v.height() - 22, 20, 20);
        Q_EMIT f.item->geometryChanged();
        f.item->click();
        f.item->click();
        QCOMPARE(window->pos(), dragged);
    }

    // With a tray bar at the top that the area still holds, the magnet's top is below the item:
    // a drag that snaps, and the magnet turned on again, never cover the item.
    void magnetHoldsBelowATopItem() {
        TrayFixture f;
        const QRect v = visibleArea();
        f.itemRect = QRect(v.left() + v.width() - 50, v.top() + 2, 20, 20);
        AppDelegate& delegate = f.make();
        delegate.createStatusItem();
        delegate.showMainWindow();
        KeyableWindow* window = delegate.mainWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->pos().y(), v.top() + 22);
        auto* strip = window->findChild<WindowDragArea*>();
        QVERIFY(strip);
        // Pulled down and let go inside the band: it goes back under the item.
        QPointF grip = strip->mapToGlobal(QPointF(200, 10));
        send(strip, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        send(strip, QEvent::MouseMove, grip + QPointF(-30, 100), Qt::LeftButton);
        send(strip, QEvent::MouseButtonRelease, grip + QPointF(-30, 100), Qt::NoButton);
        QVERIFY(window->isMagnetized());
        QCOMPARE(window->pos().y(), v.top() + 22);
        // Broken free, then pushed up against the top: held below the item, and snapped to it.
        grip = strip->mapToGlobal(QPointF(200, 10));
        send(strip, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        send(strip, QEvent::MouseMove, grip + QPointF(0, 500), Qt::LeftButton);
        send(strip, QEvent::MouseMove, grip + QPointF(0, 300), Qt::LeftButton);
        QVERIFY(!window->isMagnetized());
        send(strip, QEvent::MouseMove, grip + QPointF(0, -200), Qt::LeftButton);
        send(strip, QEvent::MouseButtonRelease, grip + QPointF(0, -200), Qt::NoButton);
        QCOMPARE(window->pos().y(), v.top() + 22);
        // Off, moved up to the top, on again: it jumps to below the item.
        window->setMagnetEnabled(false);
        window->move(window->x(), v.top());
        window->setMagnetEnabled(true);
        QCOMPARE(window->pos().y(), v.top() + 22);
    }

    void magnetSwitch() {
        KeyableWindow window;
        const QRect v = visibleArea();
        window.move(v.left() + v.width() - 700, v.top() + 40);
        QVERIFY(window.magnetEnabled());
        window.setMagnetEnabled(false);
        QVERIFY(!window.isMagnetized());
        QCOMPARE(window.pos(), QPoint(v.left() + v.width() - 700, v.top() + 40));
        // On again: jumps to the top at its x, clamped so the whole window is inside.
        window.setMagnetEnabled(true);
        QVERIFY(window.isMagnetized());
        QCOMPARE(window.pos(), QPoint(int(window.magnetX(v.left() + v.width() - 700)), v.top()));
        QCOMPARE(window.pos().x() + 760, v.left() + v.width());
        // The same value again does nothing.
        window.move(v.left(), v.top() + 50);
        window.setMagnetized(false);
        window.setMagnetEnabled(true);
        QCOMPARE(window.pos(), QPoint(v.left(), v.top() + 50));
        QVERIFY(!window.isMagnetized());
    }

    void dragStripMovesWindow() {
        const QRect v = visibleArea();
        KeyableWindow window;
        auto* placeholder = new MainWindowPlaceholder;
        window.setContent(placeholder);
        window.move(v.left() + 10, v.top());
        window.show();
        WindowDragArea* strip = placeholder->dragArea();
        // Global positions come from the events; the cursor stays where it is.
        const QPointF start(v.left() + 300, v.top() + 10);
        send(strip, QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(strip, QEvent::MouseMove, start + QPointF(20, 300), Qt::LeftButton);
        QCOMPARE(window.pos(), QPoint(v.left() + 30, v.top() + 187));
        QVERIFY(window.isMagnetized());
        send(strip, QEvent::MouseButtonRelease, start + QPointF(20, 300), Qt::NoButton);
        QCOMPARE(window.pos(), QPoint(v.left() + 30, v.top()));
        QVERIFY(!strip->drag().dragging);
    }

    void dragStripMagnetOff() {
        const QRect v = visibleArea();
        KeyableWindow window;
        auto* placeholder = new MainWindowPlaceholder;
        window.setContent(placeholder);
        window.setMagnetEnabled(false);
        window.move(v.left() + 10, v.top() + 20);
        window.show();
        WindowDragArea* strip = placeholder->dragArea();
        const QPointF start(v.left() + 300, v.top() + 30);
        send(strip, QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(strip, QEvent::MouseMove, start + QPointF(0, -15), Qt::LeftButton);
        send(strip, QEvent::MouseButtonRelease, start + QPointF(0, -15), Qt::NoButton);
        // The window system moves it, never a snap.
        QCOMPARE(window.pos(), QPoint(v.left() + 10, v.top() + 20));
        QVERIFY(!window.isMagnetized());
    }
};

GF_TEST(MainWindowTest)

} // namespace tst_main_window

#include "tst_main_window.moc"
