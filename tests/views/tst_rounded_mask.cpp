#include "support/test_registry.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/floating_panels.h"
#include "views/shared/rounded_mask.h"
#include "views/shared/stock_style.h"
#include "views/shared/tidy_panel_view.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#ifdef GF_WITH_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace tst_rounded_mask {

// Without a compositor the rounded floating panels are cut to their shape, so that their clear
// corners are not drawn black; with one they keep no mask.
class RoundedMaskTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { RoundedMask::setCompositingForTesting(std::nullopt); }

    // On an X server (run the tests with QT_QPA_PLATFORM=xcb, e.g. under Xvfb): none until a
    // window manager owns the compositing selection of the screen.
    void compositingOnX11() {
#ifdef GF_WITH_XCB
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server");
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 && x11->connection());
        xcb_connection_t* c = x11->connection();
        QVERIFY(!RoundedMask::compositing());
        // Play the compositor: own _NET_WM_CM_S<screen> with a window of our own.
        int screenNumber = 0;
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screenNumber))
            free(host);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        const xcb_window_t owner = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
        QVERIFY(atom);
        xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
        free(atom);
        xcb_flush(c);
        QVERIFY(RoundedMask::compositing());
        xcb_destroy_window(c, owner);
        xcb_flush(c);
        QVERIFY(!RoundedMask::compositing());
#else
        QSKIP("built without the X11 client library");
#endif
    }

    void region() {
        const QRegion r = RoundedMask::region(RoundedMask::roundedRect(QSize(100, 60), 14));
        QVERIFY(!r.contains(QPoint(0, 0)));
        QVERIFY(!r.contains(QPoint(99, 59)));
        QVERIFY(!r.contains(QPoint(2, 2)));
        QVERIFY(r.contains(QPoint(50, 0)));
        QVERIFY(r.contains(QPoint(0, 30)));
        QVERIFY(r.contains(QPoint(6, 6)));
        QVERIFY(r.contains(QPoint(99, 30)));
        QCOMPARE(r.boundingRect(), QRect(0, 0, 100, 60));
    }

    void addFlowPanel_data() {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("no compositor: cut") << false;
        QTest::newRow("compositor: whole") << true;
    }
    void addFlowPanel() {
        QFETCH(bool, compositing);
        RoundedMask::setCompositingForTesting(compositing);
        KeyPanel panel(new QLabel(QStringLiteral("form")), false, 300, 200);
        panel.show();
        QCOMPARE(panel.mask().isEmpty(), compositing);
        if (compositing)
            return;
        QVERIFY(!panel.mask().contains(QPoint(1, 1)));
        QVERIFY(panel.mask().contains(QPoint(150, 100)));
        QVERIFY(!panel.mask().contains(QPoint(298, 198)));
        // The mask follows a new size.
        panel.resize(400, 260);
        QVERIFY(panel.mask().contains(QPoint(350, 130)));
        QVERIFY(!panel.mask().contains(QPoint(398, 258)));
        QVERIFY(panel.mask().contains(QPoint(200, 259)));
    }

    // Panels that draw a soft shadow around their card keep the card only.
    void cardInsideShadow() {
        RoundedMask::setCompositingForTesting(false);
        std::unique_ptr<KeyablePanel> panel(
            TidyPanelView::makePanel(QStringLiteral("Title"), QStringLiteral("Message"), std::nullopt,
                                     QStringLiteral("OK"), {}));
        panel->show();
        auto* card = panel->findChild<TidyPanelView*>();
        QVERIFY(card);
        const QRect inner = card->geometry();
        QCOMPARE(panel->mask().boundingRect(), inner);
        QVERIFY(!panel->mask().contains(inner.topLeft()));
        QVERIFY(panel->mask().contains(inner.center()));
        QVERIFY(panel->mask().contains(QPoint(inner.center().x(), inner.top())));
    }

    // Without a compositor every pixel left inside the mask is opaque: clear ones show black (the
    // add forms' gap between header and card), half-clear ones as dark specks (the shadow under
    // the confirmation panel's rounded corners). With one, the clear parts stay clear.
    void noClearPixelsInsideTheMask_data() {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("compositing");
        QTest::newRow("add form, no compositor") << "form" << false;
        QTest::newRow("add form, compositor") << "form" << true;
        QTest::newRow("confirmation, no compositor") << "confirmation" << false;
    }
    void noClearPixelsInsideTheMask() {
        QFETCH(QString, panel);
        QFETCH(bool, compositing);
        RoundedMask::setCompositingForTesting(compositing);
        std::unique_ptr<QWidget> window;
        if (panel == QLatin1String("form")) {
            // A header strip over a card, with a clear gap between them, as the add forms are.
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(8, 0, 8, 8);
            column->setSpacing(8);
            for (int height : {40, 120}) {
                auto* part = new QLabel(QStringLiteral("part"));
                part->setAutoFillBackground(true);
                part->setFixedHeight(height);
                column->addWidget(part);
            }
            window = std::make_unique<KeyPanel>(content, false, 300, 184);
        } else {
            window.reset(TidyPanelView::makePanel(QStringLiteral("Downloads are paused"),
                                                  QStringLiteral("Message"), QStringLiteral("Resume"),
                                                  QStringLiteral("Keep Paused"), {}));
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage image = window->grab().toImage();
        const QRegion mask = window->mask().isEmpty() ? QRegion(window->rect()) : window->mask();
        int clear = 0;
        for (const QRect& r : mask)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (qAlpha(image.pixel(x, y)) < 255)
                        ++clear;
        if (compositing)
            QVERIFY(clear > 0);
        else
            QCOMPARE(clear, 0);
    }

    // The program's menus (the tray's, a row's right-click menu) are rounded panels too.
    void menu_data() {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("no compositor: cut") << false;
        QTest::newRow("compositor: whole") << true;
    }
    void menu() {
        QFETCH(bool, compositing);
        RoundedMask::setCompositingForTesting(compositing);
        QMenu menu;
        StockStyle::menu(&menu);
        menu.addAction(QStringLiteral("Open Glimmerfen"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Quit Glimmerfen"));
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QCOMPARE(menu.mask().isEmpty(), compositing);
        if (compositing)
            return;
        const QRect r = menu.rect();
        for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            QVERIFY2(!menu.mask().contains(corner), qPrintable(QStringLiteral("corner %1,%2").arg(corner.x()).arg(corner.y())));
        QVERIFY(menu.mask().contains(r.center()));
        QVERIFY(menu.mask().contains(QPoint(r.center().x(), r.top())));
        menu.hide();
    }

    // A popover's shape is its body and the arrow over its anchor.
    void popover() {
        RoundedMask::setCompositingForTesting(false);
        QWidget host;
        host.resize(400, 300);
        auto* anchor = new QLabel(QStringLiteral("anchor"), &host);
        anchor->setGeometry(150, 20, 100, 20);
        host.show();
        ArrowPopover popover;
        auto* content = new QWidget;
        content->setFixedSize(200, 80);
        popover.setContent(content);
        popover.popUpBelow(anchor);
        const QRegion mask = popover.mask();
        QVERIFY(!mask.isEmpty());
        const int tip = popover.mapFromGlobal(anchor->mapToGlobal(QPoint(anchor->width() / 2, 0))).x();
        QVERIFY(mask.contains(QPoint(tip, ArrowPopover::kArrowHeight - 2)));
        QVERIFY(!mask.contains(QPoint(tip - 40, ArrowPopover::kArrowHeight - 2)));
        QVERIFY(!mask.contains(QPoint(0, ArrowPopover::kArrowHeight)));
        QVERIFY(mask.contains(QPoint(popover.width() / 2, popover.height() / 2)));
    }
};

GF_TEST(RoundedMaskTest)

} // namespace tst_rounded_mask

#include "tst_rounded_mask.moc"
