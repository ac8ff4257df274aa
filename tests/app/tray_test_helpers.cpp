/*
 * Builds an AppDelegate for tests whose tray item only records what it is given. make() reads the
 * fixture's folders and clock through options(), and the delegate gets its item from a factory
 * that points back into the fixture. shownPanel() then finds what the delegate has opened among
 * the application's windows.
 */
#include "tray_test_helpers.h"

#include "views/shared/tidy_panel_view.h"

#include <QApplication>

void RecordingStatusItem::setImage(const QIcon& image) {
    images << (image.isNull() ? 0 : image.cacheKey());
    icons << image;
}

AppDelegate::Options TrayFixture::options() {
    AppDelegate::Options o;
    o.stateFolder = folders.state();
    o.defaultRootFolder = folders.root();
    o.resourceFolder = folders.path(QStringLiteral("no-resources"));
    o.socketFolder = folders.path(QStringLiteral("run"));
    o.rpcPort = 1;
    o.peerPort = 1;
    o.lockAttempts = 2;
    o.lockDelaySeconds = 0.01;
    o.storeOptions.clock = clock.clock();
    o.storeOptions.operations.countdownTick = [] {};
    o.storeOptions.operations.startCheckCycle = [](bool) {};
    o.storeOptions.operations.refreshCalendar = [](bool) {};
    // withItem and itemRect are read when the delegate asks for an item, so a test sets them
    // before that. Null stands for a desktop without a tray.
    o.makeStatusItem = [this](QObject* parent) -> StatusItem* {
        if (!withItem)
            return nullptr;
        auto* recording = new RecordingStatusItem(parent);
        recording->rect = itemRect;
        item = recording;
        return recording;
    };
    return o;
}

AppDelegate& TrayFixture::make() {
    delegate = std::make_unique<AppDelegate>(options());
    return *delegate;
}

TrayFixture::~TrayFixture() {
    // The delegate's factory holds a pointer to this fixture, so it goes while the other members
    // are still whole.
    delegate.reset();
}

TidyPanelView* shownPanel(const QString& objectName) {
    // Another kind of panel may be open beside it: the first-run guide, which one presenter
    // shows for the whole process, stays after the test whose launch opened it.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<KeyablePanel*>(widget);
            panel && panel->isVisible() && (objectName.isEmpty() || panel->objectName() == objectName))
            if (auto* view = panel->findChild<TidyPanelView*>())
                return view;
    return nullptr;
}
