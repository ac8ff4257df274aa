/*
 * Drives a series row through its switch, pills, context menu, popovers and drawer, and compares
 * painted capsules pixel by pixel. Most row tests go through RowFixture: a click or menu action
 * changes the store, the store is checked at once, and the row is read again after settleList,
 * when it has caught up with the store. What must outlast the session is checked in the flushed
 * shows file as well as in memory. Painting tests need no store: they build a capsule and a
 * reference with the same inputs and compare the images.
 */
#include "views/series/episode_drawer.h"
#include "views/series/series_widgets.h"
#include "views/series/show_row.h"
#include "views/series/shows_view.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/elided_label.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/ui_font.h"

#include "menu_test_helpers.h"
#include "paint_test_helpers.h"
#include "series_test_helpers.h"
#include "support/fake_index_helpers.h"
#include "support/test_registry.h"

#include <QCoroTask>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTextDocument>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace tst_series_row_controls {

namespace {

using Entry = ShowRow::MenuEntry;
using Action = ShowRow::MenuAction;

// The stored series, as shows.json holds it after the coalesced write.
QJsonObject storedShow(SeriesStore& store, const QUuid& id) {
    // The write is coalesced, so a change made just before may still be waiting in memory; without
    // the flush the file read below could be an older one.
    store->flushStateFiles();
    QFile file(store->showsURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Entries are matched by the parsed id, but the raw JSON object is returned, so callers check
    // the keys and values as written and not as Show reads them back. Entries that do not parse
    // are passed over.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const auto show = Show::fromJson(value);
        if (show && show->id == id)
            return value.toObject();
    }
    // An empty object stands both for a series that is not in the file and for a file that could
    // not be opened; storedContains reads either as absent.
    return {};
}

bool storedContains(SeriesStore& store, const QUuid& id) {
    return !storedShow(store, id).isEmpty();
}

// The newest activity entry is at the front, so first() is the line logged by the latest step. An
// empty log gives an empty string, which fails a comparison instead of reading out of range.
QString lastLog(SeriesStore& store) {
    return store->activity().isEmpty() ? QString() : store->activity().first().message;
}

// Builds a release whose title, id and hash all depend on i, so several in one pick stay distinct.
// The id is a plain label such as "hash2"; the hash in the magnet link is derived from the title.
SearchResult alternate(int i, qint64 seeders, qint64 size) {
    SearchResult result;
    result.id = QStringLiteral("hash%1").arg(i);
    result.title = QStringLiteral("Lost.S01E02.720p.Release%1").arg(i);
    result.quality = QStringLiteral("720p");
    result.episodeCode = QStringLiteral("S01E02");
    result.seeders = seeders;
    result.sizeBytes = size;
    result.source = QStringLiteral("Knaben");
    result.magnetURL = QUrl(QStringLiteral("magnet:?xt=urn:btih:%1").arg(hashOf(result.title)));
    return result;
}

// An entry without an action is a separator and becomes a dash, the same mark contextMenus uses
// for the separators of the real menu, so both lists compare with one expected list.
QStringList texts(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& entry : entries)
        out.append(entry.action ? entry.text : QStringLiteral("—"));
    return out;
}

// The row of one series in a shown list.
struct RowFixture {
    // The series is in the store before the view is built, so row() finds it from the start. The
    // members are destroyed in reverse order, so the view goes before the store it refers to.
    explicit RowFixture(Show show, std::optional<TorrentIndexList> sources = std::nullopt)
        : store(SeriesStore::Files{}, std::move(sources)), series(std::move(show)) {
        store->setShows({series});
        view = std::make_unique<ShowsView>(*store, store.posters());
        view->resize(600, 470);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
    }
    // Looks the row up anew on each call, so a test that removes or republishes series does not
    // hold on to a row that has gone. It needs a live view, so it must not be called after
    // view.reset().
    ShowRow* row() const { return view->row(series.id); }
    // Publishes a pick with the given number of releases for S01E02 and waits for the row to show
    // it. It replaces the whole map of pending picks, not just the one for this series.
    void setPick(int alternates) {
        QList<SearchResult> list;
        // Seeders fall by one per release, 100, 99, 98 and so on, so a log line tells which one
        // was chosen. The first has size 0 and the others 1500000000 bytes, which covers labels
        // without a size ("100 seeders") and with one ("99 seeders · 1.5 GB").
        for (int i = 0; i < alternates; ++i)
            list.append(alternate(i, 100 - i, i == 0 ? 0 : 1500000000));
        QMap<QUuid, EpisodePick> picks;
        picks.insert(series.id, EpisodePick{QStringLiteral("S01E02"), list});
        store->setPendingQualityPicks(picks);
        settleList();
    }
    SeriesStore store;
    Show series;
    std::unique_ptr<ShowsView> view;
};

// The capsule as painted with no layer kept: the fill, then the text.
class DirectCapsule : public QWidget {
public:
    DirectCapsule(const QString& text, QMargins padding, const QColor& ink, const QColor& fill, QWidget* parent)
        : QWidget(parent), m_text(text), m_padding(padding), m_ink(ink), m_fill(fill) {}

protected:
    // This is the reference for the pixel comparisons, so its steps must match what CapsuleLabel
    // draws: antialiased ends with a radius of half the height, no outline, and one line of text
    // centred inside the padding. A change to the capsule's look has to be made here too.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.setPen(m_ink);
        painter.setFont(font());
        painter.drawText(rect().marginsRemoved(m_padding), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
    QMargins m_padding;
    QColor m_ink;
    QColor m_fill;
};

// What a capsule paints from; each test changes one of them after a first paint.
struct CapsuleInputs {
    QString text = QStringLiteral("Subscribed");
    QFont font = uiFont(8, QFont::DemiBold);
    QColor ink = Palette::toggleOnText();
    QColor fill = Palette::withOpacity(Palette::brandPurple(), 0.15);
    // Left invalid by default, which tells applyCapsule to use the size hint.
    QSize size;
    bool pressed = false;
    bool enabled = true;
    qreal ratio = 1;
};

// Works on its own copy and alters one input, so a difference in the painted result can only come
// from that input. An unknown name returns the inputs unchanged, and capsuleRepaintsAsNew then
// fails because the images before and after are equal.
CapsuleInputs capsuleChange(CapsuleInputs in, const QString& change) {
    if (change == QLatin1String("text"))
        in.text = QStringLiteral("Not subscribed");
    else if (change == QLatin1String("font"))
        in.font = uiFont(9, QFont::Bold);
    else if (change == QLatin1String("text colour"))
        in.ink = Palette::quietInk();
    else if (change == QLatin1String("translucent fill"))
        in.fill = Palette::withOpacity(Palette::ink(), 0.07);
    else if (change == QLatin1String("opaque fill"))
        in.fill = Palette::pickFill();
    else if (change == QLatin1String("taller"))
        in.size = QSize(64, 24);
    else if (change == QLatin1String("ratio up"))
        in.ratio = 2;
    else if (change == QLatin1String("pressed"))
        in.pressed = true;
    else if (change == QLatin1String("disabled"))
        in.enabled = false;
    return in;
}

void applyCapsule(CapsuleLabel& capsule, const CapsuleInputs& in) {
    capsule.setText(in.text);
    capsule.setFont(in.font);
    capsule.setColors(in.ink, in.fill);
    // Text and font are set before this point because the size hint depends on them. An explicit
    // size, as in the "taller" change, takes precedence over the hint.
    capsule.resize(in.size.isValid() ? in.size : capsule.sizeHint());
    capsule.setEnabled(in.enabled);
    // The press is sent last, once size and enabled state are settled, so it lands in the centre
    // of the final shape. No release follows, so the capsule is painted while the button is held
    // down.
    if (in.pressed) {
        const QPointF centre = QRectF(capsule.rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, capsule.mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&capsule, &press);
    }
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a matching _data function runs once per
// row of that table, and QFETCH reads the row's columns by name.
class SeriesRowControlsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contextMenus_data() {
        QTest::addColumn<Show>("show");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<QStringList>("expected");
        // Covers a series with startWithLatest off. Its status is idle and it has no pick, so the
        // entries for clearing a status and for choosing a release are left out.
        Show idleOff = series(QStringLiteral("Lost"));
        idleOff.startWithLatest = false;
        QTest::newRow("unsubscribed idle") << idleOff << false
                                           << QStringList{"Subscribe", "—", "Remove from Watchlist"};
        QTest::newRow("subscribed sorted with a pick")
            << series(QStringLiteral("Lost"), ShowStatus::State::sorted) << true
            << QStringList{"Unsubscribe", "Choose a release…", "Dismiss resolution prompt", "Search now",
                           "Clear status", "—", "Remove from Watchlist"};
        // isEnabled is off while startWithLatest keeps its value, so the first entry must read
        // "Subscribe": being disabled outweighs starting with the latest. The error status adds
        // "Clear status".
        Show disabled = series(QStringLiteral("Lost"), ShowStatus::State::error);
        disabled.isEnabled = false;
        QTest::newRow("disabled but starting with the latest")
            << disabled << false << QStringList{"Subscribe", "Clear status", "—", "Remove from Watchlist"};
    }
    void contextMenus() {
        QFETCH(Show, show);
        QFETCH(bool, pick);
        QFETCH(QStringList, expected);
        // The static list is checked first, without a row or a store, so a failure here points at
        // the choice of entries and one further down at the building of the menu.
        QCOMPARE(texts(ShowRow::contextMenuEntries(show, pick)), expected);
        // The menu the row opens is built from the same entries.
        SeriesStore store;
        store->setShows({show});
        // The presence of a pick is enough to bring in its two entries; the list of releases may
        // be empty.
        if (pick)
            store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E01"), {}}}});
        ShowRow row(show, *store, false, false, {}, store.posters());
        // The menu is only built, not run, so nothing blocks. The caller owns the returned menu,
        // hence the unique_ptr; it is declared after the row and so is destroyed before it.
        std::unique_ptr<QMenu> menu(row.buildContextMenu());
        QStringList shown;
        for (QAction* action : menu->actions())
            shown.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        QCOMPARE(shown, expected);
    }

    // The removal stands out in red, as it does in the films' menu; nothing else does.
    void removalIsRed() {
        const Show show = series(QStringLiteral("Severance"));
        SeriesStore store;
        store->setShows({show});
        ShowRow row(show, *store, false, false, {}, store.posters());
        std::unique_ptr<QMenu> menu(row.buildContextMenu());
        QCOMPARE(redMenuItems(menu.get()), QStringList{QStringLiteral("Remove from Watchlist")});
    }

    void aDisabledSeriesIsSubscribedBySwitchAndMenu() {
        Show show = series(QStringLiteral("Law & Order"));
        show.isEnabled = false; // startWithLatest stays true
        RowFixture f(show);
        QVERIFY(!f.row()->subscriptionSwitch()->isOn());
        // The tooltip is compared in its converted form because Qt may read tooltips as rich text:
        // the ampersand in "Law & Order" has to be escaped to appear as typed.
        QCOMPARE(f.row()->subscriptionSwitch()->toolTip(),
                 Qt::convertFromPlainText(QStringLiteral("Subscribe — grab new episodes of Law & Order as they air")));
        QTest::mouseClick(f.row()->subscriptionSwitch(), Qt::LeftButton);
        // The store and its log change within the click, so they are checked without waiting. The
        // switch is read only after settleList, since the row follows the store.
        QVERIFY(f.store->shows().first().isEnabled);
        QCOMPARE(lastLog(f.store), QStringLiteral("Subscribed to \"Law & Order\" — new episodes will be grabbed as they air"));
        QCOMPARE(storedShow(f.store, show.id).value(QStringLiteral("isEnabled")).toBool(), true);
        settleList();
        QVERIFY(f.row()->subscriptionSwitch()->isOn());
        // Now subscribed: the menu offers to unsubscribe, and does.
        f.row()->runMenuAction(Action::toggleSubscription);
        QVERIFY(!f.store->shows().first().isEnabled);
        QVERIFY(lastLog(f.store).startsWith(QStringLiteral("Unsubscribed from \"Law & Order\"")));
        QCOMPARE(storedShow(f.store, show.id).value(QStringLiteral("isEnabled")).toBool(), false);
    }

    void clearStatusAndRemoveActAtOnce() {
        RowFixture f(series(QStringLiteral("Lost"), ShowStatus::State::sorted));
        // shows() is copied, edited and handed back through setShows, so that the change is
        // published to the row like any other.
        QList<Show> shows = f.store->shows();
        shows[0].status.state = ShowStatus::State::error;
        f.store->setShows(shows);
        settleList();
        f.row()->runMenuAction(Action::clearStatus);
        // Clearing puts the whole status back to its default value, not just the state, so a
        // leftover detail, episode or date would fail here. The file must then hold "idle".
        QCOMPARE(f.store->shows().first().status, ShowStatus());
        QCOMPARE(storedShow(f.store, f.series.id).value(QStringLiteral("status")).toObject().value(QStringLiteral("state")).toString(),
                 QStringLiteral("idle"));

        // A QPointer turns null when the row is deleted, which lets the test below tell a deleted
        // row from one that is merely hidden.
        QPointer<ShowRow> row = f.row();
        QTest::mouseClick(row->removeButton(), Qt::LeftButton);
        // No dialog: gone from the store and the file as the click returns.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(f.store->shows().isEmpty());
        QVERIFY(!storedContains(f.store, f.series.id));
        // The row is checked only after the list has settled, because the click is still being
        // handled inside it when the series leaves the store. With the last series gone the list
        // widget goes too, so showsList() is null.
        settleList();
        QVERIFY(!row);
        QVERIFY(!f.view->showsList());
    }

    void searchNowSearchesTheSeriesAndOutlivesTheRow() {
        // The index finds nothing, so the search ends in the "No release found yet" line. The test
        // keeps its own handle to the index to read which queries reached it.
        auto index = fakeIndex(QStringLiteral("Fake"), {}, 200);
        RowFixture f(series(QStringLiteral("Lost")), TorrentIndexList{index});
        f.row()->runMenuAction(Action::searchNow);
        // The search runs on while the series' row goes away.
        f.view->setParent(nullptr);
        // Destroys the view and its row while the store lives on. The search has to depend on the
        // store alone: one that still used the row would touch a deleted object when its answer
        // arrives.
        f.view.reset();
        // The search is asynchronous, so both checks run the event loop until they hold or time
        // out: first the query goes out, then the outcome is logged.
        QTRY_VERIFY(!index->queries().isEmpty());
        QTRY_COMPARE(lastLog(f.store), QStringLiteral("No release found yet for Lost"));
    }

    // A fresh failure reads in the error colour, as the stall note under it does; older news,
    // other states and a pending pick read in the quiet ink.
    void statusLineColour_data() {
        QTest::addColumn<ShowStatus::State>("state");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<bool>("red");
        QTest::newRow("error two minutes ago") << ShowStatus::State::error << qint64(120) << false << true;
        // 3601 seconds is one second over an hour, just enough to count as older news; the 120
        // seconds in the other rows are well within the hour.
        QTest::newRow("error over an hour ago") << ShowStatus::State::error << qint64(3601) << false << false;
        QTest::newRow("error with a pick pending") << ShowStatus::State::error << qint64(120) << true << false;
        QTest::newRow("sorted") << ShowStatus::State::sorted << qint64(120) << false << false;
        QTest::newRow("found") << ShowStatus::State::found << qint64(120) << false << false;
    }
    void statusLineColour() {
        QFETCH(ShowStatus::State, state);
        QFETCH(qint64, age);
        QFETCH(bool, pick);
        QFETCH(bool, red);
        Show show = series(QStringLiteral("Lost"), state);
        show.status.detail = QStringLiteral("Could not file the episode \u2014 disk full");
        show.status.episode = QStringLiteral("S01E02");
        show.status.lastEventDate = TestClock().now().addSecs(-age);
        RowFixture f(show);
        // The event's age was worked out from a separate TestClock. The row measures it against
        // the store's clock, so the two must agree, or "two minutes ago" would mean another age to
        // the row.
        QCOMPARE(f.store.clock.now(), TestClock().now());
        // The pick is added after the row exists, so this also covers an error line that is
        // already shown and has to turn quiet.
        if (pick)
            f.setPick(1);
        ElidedLabel* status = f.row()->statusLabel();
        QVERIFY(!status->isHidden());
        QCOMPARE(status->color(), red ? Palette::errorText() : Palette::secondaryInk());
    }

    void pickPopover() {
        RowFixture f(series(QStringLiteral("Lost"), ShowStatus::State::sorted));
        QVERIFY(f.row()->pickPill()->isHidden());
        f.setPick(12);
        ShowRow* row = f.row();
        QVERIFY(!row->pickPill()->isHidden());
        QCOMPARE(row->pickPill()->text(), QStringLiteral("Choose"));
        QTest::mouseClick(row->pickPill(), Qt::LeftButton);
        // The flag, the popover's visibility and the pending pick are separate things: hiding the
        // popover clears the flag but leaves the pick in the store, which is why it can be opened
        // again below.
        QVERIFY(row->showingPicker());
        ArrowPopover* popover = row->pickPopover();
        QVERIFY(popover->isVisible());
        // It opens under the row's "— choose a copy" line, not across it.
        QWidget* status = row->statusLabel();
        // The label's rectangle is moved to screen coordinates so it can be compared with the
        // geometry of the popover, which is a window of its own.
        const QRect text(status->mapToGlobal(QPoint(0, 0)), status->size());
        QVERIFY(popover->geometry().left() < text.right());
        QVERIFY2(popover->geometry().top() > text.bottom(),
                 qPrintable(QStringLiteral("popover top %1, text bottom %2").arg(popover->geometry().top()).arg(text.bottom())));
        const QList<SeriesElidedLabel*> titles = popover->content()->findChildren<SeriesElidedLabel*>();
        // Twelve releases are pending but the popover lists only the first eight, in the order in
        // which the store holds them: Release0 to Release7.
        QCOMPARE(titles.size(), 8);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(titles[i]->text(), QStringLiteral("Lost.S01E02.720p.Release%1").arg(i));
        QStringList labels;
        for (QLabel* label : popover->content()->findChildren<QLabel*>())
            labels.append(label->text());
        QVERIFY(labels.contains(QStringLiteral("S01E02 — no 1080p release")));
        // Seeders spelt out, as everywhere else a release is described.
        QVERIFY(labels.contains(QStringLiteral("100 seeders")));
        QVERIFY(labels.contains(QStringLiteral("99 seeders · 1.5 GB")));

        // Closing it by a click elsewhere clears the flag.
        popover->hide();
        QVERIFY(!row->showingPicker());

        // "Choose a release…" opens it again; an alternate is grabbed and the popover closes.
        row->runMenuAction(Action::chooseRelease);
        QVERIFY(row->showingPicker());
        // The content is searched again after reopening, since labels found in the first opening
        // may no longer be current. Index 2 is the third release, with 100 - 2 = 98 seeders, the
        // number expected in the log line. The click goes to the parent because that widget is the
        // clickable entry; the label only shows the title.
        QWidget* third = titles.isEmpty() ? nullptr : row->pickPopover()->content()->findChildren<SeriesElidedLabel*>().at(2)->parentWidget();
        QVERIFY(third);
        QTest::mouseClick(third, Qt::LeftButton);
        QVERIFY(!row->showingPicker());
        // Choosing a release uses up the pick in the same step that logs it and sets the status to
        // found. The pill follows after settleList.
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        QCOMPARE(lastLog(f.store), QStringLiteral("Found: Lost S01E02 via Knaben (98 seeders)"));
        QVERIFY(f.store->shows().first().status.state == ShowStatus::State::found);
        settleList();
        QVERIFY(row->pickPill()->isHidden());
    }

    void acceptingAPickHandsTheReleaseToTheDaemon() {
        // This test runs against a real daemon, so it is skipped and not failed on a machine that
        // has none.
        if (QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty())
            QSKIP("transmission-daemon is not installed");
        const Show show = series(QStringLiteral("Lost"), ShowStatus::State::sorted);
        SeriesStore store(SeriesStore::Files{}, std::nullopt, true);
        QVERIFY2(store.daemonError.isEmpty(), qPrintable(store.daemonError));
        store->setShows({show});
        SearchResult release = alternate(0, 12, 700000000);
        // The hash is computed apart from the release so that the same value can be put in the
        // link and later looked for in the store and in the daemon.
        const QString hash = hashOf(QStringLiteral("pick"));
        // Its only tracker is on this machine: the daemon never reaches out.
        release.magnetURL = QUrl(QStringLiteral("magnet:?xt=urn:btih:") + hash +
                                 QStringLiteral("&dn=Lost&tr=http%3A%2F%2F127.0.0.1%3A9%2Fannounce"));
        store->setPendingQualityPicks({{show.id, EpisodePick{QStringLiteral("S01E02"), {release}}}});
        ShowsView view(*store, store.posters());
        view.resize(600, 470);
        view.show();
        ShowRow* row = view.row(show.id);
        row->openPicker();
        QWidget* entry = row->pickPopover()->content()->findChildren<SeriesElidedLabel*>().first()->parentWidget();
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(!row->showingPicker());
        // Handing over a release takes a round trip to the daemon, so the test waits up to ten
        // seconds. Comparing the whole key list also shows that one click starts one download.
        QTRY_COMPARE_WITH_TIMEOUT(store->activeDownloads().keys(), QStringList{hash}, 10000);
        // Asks the daemon itself, so the test does not rest on the store's own record of active
        // downloads. waitFor runs the event loop until the coroutine ends; the result is checked
        // before it is dereferenced, as a failed call yields none.
        const auto hashes = QCoro::waitFor(store->transmission().allHashes());
        QVERIFY(hashes);
        QCOMPARE(*hashes, QStringList{hash});
        QCOMPARE(store->historyRecords(show.id).size(), 1);
        QCOMPARE(store->historyRecords(show.id).first().episode, QStringLiteral("S01E02"));
    }

    void theRowMayGoWhileItsMenuIsOpen() {
        RowFixture f(series(QStringLiteral("Lost"), ShowStatus::State::error));
        // A second series keeps the list in place after the first is removed, and shows at the end
        // that the late menu choice did not touch another series.
        const Show other = series(QStringLiteral("Other"));
        QList<Show> shows = f.store->shows();
        shows.append(other);
        f.store->setShows(shows);
        settleList();
        QPointer<ShowRow> row = f.row();
        bool chose = false;
        // While the menu runs its loop, the series is removed elsewhere and its row goes; then the
        // user picks "Clear status".
        QTimer::singleShot(50, [&] { f.store->removeShow(f.series.id); });
        // The timers start before the menu opens because sending the event below does not return
        // until the menu closes. The removal comes at 50 ms and the choice at 300 ms, which leaves
        // the row time to be deleted in between.
        QTimer::singleShot(300, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Clear status"))
                    menu->setActiveAction(action);
            // Recorded before the key press, so it proves that the row was already gone when the
            // entry was chosen. It stays false if no menu was open, and the check after the event
            // then fails.
            chose = row.isNull();
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), row->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(row, &event);
        QVERIFY(chose);
        QVERIFY(!row);
        QCOMPARE(f.store->shows().size(), 1);
        QCOMPARE(f.store->shows().first().id, other.id);
    }

    void pickPopoverTitlesAndDismiss() {
        RowFixture f(series(QStringLiteral("Lost")));
        QList<SearchResult> list{alternate(0, 12, 0)};
        // The title carries an ampersand and tags on purpose: it has to reach the label as plain
        // text, character for character.
        list[0].title = QStringLiteral("Law & Order <i>SVU</i> S01E02 720p");
        f.store->setPendingQualityPicks({{f.series.id, EpisodePick{QStringLiteral("S01E02"), list}}});
        settleList();
        ShowRow* row = f.row();
        row->openPicker();
        const auto titles = row->pickPopover()->content()->findChildren<SeriesElidedLabel*>();
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles[0]->text(), list[0].title);
        bool dismissed = false;
        for (QLabel* label : row->pickPopover()->content()->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Dismiss")) {
                // The label's parent is the clickable widget, as with the release entries.
                QTest::mouseClick(label->parentWidget(), Qt::LeftButton);
                dismissed = true;
            }
        QVERIFY(dismissed);
        QVERIFY(!row->showingPicker());
        QVERIFY(f.store->pendingQualityPicks().isEmpty());
        // Dismissing does more than drop the pick: it records the episode code on the series, here
        // S01E02, so the refusal belongs to that episode and is kept in the file.
        QCOMPARE(f.store->shows().first().qualityGraceDismissedEpisode, std::optional<QString>(QStringLiteral("S01E02")));
        QCOMPARE(storedShow(f.store, f.series.id).value(QStringLiteral("qualityGraceDismissedEpisode")).toString(),
                 QStringLiteral("S01E02"));
    }

    void aPickThatLeavesTheStoreEmptiesTheOpenPopover() {
        RowFixture f(series(QStringLiteral("Lost")));
        f.setPick(3);
        ShowRow* row = f.row();
        row->openPicker();
        QPointer<ArrowPopover> popover = row->pickPopover();
        f.store->setPendingQualityPicks({});
        settleList();
        // The row is updated in place and keeps its popover object; only the entries go. A new row
        // or a new popover would close what the user has open, and both comparisons rule that out.
        QCOMPARE(f.row(), row);
        QVERIFY(row->pickPill()->isHidden());
        QCOMPARE(popover.data(), row->pickPopover());
        QVERIFY(popover->content()->findChildren<SeriesElidedLabel*>().isEmpty());
    }

    void resolutionPopover() {
        Show show = series(QStringLiteral("Lost"));
        show.quality = Quality::p720;
        RowFixture f(show);
        ShowRow* row = f.row();
        QCOMPARE(row->qualityPill()->text(), QStringLiteral("720p"));
        // Until the popover has been opened the pill row is unmeasured, its width is 0 and the
        // popover falls back to 264. Once measured, the width is the pill row plus 10, in the
        // popover and in its content alike.
        QCOMPARE(row->pillRowWidth(), 0);
        QCOMPARE(row->qualityPopoverWidth(), 264);
        QTest::mouseClick(row->qualityPill(), Qt::LeftButton);
        QVERIFY(row->showingQualityMenu());
        // The measurement may come a little after the popover opens, so the test waits for a width
        // above 0 before comparing.
        QTRY_VERIFY(row->pillRowWidth() > 0);
        QCOMPARE(row->qualityPopoverWidth(), row->pillRowWidth() + 10);
        QCOMPARE(row->qualityPopover()->content()->width(), row->pillRowWidth() + 10);
        QStringList selected;
        QStringList labels;
        for (PillButton* pill : row->qualityPills()) {
            labels.append(pill->text());
            if (pill->isSelected())
                selected.append(pill->text());
            QCOMPARE(pill->accent(), ShowRow::accent());
        }
        QCOMPARE(labels, (QStringList{"Any", "480p", "720p", "1080p", "4K"}));
        QCOMPARE(selected, QStringList{"720p"});

        // Choosing the current resolution still goes to the store, and closes.
        const int lines = int(f.store->activity().size());
        QTest::mouseClick(row->qualityPills().at(2), Qt::LeftButton);
        QVERIFY(!row->showingQualityMenu());
        QCOMPARE(int(f.store->activity().size()), lines + 1);
        QCOMPARE(lastLog(f.store), QStringLiteral("Lost — resolution set to 720p"));

        // "Any": only that pill is selected, and the pill reads "Any".
        row->openQualityMenu();
        // Position 0 is "Any" and position 2 above was "720p", following the label order checked
        // earlier. Choosing "Any" sets anyQuality, and that flag alone decides which pill is
        // selected.
        QTest::mouseClick(row->qualityPills().at(0), Qt::LeftButton);
        QVERIFY(f.store->shows().first().anyQuality);
        QVERIFY(storedShow(f.store, show.id).value(QStringLiteral("anyQuality")).toBool());
        settleList();
        QCOMPARE(row->qualityPill()->text(), QStringLiteral("Any"));
        selected.clear();
        for (PillButton* pill : row->qualityPills())
            if (pill->isSelected())
                selected.append(pill->text());
        QCOMPARE(selected, QStringList{"Any"});
        // The measured width stays for the row's life.
        row->openQualityMenu();
        QCOMPARE(row->qualityPopover()->content()->width(), row->pillRowWidth() + 10);
    }

    void openPopoversAndDrawerSurviveAHistoryPublish() {
        RowFixture f(series(QStringLiteral("Lost"), ShowStatus::State::sorted));
        f.setPick(4);
        f.view->toggleExpand(f.series.id);
        ShowRow* row = f.row();
        // QPointers make a rebuild visible: if a publish replaced the drawer or a popover's
        // content, the old pointer would be null and could not equal the new object.
        QPointer<EpisodeDrawer> drawer = row->drawer();
        QVERIFY(drawer);
        drawer->setTab(EpisodeDrawer::DrawerTab::recent);
        row->openQualityMenu();
        QPointer<QWidget> qualityContent = row->qualityPopover()->content();
        row->openPicker();
        QPointer<QWidget> pickContent = row->pickPopover()->content();
        QVERIFY(row->showingPicker());

        // A history publish concerns this very series, so the row has to refresh. The drawer's
        // count goes up to 1 while the chosen tab, both popover contents and the open picker stay
        // as they were.
        f.store->setHistory({record(f.series, QStringLiteral("S01E01"), DownloadRecord::State::downloading,
                                    f.store.clock.now())});
        settleList();
        QCOMPARE(f.row(), row);
        QCOMPARE(row->drawer(), drawer.data());
        QCOMPARE(drawer->tab(), EpisodeDrawer::DrawerTab::recent);
        QCOMPARE(drawer->recentPill()->count(), 1);
        QCOMPARE(row->pickPopover()->content(), pickContent.data());
        QVERIFY(row->showingPicker());
        QCOMPARE(row->qualityPopover()->content(), qualityContent.data());

        // The chevron folds it away.
        row->pickPopover()->hide();
        row->qualityPopover()->hide();
        QVERIFY(!row->showingQualityMenu());
        QTest::mouseClick(row->chevron(), Qt::LeftButton);
        QVERIFY(!f.view->expandedShowID());
        QVERIFY(!drawer);
        QCOMPARE(row->chevron()->rotation(), 0.0);
    }

    void aClickThroughTheOpenMenuDoesNotReachTheChevron() {
        RowFixture f(series(QStringLiteral("Lost")));
        QTest::mouseClick(f.view->sortPill(), Qt::LeftButton);
        // The position is taken in the view's coordinates, so childAt can tell which widget would
        // really get a click there. With the sort menu open that is the shield over the list and
        // not the chevron.
        const QPoint centre = f.row()->chevron()->mapTo(f.view.get(), f.row()->chevron()->rect().center());
        QWidget* hit = f.view->childAt(centre);
        QCOMPARE(hit, f.view->menuShield());
        // The first click only closes the sort menu. The widget under the same point is then
        // looked up again, since the shield no longer covers it, and the second click reaches the
        // chevron.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(f.view.get(), centre));
        QVERIFY(!f.view->isSortMenuOpen());
        QVERIFY(!f.view->expandedShowID());
        QWidget* now = f.view->childAt(centre);
        QTest::mouseClick(now, Qt::LeftButton, {}, now->mapFrom(f.view.get(), centre));
        QCOMPARE(f.view->expandedShowID(), f.series.id);
        QCOMPARE(f.row()->chevron()->rotation(), 90.0);
        // A click unfolds the drawer over a moment.
        QVERIFY(f.row()->drawer()->maximumHeight() < QWIDGETSIZE_MAX);
        QTRY_COMPARE(f.row()->drawer()->maximumHeight(), QWIDGETSIZE_MAX);
    }
    // The kept capsule lands on the same pixels as the capsule painted directly, over the paper,
    // at whole and fractional ratios and at odd places in its parent.
    void capsulePaintsAsDrawnDirectly_data() {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("place");
        const QList<std::pair<const char*, QColor>> fills{
            {"faint purple", Palette::withOpacity(Palette::brandPurple(), 0.15)},
            {"faint ink", Palette::withOpacity(Palette::ink(), 0.07)},
            {"opaque", Palette::pickFill()}};
        for (const auto& [name, fill] : fills)
            for (qreal ratio : {1.0, 1.5, 2.0})
                for (QPoint place : {QPoint(0, 0), QPoint(7, 3)})
                    QTest::addRow("%s at %g, %d %d", name, ratio, place.x(), place.y()) << fill << ratio << place;
    }
    void capsulePaintsAsDrawnDirectly() {
        QFETCH(QColor, fill);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, place);
        // The theme is shared by the whole process, and a failing QCOMPARE returns from the
        // function at once; the guard puts the light theme back on that path too, so later tests
        // are not run in the dark one.
        const auto light = qScopeGuard([] { Palette::applyTheme(AppTheme::light); });
        for (bool dark : {false, true}) {
            Palette::applyTheme(dark ? AppTheme::dark : AppTheme::light);
            const QMargins padding(6, 2, 6, 2);
            QWidget keptParent;
            keptParent.resize(120, 40);
            auto* kept = new CapsuleLabel(uiFont(8, QFont::DemiBold), padding, &keptParent);
            kept->setText(QStringLiteral("Subscribed"));
            kept->setColors(Palette::ink(), fill);
            kept->setGeometry(QRect(place, kept->sizeHint()));
            QWidget directParent;
            directParent.resize(120, 40);
            auto* direct = new DirectCapsule(QStringLiteral("Subscribed"), padding, Palette::ink(), fill, &directParent);
            // Font and geometry are copied from the kept capsule, so the two images can differ
            // only in how the capsule is painted.
            direct->setFont(kept->font());
            direct->setGeometry(kept->geometry());
            const QImage expected = paintedOnPaper(directParent, ratio);
            QCOMPARE(paintedOnPaper(keptParent, ratio), expected);
            // The second comparison is deliberate: the first painting may have to create the kept
            // layer, while the second can draw from it, and both must give the same pixels.
            QCOMPARE(paintedOnPaper(keptParent, ratio), expected);
        }
    }

    // After a first paint, any change paints as a capsule built with the new inputs does.
    void capsuleRepaintsAsNew_data() {
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("change");
        for (bool button : {false, true})
            for (const char* change : {"text", "font", "text colour", "translucent fill", "opaque fill", "taller",
                                       "ratio up", "pressed", "disabled"})
                QTest::addRow("%s, %s", button ? "button" : "label", change) << button << QString::fromLatin1(change);
    }
    void capsuleRepaintsAsNew() {
        QFETCH(bool, button);
        QFETCH(QString, change);
        // Both branches yield a unique_ptr to CapsuleLabel, because the conditional operator needs
        // one common type. The button is a label too, so the rest of the test treats the two
        // alike.
        const auto make = [button] {
            const QFont font = CapsuleInputs().font;
            return button ? std::unique_ptr<CapsuleLabel>(new CapsuleButton(font, QMargins(6, 2, 6, 2)))
                          : std::make_unique<CapsuleLabel>(font, QMargins(6, 2, 6, 2));
        };
        const CapsuleInputs before;
        const CapsuleInputs after = capsuleChange(before, change);
        const std::unique_ptr<CapsuleLabel> capsule = make();
        applyCapsule(*capsule, before);
        // This painting gives the capsule a chance to keep a layer made from the old inputs.
        // Without it the test would not show whether a later change makes that layer stale.
        const QImage first = paintedOnPaper(*capsule, before.ratio);
        // The used capsule gets the changed inputs on top of the old ones, the fresh one gets only
        // the changed ones. Equal images mean that nothing of the first painting is left, for
        // example a layer made at ratio 1 and stretched to 2.
        applyCapsule(*capsule, after);
        const std::unique_ptr<CapsuleLabel> fresh = make();
        applyCapsule(*fresh, after);
        const QImage expected = paintedOnPaper(*fresh, after.ratio);
        QCOMPARE(paintedOnPaper(*capsule, after.ratio), expected);
        // A capsule that only presses or goes grey paints as it did.
        if (change != QLatin1String("pressed") && change != QLatin1String("disabled"))
            QVERIFY(first != expected);
    }
};

GF_TEST(SeriesRowControlsTests)

} // namespace tst_series_row_controls

#include "tst_series_row_controls.moc"
