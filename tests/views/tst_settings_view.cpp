/*
 * Drives SettingsView through simulated clicks and key presses and compares the outcome with the
 * store, the settings JSON on disk, a Transmission daemon, the desktop's file manager and real
 * windows. Cases that build a view create the store and the SettingsUpdates bridge before it, so
 * the view is destroyed first and its pointers stay valid. Hooks replace the login item, the
 * folder chooser, the magnet and the bus where a test must not touch the desktop. State files are
 * written after a click returns, so tests wait on signals or poll. Modal panels block the click
 * that opens them, so the answer has to be armed beforehand.
 */
#include "views/settings/settings_view.h"

#include "app/main_window.h"
#include "engine/transmission_engine.h"
#include "platform/login_item.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/plovik_switch.h"
#include "views/shared/settings_section.h"
#include "views/shared/tidy_panel_view.h"

#include "support/fake_file_manager.h"
#include "support/private_bus.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "watch/own_daemon_helpers.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTcpServer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace tst_settings_view {

using namespace std::chrono_literals;

namespace {

// A file that can't be opened and one that doesn't parse both give an empty object. Callers that
// need a real baseline therefore check that the result isn't empty before comparing.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The keys whose values differ between two settings files (numbers compared as numbers).
QStringList differingKeys(const QJsonObject& before, const QJsonObject& after) {
    // Takes the union of both key sets, so a key that was added or dropped counts as a difference
    // as well: value() returns Undefined for the missing side, which equals no stored value.
    QStringList keys = before.keys();
    for (const QString& key : after.keys())
        if (!keys.contains(key))
            keys.append(key);
    QStringList out;
    for (const QString& key : std::as_const(keys)) {
        const QJsonValue a = before.value(key);
        const QJsonValue b = after.value(key);
        const bool same = (a.isDouble() && b.isDouble()) ? a.toDouble() == b.toDouble() : a == b;
        if (!same)
            out.append(key);
    }
    out.sort();
    return out;
}

// Acts on the next modal window of type T once it is up; a modal loop blocks until then.
template <class T>
void whenModalShows(std::function<void(T*)> act) {
    // The timer lives on the heap because this function returns before the modal opens. It fires
    // inside the modal's own event loop, while the code that opened the modal is still blocked. It
    // keeps polling until a fitting modal appears, so arm it once for each panel expected.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The modal may be a T itself or a dialog that holds one, so its descendants are searched
        // when the cast fails.
        T* target = qobject_cast<T*>(modal);
        if (!target)
            target = modal->findChild<T*>();
        if (!target)
            return;
        // Stopped before acting, so that events processed during the action can't trigger it a
        // second time. deleteLater is needed because this lambda runs from the timer's own signal,
        // and deleting the timer here would destroy the sender in mid-call.
        timer->stop();
        timer->deleteLater();
        act(target);
    });
    timer->start();
}

// What a panel showed, copied out while it was open, since its widgets can't be relied on once it
// has been answered.
struct PanelSeen {
    QString title;
    QString message;
    bool hasConfirm = false;
    QString defaultText;
};

// Answers the next tidy panel: confirm (click "Tidy") or escape, after `before` ran.
void answerPanel(PanelSeen* seen, bool confirm, std::function<void()> before = {}) {
    // The lambda copies the pointer, not the struct, so the caller's PanelSeen must outlive the
    // panel. The contents are recorded before "before" runs and before the answer is given, so
    // they show the panel as it was first presented.
    whenModalShows<TidyPanelView>([=](TidyPanelView* view) {
        seen->title = view->titleLabel()->text();
        seen->message = view->message();
        seen->hasConfirm = view->confirmButton() != nullptr;
        seen->defaultText = view->defaultButton()->text();
        if (before)
            before();
        // A panel without a confirm button is dismissed with Escape even when confirm is true. The
        // tests for panels that only inform rely on this: they pass true and still get the panel
        // closed.
        if (confirm && view->confirmButton())
            QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
        else
            QTest::keyClick(view, Qt::Key_Escape);
    });
}

// Creates missing parent folders and writes exactly size bytes, so the sizes quoted in messages
// can be predicted. QVERIFY2 leaves only this helper on failure; the calling test records the
// failure but runs on.
void writeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(QByteArray(size, 'x'));
}

// Hidden entries are listed too, so a test notices when a dot file is removed. The sort goes by
// character code, which puts a dot before capitals and capitals before small letters: ".hidden",
// "Claimed", "Other.part", "linked".
QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// An environment variable set for one test.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it. The separate
    // flag is needed because qgetenv returns an empty array both for an unset variable and for one
    // set to nothing. The name is kept as a bare pointer, so it must outlive the object; the
    // callers pass string literals.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name)) {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Keeps "file" URLs from reaching the desktop; records them instead.
class FileUrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices finds the slot by its name, so "open" must stay a slot with that spelling
    // and a QUrl argument. The handler is registered for the whole process, hence its removal in
    // the destructor.
    FileUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// Every main window takes the magnet flag, as the shell wires it.
void setMagnetOnEveryWindow(bool on) {
    // The cast passes over top-level widgets of other types, so any KeyableWindow alive during the
    // test gets the flag, whether or not the view knows of it.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<KeyableWindow*>(widget))
            window->setMagnetEnabled(on);
}

SettingsViewHooks quietHooks() {
    // The login hooks read "off" and report a successful write without doing anything, so tests
    // using them leave the user's autostart folder alone. Tests add further hooks to the returned
    // copy.
    SettingsViewHooks hooks;
    hooks.readLoginItem = [] { return false; };
    hooks.writeLoginItem = [](bool) { return true; };
    return hooks;
}

// Waits for the store's next write of settings.json.
bool waitForSettingsWrite(WatchlistStore* store, QSignalSpy& spy) {
    // The signal is also emitted for other state files, so the path in its first argument is
    // compared. The whole spy is searched, which means a settings write recorded earlier counts at
    // once: clear the spy before the action whose write is awaited. Gives false after five
    // seconds.
    return QTest::qWaitFor(
        [&] {
            for (const auto& call : std::as_const(spy))
                if (call.at(0).toString() == store->settingsURL())
                    return true;
            return false;
        },
        5000);
}

} // namespace

// Each control against the store's settings and "settings.json".
class SettingsViewControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Number parsing and size texts depend on the default locale, so it is pinned to US English
    // instead of following the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // A control is written as "name" or "name:argument", where the argument is a pill index or the
    // text to type. The rows with an empty key click the pill that is already selected: the file
    // must be written again with no value changed.
    void eachControlWritesItsKeyOnly_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key"); // empty: written again, nothing differs
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("quality 720p") << "quality:1" << "defaultQuality" << QJsonValue("720p");
        QTest::newRow("quality 4K") << "quality:3" << "defaultQuality" << QJsonValue("4K");
        QTest::newRow("selected quality again") << "quality:2" << "" << QJsonValue();
        QTest::newRow("interval 5m") << "interval:0" << "checkIntervalMinutes" << QJsonValue(5);
        QTest::newRow("interval daily") << "interval:5" << "checkIntervalMinutes" << QJsonValue(1440);
        QTest::newRow("selected interval again") << "interval:4" << "" << QJsonValue();
        QTest::newRow("sound") << "sound" << "notificationSoundEnabled" << QJsonValue(false);
        QTest::newRow("seeding") << "seeding" << "seedRatioEnabled" << QJsonValue(false);
        QTest::newRow("ratio") << "ratio:4" << "seedRatioLimit" << QJsonValue(4);
        QTest::newRow("key") << "key:k3y" << "tmdbAPIKey" << QJsonValue("k3y");
        QTest::newRow("magnet") << "magnet" << "windowMagnetization" << QJsonValue(false);
        // The real path is known only at run time, so the test body compares against the chosen
        // folder's file URL and not against this value.
        QTest::newRow("choose") << "choose" << "rootFolder" << QJsonValue("chosen");
    }
    void eachControlWritesItsKeyOnly() {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QuietStore store;
        // Several settings that no row operates are moved to chosen values first. A control that
        // saved a fresh or partial AppSettings would reset them, and they would then appear among
        // the differing keys.
        AppSettings start = store->settings();
        start.tmdbAPIKey = QStringLiteral("old");
        start.staleNudgeDays = 3;
        start.seriesSort = SeriesSort::byDay;
        start.theme = AppTheme::dark;
        start.hasSeenWelcome = true;
        store->setSettings(start);
        store->saveSettings();
        QSignalSpy written(store.get(), &WatchlistStore::stateFileWritten);
        // The baseline must be on disk before it is read; otherwise the comparison would start
        // from an older file or from none.
        QVERIFY(waitForSettingsWrite(store.get(), written));
        const QJsonObject before = readJson(store->settingsURL());
        QVERIFY(!before.isEmpty());

        const QString chosen = store.folders.path(QStringLiteral("chosen"));
        QDir().mkpath(chosen);
        QList<bool> magnetCalls;
        SettingsViewHooks hooks = quietHooks();
        // These hooks capture locals by reference. That holds because the view is declared after
        // those locals and is destroyed before them.
        hooks.setWindowMagnet = [&](bool on) { magnetCalls.append(on); };
        hooks.chooseFolder = [&](const QString&, const QString&) { return std::optional<QString>(chosen); };
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, hooks);
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Drops the writes recorded so far, so the wait below can be satisfied only by one that
        // follows the control's action.
        written.clear();

        // Everything after the first colon, so "ratio:4" gives "4" and "sound" gives an empty
        // string.
        const QString arg = control.section(u':', 1);
        if (control.startsWith(u"quality"))
            QTest::mouseClick(view.qualityPills().at(arg.toInt()), Qt::LeftButton);
        else if (control.startsWith(u"interval"))
            QTest::mouseClick(view.intervalPills().at(arg.toInt()), Qt::LeftButton);
        else if (control == u"sound")
            QTest::mouseClick(view.soundCheckbox(), Qt::LeftButton);
        else if (control == u"seeding")
            QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
        else if (control.startsWith(u"ratio")) {
            // The old text is selected so that typing replaces it. The ratio is stored on Return,
            // unlike the key field below, which stores every edit and needs no Return.
            view.ratioField()->setFocus();
            view.ratioField()->selectAll();
            QTest::keyClicks(view.ratioField(), arg);
            QTest::keyClick(view.ratioField(), Qt::Key_Return);
        } else if (control.startsWith(u"key")) {
            view.keyField()->setFocus();
            view.keyField()->selectAll();
            QTest::keyClicks(view.keyField(), arg);
        } else if (control == u"magnet")
            QTest::mouseClick(view.magnetSwitch(), Qt::LeftButton);
        else if (control == u"choose")
            QTest::mouseClick(view.chooseButton(), Qt::LeftButton);

        QVERIFY(waitForSettingsWrite(store.get(), written));
        const QJsonObject after = readJson(store->settingsURL());
        // An exact list, so a control that also changed a second key fails here even if its own
        // key came out right.
        QCOMPARE(differingKeys(before, after), key.isEmpty() ? QStringList() : QStringList{key});
        if (!key.isEmpty()) {
            const QJsonValue expected =
                control == u"choose" ? QJsonValue(QUrl::fromLocalFile(chosen).toString()) : value;
            QCOMPARE(after.value(key).toVariant(), expected.toVariant());
        }
        // The store holds what the file says.
        QCOMPARE(readJson(store->settingsURL()), store->settings().toJson());
        // The magnet hook must run exactly once, with the new state, and for no other control.
        QCOMPARE(magnetCalls, control == u"magnet" ? QList<bool>{false} : QList<bool>{});
    }

    void intervalPillsAndCountdown() {
        QuietStore store;
        AppSettings settings = store->settings();
        // A stored interval need not match a pill. The view must then select none, instead of
        // marking the nearest one.
        settings.checkIntervalMinutes = 45;
        store->setSettings(settings);
        store->setSecondsUntilNextCheck(17);
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        // 45 minutes is none of the six.
        for (PillButton* pill : view.intervalPills())
            QVERIFY(!pill->isSelected());
        QCOMPARE(view.intervalPills().at(4)->text(), QStringLiteral("1h"));
        QTest::mouseClick(view.intervalPills().at(4), Qt::LeftButton);
        QCOMPARE(store->settings().checkIntervalMinutes, qint64(60));
        // Choosing an interval also restarts the countdown at its full length: 60 minutes times 60
        // gives 3600 seconds in place of the 17 set above.
        QCOMPARE(store->secondsUntilNextCheck(), qint64(3600));
        QVERIFY(view.intervalPills().at(4)->isSelected());
        // The selected pill again restarts the countdown again.
        store->setSecondsUntilNextCheck(5);
        QTest::mouseClick(view.intervalPills().at(4), Qt::LeftButton);
        QCOMPARE(store->secondsUntilNextCheck(), qint64(3600));
    }

    // From 60 minutes on the label is the whole hours with the rest dropped: 90 / 60 gives "1h"
    // and 1439 / 60 gives "23h". "Daily" stands for exactly 1440, since 2880 is shown as "48h".
    void intervalLabel_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("5") << qint64(5) << "5m";
        QTest::newRow("59") << qint64(59) << "59m";
        QTest::newRow("60") << qint64(60) << "1h";
        QTest::newRow("90 whole hours only") << qint64(90) << "1h";
        QTest::newRow("1439") << qint64(1439) << "23h";
        QTest::newRow("1440") << qint64(1440) << "Daily";
        QTest::newRow("2880") << qint64(2880) << "48h";
    }
    void intervalLabel() {
        QFETCH(qint64, minutes);
        QFETCH(QString, label);
        QCOMPARE(SettingsView::intervalLabel(minutes), label);
    }

    // The store starts at 7, so a result of 7 means the text was refused and the old ratio kept. A
    // negative number is raised to 0. Plain whole numbers are taken, while "2.5" and the grouped
    // "1,000" are refused, not rounded or read as a thousand.
    void ratioCommits_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("stored");
        QTest::newRow("negative") << "-3" << 0.0;
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("one") << "1" << 1.0;
        QTest::newRow("four") << "4" << 4.0;
        QTest::newRow("not a number") << "abc" << 7.0;
        QTest::newRow("grouped") << "1,000" << 7.0;
        QTest::newRow("decimal") << "2.5" << 7.0;
        QTest::newRow("empty") << "" << 7.0;
        QTest::newRow("large") << "1000" << 1000.0;
    }
    void ratioCommits() {
        QFETCH(QString, text);
        QFETCH(double, stored);
        QuietStore store;
        AppSettings settings = store->settings();
        settings.seedRatioLimit = 7;
        store->setSettings(settings);
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.ratioField()->text(), QStringLiteral("7"));
        view.ratioField()->setFocus();
        view.ratioField()->selectAll();
        QTest::keyClicks(view.ratioField(), text);
        QTest::keyClick(view.ratioField(), Qt::Key_Return);
        QCOMPARE(store->settings().seedRatioLimit, stored);
        // The field shows what is stored.
        QCOMPARE(view.ratioField()->text(), QString::number(qint64(stored)));
    }

    // A hairline divides the header from the sections that scroll under it, in both themes.
    void headerHasADivider_data() {
        QTest::addColumn<AppTheme>("theme");
        QTest::newRow("light") << AppTheme::light;
        QTest::newRow("dark") << AppTheme::dark;
    }
    void headerHasADivider() {
        QFETCH(AppTheme, theme);
        // The theme is shared by the whole process and is set before the view is built, so that
        // the view is made with the right colours.
        Palette::applyTheme(theme);
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        // The view stands alone here without a window behind it, so it fills its own background to
        // give the picture a surface under the rule.
        view.setAutoFillBackground(true);
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.headerRule()->height(), 1);
        const QImage picture = view.grab().toImage();
        const QPoint middle = view.headerRule()->mapTo(&view, QPoint(view.headerRule()->width() / 2, 0));
        // Widget positions are in logical pixels and the image is in device pixels. At a ratio of
        // 2 the point x = 300 is found at column 600.
        const qreal ratio = picture.devicePixelRatioF();
        const QColor drawn = picture.pixelColor(QPoint(int(middle.x() * ratio), int(middle.y() * ratio)));
        const QColor paper = Palette::paper();
        // Sums the differences of the three colour channels. A rule that is 7 off in each gives 21
        // and passes; 6 off in each gives 18 and is too faint.
        const int distance = qAbs(drawn.red() - paper.red()) + qAbs(drawn.green() - paper.green()) +
                             qAbs(drawn.blue() - paper.blue());
        // Restored before the last check, because a failing QVERIFY2 returns at once and would
        // leave the dark theme on for later tests. The paper colour has to be read before this
        // line.
        Palette::applyTheme(AppTheme::light);
        QVERIFY2(distance >= 20, qPrintable(drawn.name() + QStringLiteral(" on ") + paper.name()));
    }

    void ratioCommitsOnFocusOut() {
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Focus events need an active window. Without this, moving the focus to the other field
        // would not reliably commit the ratio.
        QApplication::setActiveWindow(&view);
        view.ratioField()->setFocus();
        QTest::keyClicks(view.ratioField(), QStringLiteral("3"));
        // Typing alone stores nothing. The value changes once the focus has moved to the key
        // field, which is checked by polling because focus changes may arrive later.
        QCOMPARE(store->settings().seedRatioLimit, 0.0);
        view.keyField()->setFocus();
        QTRY_COMPARE(store->settings().seedRatioLimit, 3.0);
    }

    // Unticking an option is a choice, not a disabled control: its label keeps its ink.
    void untickedOptionKeepsItsInk() {
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        QLabel* seed = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Stop seeding at ratio"))
                seed = label;
        QVERIFY(seed);
        QVERIFY(store->settings().seedRatioEnabled);
        // The colour is read from the label's palette before and after the click, so the check
        // doesn't depend on what the ink colour is in the current theme.
        const QColor ticked = seed->palette().color(QPalette::WindowText);
        QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
        QVERIFY(!store->settings().seedRatioEnabled);
        QCOMPARE(seed->palette().color(QPalette::WindowText), ticked);
    }

    void ratioFieldFollowsTheSwitch() {
        QuietStore store;
        AppSettings settings = store->settings();
        settings.seedRatioLimit = 2;
        store->setSettings(settings);
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        QVERIFY(view.ratioField()->isEnabled());
        QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
        QVERIFY(!store->settings().seedRatioEnabled);
        QVERIFY(!view.ratioField()->isEnabled());
        // The same effect pointer is read again after the switch goes back on, so the view must
        // adjust the opacity of one effect and not install a new one: a widget deletes its former
        // effect when another is set.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.ratioField()->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.4);
        // Switching the limit off greys the field but keeps its number, both on screen and in the
        // store, so switching it on again brings back the earlier ratio.
        QCOMPARE(view.ratioField()->text(), QStringLiteral("2"));
        QCOMPARE(store->settings().seedRatioLimit, 2.0);
        QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
        QVERIFY(view.ratioField()->isEnabled());
        QCOMPARE(effect->opacity(), 1.0);
    }

    // The masked key is drawn in small dots no taller than the field's letters, not heavy discs.
    void maskedKeyDotsFitTheText() {
        QuietStore store;
        AppSettings settings = store->settings();
        settings.tmdbAPIKey = QStringLiteral("3ffbb37979f8891f");
        store->setSettings(settings);
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        view.resize(560, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLineEdit* field = view.keyField();
        QTRY_COMPARE(field->text(), settings.tmdbAPIKey);
        // The field's fill is see-through: it is looked at over white.
        const QImage drawn = field->grab().toImage();
        // An opaque image of the same size and pixel ratio, so the grab is drawn onto it one to
        // one. The painter below is a temporary that ends with its statement, which it must before
        // the image is read.
        QImage image(drawn.size(), QImage::Format_RGB32);
        image.setDevicePixelRatio(drawn.devicePixelRatio());
        image.fill(Qt::white);
        QPainter(&image).drawImage(0, 0, drawn);
        const qreal ratio = drawn.devicePixelRatio();
        // The plain fill is sampled near the right edge at half height, where this short key
        // doesn't reach. The scan below ends 30 logical pixels before the edge and so leaves this
        // area out.
        const QColor fill = image.pixelColor(image.width() - int(20 * ratio), image.height() / 2);
        // The start values describe an empty range. If no pixel stands out, top stays at the image
        // height and bottom at -1, and the check after the loop fails instead of passing on a
        // field that drew no dots.
        int top = image.height();
        int bottom = -1;
        // The margins keep the field's border out of the scan, as it could otherwise be taken for
        // part of a dot.
        for (int y = int(3 * ratio); y < image.height() - int(3 * ratio); ++y)
            for (int x = int(6 * ratio); x < image.width() - int(30 * ratio); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.lightness() - fill.lightness()) > 60) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        QVERIFY(bottom >= top);
        // Both rows are included, hence the + 1, and the result is turned back into logical
        // pixels: rows 20 to 27 at a ratio of 2 make 8 / 2 = 4. The limit is the height of a small
        // x plus one pixel for smoothed edges.
        const qreal dotHeight = (bottom - top + 1) / ratio;
        QVERIFY2(dotHeight <= QFontMetricsF(field->font()).xHeight() + 1, qPrintable(QString::number(dotHeight)));
    }

    void keyFieldWritesEveryEditAndKeepsItsCursor() {
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.keyField()->echoMode(), QLineEdit::Password);
        QApplication::setActiveWindow(&view);
        view.keyField()->setFocus();
        QSignalSpy settingsChanged(store.get(), &WatchlistStore::settingsChanged);
        QTest::keyClicks(view.keyField(), QStringLiteral("abcd"));
        // One signal for each of the four characters: the key is stored on every edit and not held
        // back until the focus leaves.
        QCOMPARE(settingsChanged.size(), 4);
        QCOMPARE(store->settings().tmdbAPIKey, QStringLiteral("abcd"));
        // A change made elsewhere while the field is being edited leaves its text and cursor alone.
        view.keyField()->setCursorPosition(2);
        // Copies the settings and changes the key through the store, as another part of the
        // program could. Writing the field back while it has the focus would discard what the user
        // is typing.
        AppSettings other = store->settings();
        other.tmdbAPIKey = QStringLiteral("from elsewhere");
        store->setSettings(other);
        QCOMPARE(view.keyField()->text(), QStringLiteral("abcd"));
        QCOMPARE(view.keyField()->cursorPosition(), 2);
        // Unfocused, it follows the store.
        view.ratioField()->setFocus();
        QTRY_VERIFY(!view.keyField()->hasFocus());
        // The store may already hold this value, but setting it again gives the field, now without
        // focus, a reason to take over the store's text.
        store->setSettings(other);
        QCOMPARE(view.keyField()->text(), QStringLiteral("from elsewhere"));
        // An emptied field stores an empty key.
        view.keyField()->setFocus();
        view.keyField()->selectAll();
        QTest::keyClick(view.keyField(), Qt::Key_Backspace);
        QCOMPARE(store->settings().tmdbAPIKey, QString());
    }

    void keyCaptionSaysTheAddFlowsNeedTheKey() {
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        // Collects every label with this opening and compares the whole list, so a missing caption
        // and a doubled one both fail.
        QStringList captions;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Free from themoviedb.org")))
                captions.append(label->text());
        QCOMPARE(captions,
                 QStringList{QStringLiteral("Free from themoviedb.org \u2192 Settings \u2192 API. Add Series and Add Movie "
                                            "search TMDB with it, and it enables the episode list drawer on each series.")});
    }

    void checkboxesAndPillsShowTheStore() {
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        // The change goes through the store after the view was built, so the controls have to
        // follow the store's signal; reading the settings at construction would not be enough.
        AppSettings s = store->settings();
        s.defaultQuality = Quality::p480;
        s.notificationSoundEnabled = false;
        store->setSettings(s);
        QVERIFY(view.qualityPills().at(0)->isSelected());
        QVERIFY(!view.qualityPills().at(2)->isSelected());
        QVERIFY(!view.soundCheckbox()->isChecked());
        // The click must start from the state just shown. Had the checkbox missed the store's
        // change, it would still be ticked and this click would switch the sound off instead of
        // on.
        QTest::mouseClick(view.soundCheckbox(), Qt::LeftButton);
        QVERIFY(store->settings().notificationSoundEnabled);
        QVERIFY(view.soundCheckbox()->isChecked());
    }
};

// The seeding push reaches the real daemon.
class SettingsViewSeedingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seedingChangePushesToTheDaemon_data() {
        QTest::addColumn<bool>("viaRatio");
        QTest::newRow("checkbox") << false;
        QTest::newRow("ratio field") << true;
    }
    void seedingChangePushesToTheDaemon() {
        QFETCH(bool, viaRatio);
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        // The daemon is first given the opposite of what the push should leave: 30 minutes against
        // 5, stalled queue off against on, ratio limit on against off. A value that was never
        // pushed therefore can't pass.
        daemon.call(QStringLiteral("session-set"), {{QStringLiteral("seedRatioLimited"), true},
                                                    {QStringLiteral("seedRatioLimit"), 3.0},
                                                    {QStringLiteral("queue-stalled-enabled"), false},
                                                    {QStringLiteral("queue-stalled-minutes"), 30}});
        auto store = daemon.makeStore();
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (viaRatio) {
            view.ratioField()->setFocus();
            view.ratioField()->selectAll();
            QTest::keyClicks(view.ratioField(), QStringLiteral("2"));
            QTest::keyClick(view.ratioField(), Qt::Key_Return);
            QCOMPARE(store->settings().seedRatioLimit, 2.0);
        } else {
            QTest::mouseClick(view.seedCheckbox(), Qt::LeftButton);
            QVERIFY(!store->settings().seedRatioEnabled);
        }
        QJsonObject session;
        // The comma expression asks the daemon afresh at every poll and then tests the stalled
        // minutes. When the wait ends, session holds the answer that passed, and the checks below
        // read from that same answer.
        QTRY_VERIFY_WITH_TIMEOUT(
            (session = daemon.call(QStringLiteral("session-get")).value(QStringLiteral("arguments")).toObject(),
             session.value(QStringLiteral("queue-stalled-minutes")).toInt() == 5),
            10000);
        // The daemon's own ratio limit must be off on both paths, including the ratio row, where
        // the store's seeding limit stays enabled with a ratio of 2.
        QCOMPARE(session.value(QStringLiteral("seedRatioLimited")).toBool(), false);
        QCOMPARE(session.value(QStringLiteral("queue-stalled-enabled")).toBool(), true);
    }
};

// The root folder: its text, Choose and Reveal.
class SettingsViewFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Home is shortened to "~" only at the start of the path and only where a whole folder name
    // ends, so "/home/alice" is not taken to be under "/home/al". A trailing slash on the home
    // path makes no difference. A home of "/" is never shortened, since any absolute path would
    // match it.
    void folderText_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("text");
        QTest::newRow("under home") << "/home/al/Films" << "/home/al" << "~/Films";
        QTest::newRow("home itself") << "/home/al" << "/home/al" << "~";
        // A home path further in names another folder (a backup, a root folder called "root").
        QTest::newRow("home inside the path") << "/mnt/backup/home/al/Films" << "/home/al"
                                              << "/mnt/backup/home/al/Films";
        QTest::newRow("ends in the home path") << "/tmp/x/root" << "/root" << "/tmp/x/root";
        QTest::newRow("home again further in") << "/home/al/home/al" << "/home/al" << "~/home/al";
        QTest::newRow("a longer name is another folder") << "/home/alice/Films" << "/home/al" << "/home/alice/Films";
        QTest::newRow("outside") << "/srv/media" << "/home/al" << "/srv/media";
        QTest::newRow("home with a slash") << "/home/al/x" << "/home/al/" << "~/x";
        QTest::newRow("home is the root") << "/srv/media" << "/" << "/srv/media";
    }
    void folderText() {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, text);
        QCOMPARE(SettingsView::folderText(path, home), text);
    }

    void defaultRootNamesTheRealFolder() {
        // A Downloads folder under a localised name: the text names it, not "~/Downloads".
        QTemporaryDir home;
        // Set before the store and the view exist, since QDir::homePath() takes the home folder
        // from HOME on Unix.
        ScopedEnv env("HOME", home.path());
        TestFolders folders;
        QuietStore quiet; // for its fake web server and clock
        // The store is built by hand because this test needs its own default root folder. One-hour
        // intervals and operations that return at once keep background work from running during
        // the checks.
        WatchlistStore::Options o;
        o.stateFolder = folders.state();
        o.defaultRootFolder = home.path() + QStringLiteral("/Téléchargements/Glimmerfen");
        o.sources = TorrentIndexList{};
        o.tmdbBase = quiet.web.url(QStringLiteral("/3")).toString();
        o.tvmazeBase = quiet.web.url(QStringLiteral("")).toString();
        o.countdownInterval = 1h;
        o.pollInterval = 1h;
        o.operations.pollDownloads = []() -> QCoro::Task<> { co_return; };
        o.operations.removeLeftoverTorrents = [](int) -> QCoro::Task<> { co_return; };
        o.operations.pauseEngine = [](int, bool) -> QCoro::Task<> { co_return; };
        o.operations.refreshAirInfoNow = []() -> QCoro::Task<> { co_return; };
        o.operations.refreshCalendar = [](bool) {};
        o.operations.startCheckCycle = [](bool) {};
        TransmissionEngine engine(folders.path(QStringLiteral("resources")), o.defaultRootFolder, folders.state(),
                                  quiet.web.port());
        o.rpc.daemonProcess = fakeDaemonInThisProcess();
        WatchlistStore store(&engine, o);
        SettingsUpdates updates;
        SettingsView view(&store, &updates, quietHooks());
        QCOMPARE(view.folderLabel()->text(), QStringLiteral("Default — ~/Téléchargements/Glimmerfen"));
        // The colour tells the two cases apart: the default folder is drawn in the secondary ink,
        // and a chosen one further down in the main ink at 70 per cent.
        QCOMPARE(view.folderLabel()->colour(), Palette::secondaryInk());
        // The caption names the default where the program puts it, also once another folder is chosen.
        const QString caption =
            QStringLiteral("Download folder is organized into: Series, Movies, and Working. "
                           "The default location is ~/Téléchargements/Glimmerfen.");
        QCOMPARE(view.folderCaption()->text(), caption);

        // A second temporary folder lies beside the fake home and not in it, so its path must be
        // shown in full.
        QTemporaryDir outside;
        store.setRootFolder(QUrl::fromLocalFile(outside.path()));
        QCOMPARE(view.folderLabel()->text(), outside.path());
        QCOMPARE(view.folderLabel()->colour(), Palette::withOpacity(Palette::ink(), 0.7));
        QCOMPARE(view.folderCaption()->text(), caption);
        QVERIFY(view.workingNoteLabel()->text().startsWith(QStringLiteral("Downloads are staged in the /Working/ folder")));
    }

    // The start-up switches speak of the tray and the panel this desktop has.
    void startupSwitchesSpeakOfTheTray() {
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        // Compared as optionals, so a switch that has no subtitle at all fails the check instead
        // of matching an empty text.
        QCOMPARE(view.openAtLoginSwitch()->subtitle(),
                 std::optional<QString>(QStringLiteral("Runs quietly in the tray on login.")));
        QCOMPARE(view.magnetSwitch()->subtitle(),
                 std::optional<QString>(QStringLiteral(
                     "The window clings to the panel — slide it along, or pull firmly to break it free.")));
    }

    void chooseSetsTheRootFolder() {
        QuietStore store;
        const QString chosen = store.folders.path(QStringLiteral("Media Library"));
        QDir().mkpath(chosen);
        // The hook reads this variable when it is called. It starts out unset, which means the
        // chooser was cancelled; assigning a path later makes the same hook accept.
        std::optional<QString> answer;
        QString caption;
        SettingsViewHooks hooks = quietHooks();
        hooks.chooseFolder = [&](const QString& c, const QString&) {
            caption = c;
            return answer;
        };
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, hooks);
        QSignalSpy written(store.get(), &WatchlistStore::stateFileWritten);
        // The files a new store writes at once, on disk before the clicks; a fixed wait was too
        // short on a loaded machine.
        store->flushStateFiles();
        // Lets queued write signals reach the spy before it is cleared. Otherwise a late one would
        // be counted as the result of the click.
        QCoreApplication::processEvents();
        written.clear();

        // Cancelled: nothing changes, nothing is written.
        QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
        QCOMPARE(caption, QStringLiteral("Select the root folder where sorted series will be saved"));
        QVERIFY(!store->settings().rootFolder);
        // Forces pending writes out, so a settings write wrongly started by the cancelled dialog
        // would be seen now. Writes of other state files are allowed.
        store->flushStateFiles();
        QCoreApplication::processEvents();
        for (const auto& call : std::as_const(written))
            QVERIFY(call.at(0).toString() != store->settingsURL());

        answer = chosen;
        QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
        QCOMPARE(store->settings().rootFolder, std::optional<QUrl>(QUrl::fromLocalFile(chosen)));
        // Choosing a folder also creates the library folders inside it and moves the engine's
        // download folder to its Working folder.
        QVERIFY(QFileInfo(chosen + QStringLiteral("/Series")).isDir());
        QVERIFY(QFileInfo(chosen + QStringLiteral("/Movies")).isDir());
        QCOMPARE(QDir::cleanPath(store->engine()->downloadDir()), chosen + QStringLiteral("/Working"));
        QVERIFY(waitForSettingsWrite(store.get(), written));
        // Compared as URLs and not as strings, because the folder name contains a space, which may
        // be written plain or percent-encoded.
        QCOMPARE(QUrl(readJson(store->settingsURL()).value(QStringLiteral("rootFolder")).toString()),
                 QUrl::fromLocalFile(chosen));
        QCOMPARE(view.folderLabel()->text(), SettingsView::folderText(chosen, QDir::homePath()));

        // The folder in use again still sets it (and writes).
        written.clear();
        QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
        QVERIFY(waitForSettingsWrite(store.get(), written));
    }

    void revealCreatesTheRootAndAsksTheFileManager() {
        QuietStore store;
        const QString root = store.folders.root();
        // The root is removed first, so its presence after the click shows that Reveal made it
        // again.
        QVERIFY(QDir(root).removeRecursively());
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        // The fake manager claims its name on a private bus, so the request never reaches the
        // desktop's own file manager. The app gets a separate connection to the same bus.
        FakeFileManager manager(bus.connect(QStringLiteral("manager")));
        QVERIFY(manager.claim());
        FileUrlCatcher catcher;
        SettingsViewHooks hooks = quietHooks();
        hooks.bus = bus.connect(QStringLiteral("app"));
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, hooks);
        QTest::mouseClick(view.revealButton(), Qt::LeftButton);
        QVERIFY(QFileInfo(root).isDir());
        QTRY_COMPARE(manager.shownItems().size(), 1);
        QCOMPARE(manager.shownItems().first(), QStringList{QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded)});
        // The request must go one way only: once the manager has been asked, the URL fallback must
        // not open the folder a second time.
        QVERIFY(catcher.opened.isEmpty());
    }

    void revealWithoutFileManagerOpensTheFolder() {
        QuietStore store;
        // Nobody claims the file manager's name on this bus, so the request can't be answered and
        // the view has to fall back to opening the folder's URL, which the catcher records.
        PrivateBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.errorString()));
        FileUrlCatcher catcher;
        SettingsViewHooks hooks = quietHooks();
        hooks.bus = bus.connect(QStringLiteral("app"));
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, hooks);
        QTest::mouseClick(view.revealButton(), Qt::LeftButton);
        QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(store.folders.root())});
    }
};

// "Open at login" against a temporary XDG_CONFIG_HOME, and the magnet on real windows.
class SettingsViewStartupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openAtLogin() {
        QTemporaryDir config;
        ScopedEnv env("XDG_CONFIG_HOME", config.path());
        QuietStore store;
        SettingsUpdates updates;
        {
            // Built without quietHooks, so the default hooks work on real files, which the
            // variable above redirects to the temporary folder. The block ends the view's life
            // before the entry is rewritten by hand, because the state is read at construction.
            SettingsView view(store.get(), &updates);
            QVERIFY(!view.openAtLogin());
            QVERIFY(!view.openAtLoginSwitch()->isOn());
            QTest::mouseClick(view.openAtLoginSwitch(), Qt::LeftButton);
            QVERIFY(view.openAtLogin());
            QVERIFY(QFile::exists(LoginItem::entryPath()));
            QTest::mouseClick(view.openAtLoginSwitch(), Qt::LeftButton);
            QVERIFY(!view.openAtLogin());
            QVERIFY(!QFile::exists(LoginItem::entryPath()));
        }
        // Read when the tab is made: an entry marked hidden is off.
        QDir().mkpath(config.path() + QStringLiteral("/autostart"));
        QFile hidden(LoginItem::entryPath());
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        // The entry exists but says Hidden=true, so the file's presence alone must not count as
        // on.
        hidden.write("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
        hidden.close();
        SettingsView view(store.get(), &updates);
        QVERIFY(!view.openAtLoginSwitch()->isOn());
        // No settings key is touched.
        QVERIFY(!store->settings().toJson().contains(QStringLiteral("openAtLogin")));
    }

    void openAtLoginFailureShowsTheRealState() {
        QTemporaryDir config;
        ScopedEnv env("XDG_CONFIG_HOME", config.path());
        QFile blocker(config.path() + QStringLiteral("/autostart"));
        // A plain file in the folder's place makes creating the entry fail for any user, while a
        // permission bit would not stop root. The switch must go back to off instead of showing
        // what was asked for.
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
        blocker.close();
        QuietStore store;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates);
        QTest::mouseClick(view.openAtLoginSwitch(), Qt::LeftButton);
        QVERIFY(!view.openAtLogin());
        QVERIFY(!view.openAtLoginSwitch()->isOn());
    }

    void magnetMovesOnlyWindowsWhoseFlagChanged() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The available area leaves out panels where the platform reports them, so its top edge is
        // the line a magnetised window clings to.
        const QRect visible = screen->availableGeometry();
        QuietStore store;
        AppSettings s = store->settings();
        s.windowMagnetization = false;
        store->setSettings(s);

        // Three windows cover the cases: flag off, flag already on, and flag off on a window too
        // wide for the screen. Their different start positions make any unwanted move show up.
        KeyableWindow loose;   // its flag is off: it moves when the magnet turns on
        loose.setMagnetEnabled(false);
        loose.move(visible.left() + 40, visible.top() + 150);
        KeyableWindow already; // already on: left alone
        already.move(visible.left() + 60, visible.top() + 220);
        KeyableWindow wide;    // wider than the screen: aligned to its left edge
        wide.setMagnetEnabled(false);
        wide.setFixedSize(visible.width() + 400, 200);
        wide.move(visible.left() + 90, visible.top() + 300);

        SettingsViewHooks hooks = quietHooks();
        // Uses the helper that visits every main window, so the windows above react although the
        // view holds no reference to them.
        hooks.setWindowMagnet = setMagnetOnEveryWindow;
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, hooks);
        QVERIFY(!view.magnetSwitch()->isOn());
        QTest::mouseClick(view.magnetSwitch(), Qt::LeftButton);
        QVERIFY(store->settings().windowMagnetization);
        // Only the height changes: the window goes up from 150 pixels below the top edge to the
        // edge itself and keeps its distance of 40 from the left.
        QCOMPARE(loose.pos(), QPoint(visible.left() + 40, visible.top()));
        QVERIFY(loose.isMagnetized());
        QCOMPARE(already.pos(), QPoint(visible.left() + 60, visible.top() + 220));
        QCOMPARE(wide.pos(), QPoint(visible.left(), visible.top()));

        // Off: every window stays where it is.
        QTest::mouseClick(view.magnetSwitch(), Qt::LeftButton);
        QVERIFY(!store->settings().windowMagnetization);
        QCOMPARE(loose.pos(), QPoint(visible.left() + 40, visible.top()));
        QVERIFY(!loose.magnetEnabled());
        QVERIFY(!loose.isMagnetized());
        QCOMPARE(already.pos(), QPoint(visible.left() + 60, visible.top() + 220));
    }
};

// The Updates section against the bridge.
class SettingsViewUpdatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pendingVersion() {
        // The hooks read these locals at the time of the call, so the test plays the updater by
        // changing them. They are declared before the bridge and the view and so outlive both.
        std::optional<QString> pending;
        bool automatic = true;
        int checks = 0;
        SettingsUpdates updates({[&] { return pending; }, [&] { return automatic; },
                                 [&](bool on) { automatic = on; }, [&] { ++checks; },
                                 QStringLiteral("Version 1.4 (build 77)")});
        QuietStore store;
        SettingsView view(store.get(), &updates, quietHooks());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.pendingUpdateRow()->isVisible());
        QVERIFY(view.checkUpdatesButton()->isVisible());
        QCOMPARE(view.versionLabel()->text(), QStringLiteral("Version 1.4 (build 77)"));
        QTest::mouseClick(view.checkUpdatesButton(), Qt::LeftButton);
        QCOMPARE(checks, 1);

        pending = QStringLiteral("2.0");
        // Changing the variable alone is not noticed. The view asks again when the bridge
        // announces a change, so the notification has to follow the assignment.
        updates.notifyChanged();
        QVERIFY(view.pendingUpdateRow()->isVisible());
        QCOMPARE(view.pendingUpdateLabel()->text(), QStringLiteral("Glimmerfen 2.0 is available"));
        QVERIFY(!view.checkUpdatesButton()->isVisible());
        // The program reports updates and installs none: the button says what it does.
        QCOMPARE(view.installUpdateButton()->text(), QStringLiteral("Check Again\u2026"));
        QTest::mouseClick(view.installUpdateButton(), Qt::LeftButton);
        // The second button runs the same check hook as the first, so the shared counter goes from
        // 1 to 2.
        QCOMPARE(checks, 2);
    }

    void automaticChecksBindToTheUpdater() {
        bool automatic = true;
        SettingsUpdates updates({{}, [&] { return automatic; }, [&](bool on) { automatic = on; }, {}, {}});
        QuietStore store;
        SettingsView one(store.get(), &updates, quietHooks());
        // Two views share one bridge. A click in the first must reach the second without the test
        // sending a notification itself.
        SettingsView two(store.get(), &updates, quietHooks());
        QVERIFY(one.automaticUpdatesSwitch()->isOn());
        // The choice belongs to the updater, so the store's settings must stay exactly as they
        // were.
        const AppSettings before = store->settings();
        QTest::mouseClick(one.automaticUpdatesSwitch(), Qt::LeftButton);
        QVERIFY(!automatic);
        QVERIFY(!two.automaticUpdatesSwitch()->isOn());
        QCOMPARE(store->settings(), before);
    }

    // A build without an update feed shows the switch off and out of reach, saying why, whatever
    // the updater's kept choice, and offers no check.
    void noFeed() {
        bool automatic = true;
        SettingsUpdates::Hooks hooks{{}, [&] { return automatic; }, [&](bool on) { automatic = on; }, {}, {}};
        hooks.hasFeed = false;
        SettingsUpdates updates(std::move(hooks));
        QuietStore store;
        SettingsView view(store.get(), &updates, quietHooks());
        view.show();
        PlovikSwitch* toggle = view.automaticUpdatesSwitch();
        QVERIFY(!toggle->isOn());
        QVERIFY(!toggle->isEnabled());
        QCOMPARE(toggle->subtitle(), std::optional<QString>(QStringLiteral("This build has no update feed.")));
        // A disabled widget ignores the click, so the setter hook doesn't run and the updater's
        // kept choice stays true. The notification after it must not turn the switch on from that
        // choice either.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(automatic);
        updates.notifyChanged();
        QVERIFY(!toggle->isOn());
        // Nor is a check offered.
        QVERIFY(!view.checkUpdatesButton()->isEnabled());
    }

    void scrollsToUpdatesAtEveryShowing() {
        SettingsUpdates updates({[] { return std::optional<QString>(QStringLiteral("2.0")); }, {}, {}, {}, {}});
        QuietStore store;
        SettingsView view(store.get(), &updates, quietHooks());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        // A precondition for the test: at this window size the content has to be taller than the
        // view, or there would be nothing to scroll.
        QVERIFY(bar->maximum() > 0);
        const auto updatesBottomVisible = [&] {
            SettingsSection* section = view.section(QStringLiteral("Updates"));
            // Maps the section's lower edge into the viewport. With a viewport 400 high the result
            // must be exactly 400, so the section ends on the lower edge and isn't merely
            // somewhere in sight.
            const int bottom = section->mapTo(view.scrollArea()->viewport(), QPoint(0, section->height())).y();
            return bottom == view.scrollArea()->viewport()->height();
        };
        QTRY_VERIFY(updatesBottomVisible());
        // Scrolled back to the top before hiding, so that the position from the first showing
        // can't satisfy the second check.
        bar->setValue(0);
        view.hide();
        view.show();
        QTRY_VERIFY(updatesBottomVisible());
    }

    void noScrollWithoutPendingVersion() {
        SettingsUpdates updates;
        QuietStore store;
        SettingsView view(store.get(), &updates, quietHooks());
        view.resize(600, 470);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Gives a delayed scroll time to happen. Checked straight away, the value would be 0 in
        // either case.
        QTest::qWait(50);
        QCOMPARE(view.scrollArea()->verticalScrollBar()->value(), 0);
    }
};

// The working-folder tidy against the real daemon, and clearing the history.
class SettingsViewWorkingFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void tidyMessage_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("message");
        // The message names at most five items and counts the rest: 6 items give "…and 1 more" and
        // 40 give "…and 35 more". Sizes use decimal units, so 5000 bytes read "5 KB" and
        // 2,000,000,000 read "2 GB".
        const QString tail = QStringLiteral(
            "\n\nDownloads in progress, files being shared, and everything in Series and Movies are not touched.");
        const QString head =
            QStringLiteral(" don’t belong to anything Glimmerfen is downloading or sharing:\n\n");
        const QString five = QStringLiteral("• item 1.mkv\n• item 2.mkv\n• item 3.mkv\n• item 4.mkv\n• item 5.mkv");
        QTest::newRow("one of 2 GB") << 1 << qint64(2'000'000'000)
                                     << QStringLiteral("1 leftover item (2 GB)") + head +
                                            QStringLiteral("• item 1.mkv") + tail;
        QTest::newRow("five") << 5 << qint64(5000) << QStringLiteral("5 leftover items (5 KB)") + head + five + tail;
        QTest::newRow("six") << 6 << qint64(6000)
                             << QStringLiteral("6 leftover items (6 KB)") + head + five +
                                    QStringLiteral("\n…and 1 more") + tail;
        QTest::newRow("forty") << 40 << qint64(40000)
                               << QStringLiteral("40 leftover items (40 KB)") + head + five +
                                      QStringLiteral("\n…and 35 more") + tail;
    }
    void tidyMessage() {
        QFETCH(int, count);
        QFETCH(qint64, bytes);
        QFETCH(QString, message);
        WorkingTidyPlan plan;
        // The items are file URLs with a full path, while the message must show just the file
        // name.
        for (int i = 1; i <= count; ++i)
            plan.items.append(QUrl::fromLocalFile(QStringLiteral("/data/Working/item %1.mkv").arg(i)));
        plan.bytes = bytes;
        QCOMPARE(SettingsView::tidyMessage(plan), message);
        const SettingsView::TidyPrompt prompt = SettingsView::tidyPrompt(plan);
        QCOMPARE(prompt.title, QStringLiteral("Tidy Working Folder?"));
        QCOMPARE(prompt.confirm, std::optional<QString>(QStringLiteral("Tidy")));
    }

    void tidyRemovesOnlyTheConfirmedPlan() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        const QString working = daemon.working();
        const QString target = daemon.folders().path(QStringLiteral("target"));
        // The working folder gets one entry of each kind: a torrent's folder, a plain leftover, a
        // hidden file and a link to a folder outside it. Two of them, "Other.part" and "linked",
        // count as leftovers; the hidden file is neither listed nor removed.
        writeFile(target + QStringLiteral("/a.mkv"), 300);
        writeFile(target + QStringLiteral("/b.mkv"), 400);
        writeFile(working + QStringLiteral("/Claimed/part.mkv"), 50); // a torrent's folder
        writeFile(working + QStringLiteral("/Other.part"), 100);
        writeFile(working + QStringLiteral("/.hidden"), 10);
        QVERIFY(QFile::link(target, working + QStringLiteral("/linked")));
        // The daemon must know the torrent before the tidy starts, because what it reports decides
        // that "Claimed" is in use.
        QVERIFY(daemon.addTorrent(QStringLiteral("Claimed"), true));
        auto store = daemon.makeStore();
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // Cancelled: nothing goes.
        PanelSeen seen;
        // Planning goes on after the click returns, so the end of a run is taken from this signal.
        // The spy is not cleared between the runs, which is why the second wait expects a count of
        // 2.
        QSignalSpy finished(&view, &SettingsView::tidyFlowFinished);
        answerPanel(&seen, false);
        QTest::mouseClick(view.tidyButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(seen.title, QStringLiteral("Tidy Working Folder?"));
        QVERIFY(seen.hasConfirm);
        QVERIFY(seen.message.startsWith(QStringLiteral("2 leftover items (100 bytes)")) ||
                seen.message.startsWith(QStringLiteral("2 leftover items (")));
        QVERIFY(seen.message.contains(QStringLiteral("• Other.part\n• linked")) ||
                seen.message.contains(QStringLiteral("• linked\n• Other.part")));
        // Allows time for a removal that would start late, so that the listing below can show one.
        QTest::qWait(100);
        QCOMPARE(entries(working), (QStringList{".hidden", "Claimed", "Other.part", "linked"}));

        // Confirmed: a leftover that appears while the panel is up was never shown, so it stays.
        answerPanel(&seen, true, [&] { writeFile(working + QStringLiteral("/late.bin"), 5); });
        QTest::mouseClick(view.tidyButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 15000);
        // Waits for the activity entry as well, so the folder is inspected after the removal has
        // been reported. The size is tested first because first() needs a list that isn't empty.
        QTRY_VERIFY_WITH_TIMEOUT(store->activity().size() > 0 &&
                                     store->activity().first().message.startsWith(QStringLiteral("Tidied")),
                                 15000);
        QVERIFY(store->activity().first().message.startsWith(
            QStringLiteral("Tidied the working folder — removed 2 leftover items")));
        QCOMPARE(entries(working), (QStringList{".hidden", "Claimed", "late.bin"}));
        // The link went, not what it pointed to.
        QCOMPARE(entries(target), (QStringList{"a.mkv", "b.mkv"}));
    }

    void nothingToTidy() {
        OwnDaemon daemon;
        QString error;
        if (!daemon.start(&error))
            GF_SKIP_IF_MISSING_ELSE_FAIL(daemon.missing(), error);
        writeFile(daemon.working() + QStringLiteral("/Claimed"), 50);
        writeFile(daemon.working() + QStringLiteral("/.hidden"), 10);
        QVERIFY(daemon.addTorrent(QStringLiteral("Claimed"), true));
        auto store = daemon.makeStore();
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        PanelSeen seen;
        QSignalSpy finished(&view, &SettingsView::tidyFlowFinished);
        answerPanel(&seen, true);
        // Starts the tidy directly, without the button, so the view doesn't have to be shown. With
        // nothing to remove the user still gets a panel, and it has no confirm button.
        view.startWorkingTidy();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(seen.title, QStringLiteral("Nothing to tidy"));
        QCOMPARE(seen.message, QStringLiteral("Everything in the Working folder belongs to a download in progress or "
                                              "a file being shared."));
        QVERIFY(!seen.hasConfirm);
        QCOMPARE(seen.defaultText, QStringLiteral("OK"));
        QCOMPARE(entries(daemon.working()), (QStringList{".hidden", "Claimed"}));
    }

    void noEngineNoPlan() {
        OwnDaemon daemon; // never started
        writeFile(daemon.working() + QStringLiteral("/left.bin"), 10);
        auto options = daemon.options();
        // A short limit, so the request to the engine that isn't running gives up quickly and
        // doesn't use up the test's own waiting time.
        options.rpc.timeout = 300ms;
        auto store = daemon.makeStore(options);
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        PanelSeen seen;
        QSignalSpy finished(&view, &SettingsView::tidyFlowFinished);
        answerPanel(&seen, true);
        QTest::mouseClick(view.tidyButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        // No answer must not be read as "no torrents": every file in the folder would then look
        // like a leftover. The panel offers no confirmation and the file stays.
        QCOMPARE(seen.title, QStringLiteral("Couldn’t check the Working folder"));
        QCOMPARE(seen.message,
                 QStringLiteral("The download engine isn’t responding, so nothing was changed. Try again "
                                "in a moment."));
        QVERIFY(!seen.hasConfirm);
        QCOMPARE(seen.defaultText, QStringLiteral("OK"));
        QVERIFY(QFile::exists(daemon.working() + QStringLiteral("/left.bin")));
    }

    void viewClosedWhilePlanning() {
        OwnDaemon daemon; // never started: a listener of this process that never answers holds
                          // its port, so the plan waits for the RPC time-out
        auto options = daemon.options();
        options.rpc.timeout = 300ms;
        options.rpc.daemonProcess = fakeDaemonInThisProcess();
        auto store = daemon.makeStore(options);
        QTcpServer silent;
        // Listens on the port the store's engine will call, so the store has to be made first. The
        // connection succeeds but gets no reply, which keeps the plan pending until the time-out.
        QVERIFY(silent.listen(QHostAddress::LocalHost, store->engine()->rpcPort()));
        SettingsUpdates updates;
        auto view = std::make_unique<SettingsView>(store.get(), &updates, quietHooks());
        view->startWorkingTidy();
        // Confirms that the plan is still under way, since the test means something only if the
        // view goes away in the middle of it.
        QCOMPARE(view->tidyPlansPending(), 1);
        view.reset();
        // 800 ms is well past the 300 ms time-out, so the plan ends while the view is already
        // gone. It must neither use the deleted view nor open a panel.
        QTest::qWait(800);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void sizeRowMeasuresAtEveryShowing() {
        QuietStore store;
        // Sizes are shown rounded: 1200 bytes read "1 KB", and together with the 1000 added below,
        // 2200 bytes read "2 KB".
        writeFile(store.engine->downloadDir() + QStringLiteral("/x.bin"), 1200);
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        QCOMPARE(view.sizeLabel()->text(), QStringLiteral("Calculating…"));
        view.show();
        QTRY_COMPARE(view.sizeLabel()->text(), QStringLiteral("1 KB"));
        view.hide();
        // Written while the view is hidden, so the new total can appear only if the row measures
        // again at the next showing.
        writeFile(store.engine->downloadDir() + QStringLiteral("/y.bin"), 1000);
        view.show();
        QTRY_COMPARE(view.sizeLabel()->text(), QStringLiteral("2 KB"));
    }

    // Return stands in the rows that clear nothing: Cancel is the panel's default button, so
    // pressing Return without reading keeps the history.
    void clearHistoryAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("Return") << "return" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("Clear History") << "clear" << true;
    }
    void clearHistoryAsksFirst() {
        QFETCH(QString, answer);
        QFETCH(bool, cleared);
        QuietStore store;
        DownloadRecord record;
        record.id = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        record.showID = QUuid::createUuid();
        record.showName = QStringLiteral("Severance");
        record.episode = QStringLiteral("S01E01");
        record.state = DownloadRecord::State::sorted;
        store->setHistory({record});
        SettingsUpdates updates;
        SettingsView view(store.get(), &updates, quietHooks());
        // Filled in by the lambda below, which captures by reference. The click on the clear
        // button doesn't return until the panel has been answered, so both variables are set when
        // they are compared and still exist while the lambda runs.
        QString text;
        QStringList buttons;
        // The program's own panel, not a stock message box.
        whenModalShows<TidyPanelView>([&](TidyPanelView* alert) {
            text = alert->titleLabel()->text();
            for (PanelButton* button : alert->findChildren<PanelButton*>())
                buttons.append(button->text());
            QCOMPARE(alert->defaultButton()->text(), QStringLiteral("Cancel"));
            if (answer == u"return")
                QTest::keyClick(alert, Qt::Key_Return);
            else if (answer == u"escape")
                QTest::keyClick(alert, Qt::Key_Escape);
            else if (answer == u"cancel")
                QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
            else
                QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("clearHistoryButton")), Qt::LeftButton);
        });
        QTest::mouseClick(view.clearHistoryButton(), Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("Clear Download History?"));
        QCOMPARE(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Clear History")}));
        QCOMPARE(store->history().isEmpty(), cleared);
        if (cleared) {
            QCOMPARE(store->activity().first().message, QStringLiteral("Cleared download history"));
            // The store is changed at once but the history file later, so the file is opened and
            // read anew at each poll until its array is empty.
            QTRY_COMPARE(QJsonDocument::fromJson([&] {
                             QFile f(store->historyURL());
                             return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                         }())
                             .array()
                             .size(),
                         0);
        }
    }
};

// Each test class in this namespace has its own line here. FileUrlCatcher is a QObject as well but
// only a helper, so it has none.
GF_TEST(SettingsViewControlsTest)
GF_TEST(SettingsViewSeedingTest)
GF_TEST(SettingsViewFolderTest)
GF_TEST(SettingsViewStartupTest)
GF_TEST(SettingsViewUpdatesTest)
GF_TEST(SettingsViewWorkingFilesTest)

} // namespace tst_settings_view

#include "tst_settings_view.moc"
