// Walks every state of the screenshot program, in both themes, for stock widgets that show
// through the program's own look.
#include "views/shared/palette_colors.h"
#include "views/shared/screenshot_registry.h"

#include "support/test_registry.h"
#include "state_walk_helpers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace tst_stock_style {

namespace {

// Names a widget for a fault line: its class, "#" and its object name if it has one, then its
// parent's class, as in "QScrollArea#list in QDialog".
QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += u'#' + widget->objectName();
    if (const QWidget* parent = widget->parentWidget())
        name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
    return name;
}

// Whether the bar gives room to arrow buttons at either end.
bool hasArrowButtons(QScrollBar* bar) {
    // Filled by hand because the bar's own initStyleOption() is protected. The style works out its
    // rectangles from these values, so they have to match the bar's real state.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    // One button with a real area is enough; a style without arrow buttons gives an empty
    // rectangle for both.
    for (QStyle::SubControl control : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
        const QRect rect = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
        if (rect.width() > 0 && rect.height() > 0)
            return true;
    }
    return false;
}

// Sums the distance over all four channels, so slight shading stays below the limit: greys 200 and
// 170 are 90 apart and count as the same, 200 and 169 are 93 apart and differ.
bool differs(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) +
               std::abs(a.alpha() - b.alpha()) >
           90;
}

// A stock menu is a square panel with an empty icon column before its texts; the program's has
// rounded (clear) corners and its texts start after a small padding.
QStringList menuFaults(QMenu* menu) {
    QStringList faults;
    const QImage image = menu->grab().toImage();
    // The grabbed image is in device pixels while actionGeometry() is in logical ones, so
    // positions are multiplied by this ratio before pixels are read.
    const qreal ratio = image.devicePixelRatio();
    if (image.isNull())
        return {QStringLiteral("menu not drawn")};
    // Both sampled corners must be fully clear; even a faint alpha there counts as square.
    if (image.pixelColor(0, 0).alpha() != 0 || image.pixelColor(image.width() - 1, image.height() - 1).alpha() != 0)
        faults.append(QStringLiteral("menu with square corners"));
    // Only the first action with a text is measured: separators and empty texts are passed over,
    // and the loop ends after one item.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        const QRect item = menu->actionGeometry(action);
        // Inside the item, clear of a frame line at the menu's edges.
        const int y0 = int((item.top() + 3) * ratio);
        const int y1 = int((item.bottom() - 2) * ratio);
        // Past any frame at the item's edge, in the item's own fill.
        const int x0 = int((item.left() + 2) * ratio);
        const QColor fill = image.pixelColor(x0, int(item.center().y() * ratio));
        int textStart = -1;
        // Goes column by column from the left, so the first pixel that differs from the fill is
        // the left edge of whatever the item draws first.
        for (int x = x0; x < int((item.right() + 1) * ratio) && textStart < 0; ++x)
            for (int y = y0; y < y1; ++y)
                if (differs(image.pixelColor(x, y), fill)) {
                    textStart = x;
                    break;
                }
        // The start counts from the menu's left edge, in logical pixels: at ratio 2, column 48
        // gives 24 and passes, 49 gives 24.5 and fails. An item with nothing drawn keeps -1 and is
        // a fault too.
        if (textStart < 0 || textStart / ratio > 24)
            faults.append(QStringLiteral("menu text after an empty icon column (\"%1\" starts at %2)")
                              .arg(action->text())
                              .arg(textStart / ratio));
        break;
    }
    return faults;
}

QStringList styleFaults(QWidget* root) {
    QStringList faults;
    // findChildren() leaves out the root itself, so a root that is a scroll area is added by hand;
    // the menus below need the same.
    QList<QAbstractScrollArea*> areas = root->findChildren<QAbstractScrollArea*>();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(root))
        areas.prepend(area);
    for (QAbstractScrollArea* area : areas) {
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            // Asked of hidden bars as well, since the answer comes from the style and not from
            // what is on screen.
            if (hasArrowButtons(bar))
                faults.append(QStringLiteral("scroll bar with arrow buttons: ") + describe(area));
            if (bar->isVisibleTo(root) && bar->maximum() <= bar->minimum())
                faults.append(QStringLiteral("scroll bar shown with nothing to scroll: ") + describe(area));
        }
        // A bar beside content that is all in view: what overflows is only empty room.
        auto* scrollArea = qobject_cast<QScrollArea*>(area);
        if (scrollArea && scrollArea->widget() && area->verticalScrollBar()->isVisibleTo(root)) {
            // In the content widget's own coordinates, so the scroll position does not matter.
            // With a viewport 300 high, a bottom of 299 is all in view and 300 is not. Content
            // without visible children gives a null rectangle and is skipped.
            const QRect content = scrollArea->widget()->childrenRect();
            if (!content.isNull() && content.bottom() < area->viewport()->height())
                faults.append(QStringLiteral("scroll bar shown with everything in view: ") + describe(area));
        }
    }
    QList<QMenu*> menus = root->findChildren<QMenu*>();
    if (auto* menu = qobject_cast<QMenu*>(root))
        menus.prepend(menu);
    // Menus that are not open are checked too, as grab() can draw a hidden widget.
    for (QMenu* menu : menus)
        for (const QString& fault : menuFaults(menu))
            faults.append(fault + QStringLiteral(": ") + describe(menu));
    if (qobject_cast<QMessageBox*>(root) || !root->findChildren<QMessageBox*>().isEmpty())
        faults.append(QStringLiteral("stock message box"));
    return faults;
}

} // namespace

class StockStyleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every data row, so the dark theme does not leak into later tests.
    void cleanup() { Palette::applyTheme(AppTheme::light); }

    void everyStateInTheProgramsStyle_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void everyStateInTheProgramsStyle() {
        QFETCH(AppTheme, theme);
        Palette::applyTheme(theme);
        ScreenshotContext context(theme);
        // With no states to walk the fault list would be empty and the test would pass, so a
        // minimum number is required first.
        QVERIFY(Screenshots::all().size() > 50);
        const QStringList faults = faultsOverStates(context, styleFaults);
        // One line each: a message of them all would be cut short.
        for (const QString& fault : std::as_const(faults))
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults")));
    }
};

GF_TEST(StockStyleTest)

} // namespace tst_stock_style

#include "tst_stock_style.moc"
