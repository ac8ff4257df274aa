/*
 * Checks a film's row in the movies list in two halves: the static functions that turn a Movie or
 * DownloadRecord into text, colours and menu entries, and the live widgets acting on a store. The
 * first half is mostly tables of rows fed to one comparison. In the second, a test puts films and
 * history into a SeriesStore, builds a MoviesView or a lone MovieRow on it, works the controls,
 * and reads the result back from the store, the activity log or the widget. The store is filled
 * before the row is built, and settleList() runs after a change to let the view catch up before
 * anything is checked.
 */
#include "menu_test_helpers.h"
#include "repaint_helpers.h"
#include "model/stall_reason.h"
#include "series_test_helpers.h"
#include "support/fake_index_helpers.h"
#include "support/test_registry.h"
#include "views/films/movie_row.h"
#include "views/films/movies_view.h"
#include "views/series/series_widgets.h"
#include "views/shared/arrow_popover.h"
#include "views/shared/elided_label.h"
#include "views/shared/palette_colors.h"
#include "views/shared/pill_button.h"
#include "views/shared/view_text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

namespace tst_films_row {

namespace {

using Entry = MovieRow::MenuEntry;
using Action = MovieRow::MenuAction;
using State = ShowStatus::State;

// Sets only name, year and state, so a film starts out enabled, monitored and not downloaded, as
// the idle row of statusText_data() shows. Tests look rows up by id later, so they keep the
// returned Movie and pass copies of it on instead of calling film() again for the same film.
Movie film(const QString& name, State state = State::idle) {
    Movie movie;
    movie.name = name;
    movie.year = QStringLiteral("2024");
    movie.status.state = state;
    return movie;
}

// Ties a history record to its film through showID, so the film passed in has to be the one put in
// the store. The id is hashed from the name and the default text of addedAt, which stops at whole
// seconds: two records of one film added within the same second get the same id.
DownloadRecord filmRecord(const Movie& movie, const QDateTime& addedAt,
                          DownloadRecord::State state = DownloadRecord::State::downloading) {
    DownloadRecord r;
    r.id = hashOf(movie.name + addedAt.toString());
    r.showID = movie.id;
    r.showName = movie.displayTitle();
    r.year = movie.year;
    r.episode = QStringLiteral("Movie");
    r.title = movie.name + QStringLiteral(".2024.1080p.WEB");
    r.addedAt = addedAt;
    r.state = state;
    return r;
}

// The store follows the record's download, as it does from the download's start.
void follow(WatchlistStore& store, const DownloadRecord& record) {
    ActiveDownload download;
    download.kind = ActiveDownload::Kind::movie;
    download.showID = record.showID;
    // The map is keyed by the record's id and holds this one download, so calling follow() for a
    // second record does not add to the first.
    store.setActiveDownloads({{record.id, download}});
}

// An entry without an action is a separator and has no text of its own. Giving it a dash lets one
// list comparison check both the wording and where the separator falls.
QStringList texts(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& entry : entries)
        out.append(entry.action ? entry.text : QStringLiteral("—"));
    return out;
}

QJsonArray storedMovies(SeriesStore& store) {
    // What is read below is the file on disk, so pending state has to be written out first or the
    // test would see an older list. A file that can't be opened, or doesn't parse, comes back as
    // an empty array.
    store->flushStateFiles();
    QFile file(store->moviesURL());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Builds releases that differ by the number at the end of the name and by seeders, which fall from
// 100: releases(3) gives 100, 99 and 98. The first has size 0 and the rest 2'000'000'000 bytes, so
// the first one's details line has no size part. Seeders would drop to zero or below past 100
// releases.
QList<RawHit> releases(int count) {
    QList<RawHit> hits;
    for (int i = 0; i < count; ++i)
        hits.append(hit(QStringLiteral("Example.Film.2024.1080p.WEB-DL.x264-G%1").arg(i))
                        .seeders(100 - i)
                        .size(i == 0 ? 0 : 2'000'000'000)
                        .source(QStringLiteral("Knaben")));
    return hits;
}

} // namespace

// What a film row says and how it is coloured, by the film's state.
class FilmsRowTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusText_data() {
        QTest::addColumn<Movie>("movie");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("text");
        // This film meets three conditions at once: sorted, downloaded and disabled. Expecting
        // "Disabled" fixes which one statusText() puts first. The variable m is reused further
        // down, so a flag set for one row carries on until m is assigned a new film.
        Movie m = film(QStringLiteral("A"), State::sorted);
        m.isEnabled = false;
        m.downloaded = true;
        QTest::newRow("disabled beats downloaded") << m << false << QStringLiteral("Disabled");
        m = film(QStringLiteral("A"));
        m.downloaded = true;
        QTest::newRow("downloaded while idle") << m << false << QStringLiteral("Downloaded ✓");
        QTest::newRow("idle monitored") << film(QStringLiteral("A")) << false << QStringLiteral("Watching for a release");
        m = film(QStringLiteral("A"));
        m.monitor = false;
        QTest::newRow("idle not monitored") << m << false << QStringLiteral("Not monitored — right-click to search");
        QTest::newRow("found") << film(QStringLiteral("A"), State::found) << false
                               << QStringLiteral("Searching for a release…");
        m = film(QStringLiteral("A"), State::downloading);
        // 42.5 percent becomes 43, so halves go up, and the paused text has to round the same way.
        // The later 0.004 is 0.4 percent and goes down to 0, which still reads as a download and
        // not as a missing figure.
        m.status.progress = 0.425;
        QTest::newRow("half up") << m << false << QStringLiteral("Downloading 43%");
        QTest::newRow("paused") << m << true << QStringLiteral("Paused at 43%");
        m.status.progress = 0.004;
        QTest::newRow("below a half") << m << false << QStringLiteral("Downloading 0%");
        QTest::newRow("sorted") << film(QStringLiteral("A"), State::sorted) << false << QStringLiteral("Downloaded ✓");
        QTest::newRow("error bare") << film(QStringLiteral("A"), State::error) << false << QStringLiteral("Error");
        m = film(QStringLiteral("A"), State::error);
        // This exact lower-case detail gets a sentence of its own, with the promise to keep trying
        // added only while the film is monitored. The last row changes nothing but the capital N,
        // and then the text counts as an ordinary detail shown after "Error: ". The match
        // therefore depends on case.
        m.status.detail = QStringLiteral("no release found yet");
        QTest::newRow("none yet, monitored") << m << false << QStringLiteral("No release found yet — will keep trying");
        m.monitor = false;
        QTest::newRow("none yet, unmonitored") << m << false << QStringLiteral("No release found yet");
        m.status.detail = QStringLiteral("No release found yet");
        QTest::newRow("other detail") << m << false << QStringLiteral("Error: No release found yet");
    }
    void statusText() {
        QFETCH(Movie, movie);
        QFETCH(bool, paused);
        QFETCH(QString, text);
        QCOMPARE(MovieRow::statusText(movie, paused), text);
    }

    // Each row lists three colours for one film: the status tint, the poster's background and the
    // poster's icon. They are chosen separately, so they need not share a base: a film being
    // downloaded has a blue tint over an accent-coloured poster.
    void colours_data() {
        QTest::addColumn<Movie>("movie");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QColor>("poster");
        QTest::addColumn<QColor>("icon");
        const QColor red = Palette::rgb(0.85, 0.45, 0.45);
        const QColor blue = Palette::rgb(0.55, 0.75, 1.0);
        const QColor green = Palette::rgb(0.45, 0.85, 0.55);
        const QColor accent = Palette::rgb(0.55, 0.35, 1.0);
        const QColor ink = Palette::ink();
        QTest::newRow("idle") << film(QStringLiteral("A")) << red << Palette::withOpacity(accent, 0.18)
                              << Palette::accentText();
        QTest::newRow("found") << film(QStringLiteral("A"), State::found) << blue << Palette::withOpacity(blue, 0.22)
                               << Palette::toggleOnText();
        QTest::newRow("downloading") << film(QStringLiteral("A"), State::downloading) << blue
                                     << Palette::withOpacity(accent, 0.28) << Palette::accentText();
        QTest::newRow("sorted") << film(QStringLiteral("A"), State::sorted) << green
                                << Palette::withOpacity(green, 0.18) << Palette::okText();
        QTest::newRow("error") << film(QStringLiteral("A"), State::error) << red
                               << Palette::withOpacity(Palette::rgb(0.85, 0.35, 0.35), 0.18) << Palette::errorText();
        // The state stays at error while downloaded is set, so green here shows that the flag
        // outranks the state. The icon is the plain green, where a sorted film without the flag
        // gets Palette::okText(). The next row leaves downloaded on and disables the film, which
        // shows that disabled outranks both.
        Movie m = film(QStringLiteral("A"), State::error);
        m.downloaded = true;
        QTest::newRow("downloaded") << m << green << Palette::withOpacity(green, 0.18) << green;
        m.isEnabled = false;
        QTest::newRow("disabled") << m << red << Palette::withOpacity(ink, 0.07) << Palette::withOpacity(ink, 0.22);
    }
    void colours() {
        QFETCH(Movie, movie);
        QFETCH(QColor, tint);
        QFETCH(QColor, poster);
        QFETCH(QColor, icon);
        QCOMPARE(MovieRow::statusTint(movie), tint);
        QCOMPARE(MovieRow::posterBackground(movie), poster);
        QCOMPARE(MovieRow::posterIconColor(movie), icon);
    }

    // While everything is paused each row has the neutral fill, whatever its state.
    void pausedRowsAreNeutral() {
        SeriesStore s;
        // The third constructor argument is the paused flag. Error and sorted are used because
        // their tints differ, red and green, so equal fills can only come from the pause. Passing
        // false to setMovie() afterwards has to bring the error tint back on the same row, at an
        // opacity of 0.07.
        MovieRow error(film(QStringLiteral("A"), State::error), *s, true, s.posters());
        MovieRow sorted(film(QStringLiteral("B"), State::sorted), *s, true, s.posters());
        QCOMPARE(error.bubbleFill(), Palette::withOpacity(Palette::ink(), 0.12));
        QCOMPARE(sorted.bubbleFill(), error.bubbleFill());
        error.setMovie(error.movie(), false);
        QCOMPARE(error.bubbleFill(), Palette::withOpacity(Palette::rgb(0.85, 0.45, 0.45), 0.07));
    }

    // The rows fix when each entry appears. "Search now" is offered for an idle or failed film,
    // but not for one that is downloading, downloaded or disabled. "Clear status" appears with the
    // states other than idle. Removal comes last in each menu, after the separator.
    void menuEntries_data() {
        QTest::addColumn<Movie>("movie");
        QTest::addColumn<QStringList>("entries");
        const QString sep = QStringLiteral("—");
        QTest::newRow("idle") << film(QStringLiteral("A"))
                              << QStringList{QStringLiteral("Search now"), QStringLiteral("Disable"), sep,
                                             QStringLiteral("Remove from Movies")};
        QTest::newRow("error") << film(QStringLiteral("A"), State::error)
                               << QStringList{QStringLiteral("Search now"), QStringLiteral("Disable"),
                                              QStringLiteral("Clear status"), sep, QStringLiteral("Remove from Movies")};
        QTest::newRow("downloading") << film(QStringLiteral("A"), State::downloading)
                                     << QStringList{QStringLiteral("Disable"), QStringLiteral("Clear status"), sep,
                                                    QStringLiteral("Remove from Movies")};
        Movie m = film(QStringLiteral("A"), State::sorted);
        m.downloaded = true;
        QTest::newRow("downloaded") << m
                                    << QStringList{QStringLiteral("Disable"), QStringLiteral("Clear status"), sep,
                                                   QStringLiteral("Remove from Movies")};
        m = film(QStringLiteral("A"));
        m.isEnabled = false;
        QTest::newRow("disabled") << m
                                  << QStringList{QStringLiteral("Enable"), sep, QStringLiteral("Remove from Movies")};
    }
    void menuEntries() {
        QFETCH(Movie, movie);
        QFETCH(QStringList, entries);
        QCOMPARE(texts(MovieRow::contextMenuEntries(movie)), entries);
    }

    void removalIsRed() {
        SeriesStore s;
        const Movie m = film(QStringLiteral("Example Film"));
        s->setMovies({m});
        MovieRow row(m, *s, false, s.posters());
        // The caller owns the menu that buildContextMenu() returns. Being declared after the row,
        // the menu is destroyed before it.
        std::unique_ptr<QMenu> menu(row.buildContextMenu());
        QCOMPARE(redMenuItems(menu.get()), QStringList{QStringLiteral("Remove from Movies")});
    }

    // The strip's note, its colour and the stuck days, at a fixed time.
    void stripNote_data() {
        QTest::addColumn<DownloadRecord>("record");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("stuck");
        // stripNote() builds the same moment again for its comparisons, so the two must be changed
        // together. UTC keeps the day arithmetic below clear of clock changes.
        const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        const Movie m = film(QStringLiteral("Example Film"), State::downloading);
        // Notes are text: the light theme's deeper shades of amber and green.
        const QColor amber = Palette::warningText();
        const QColor ok = Palette::withOpacity(Palette::okText(), 0.9);
        // One record is changed step by step, and each row takes a copy of it as it stands. Moving
        // or removing a row's assignments therefore alters the rows after it.
        DownloadRecord r = filmRecord(m, now.addDays(-5));
        QTest::newRow("quiet") << r << QString() << amber << QString();
        r.trackerHint = label(StallReason::noSeeds);
        // Three days and twelve hours is 302400 seconds, and the expected text is "3 days", so
        // part days are dropped, not rounded. The stuck time is joined to the hint with a dot.
        r.stuckSince = now.addSecs(-(3 * 86400 + 43200));
        QTest::newRow("stuck 3.5 days") << r << QStringLiteral("No seeds \u2014 likely abandoned · stuck 3 days") << amber
                                        << QStringLiteral("3 days");
        // 86410 seconds is just over one day and gives the singular "1 day". With no hint the note
        // is empty, though stuckDaysText() still has an answer: the two are worked out
        // independently.
        r.stuckSince = now.addSecs(-(86400 + 10));
        r.trackerHint.reset();
        QTest::newRow("one day, no hint") << r << QString() << amber << QStringLiteral("1 day");
        r.stuckSince = now.addSecs(-(5 * 86400));
        // Once staleAbandoned is set, the note is the hint alone, without the "stuck 5 days"
        // ending, while stuckDaysText() still reports the five days. The colour then follows the
        // hint: queued is shown in green, no tracker in amber.
        r.staleAbandoned = true;
        r.trackerHint = label(StallReason::queued);
        QTest::newRow("abandoned, queued") << r << QStringLiteral("Queued \u2014 waiting its turn") << ok
                                           << QStringLiteral("5 days");
        r.trackerHint = label(StallReason::noTracker);
        QTest::newRow("abandoned, no tracker") << r << label(StallReason::noTracker) << amber << QStringLiteral("5 days");
    }
    void stripNote() {
        QFETCH(DownloadRecord, record);
        QFETCH(QString, note);
        QFETCH(QColor, colour);
        QFETCH(QString, stuck);
        const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
        QCOMPARE(MovieRow::stripNote(record, 3, now), note);
        QCOMPARE(MovieRow::noteColor(record, 3, now), colour);
        QCOMPARE(MovieRow::stuckDaysText(record, now), stuck);
    }

    // Covers the singular at exactly one peer, and zero for a record whose peers were not set. In
    // the release line the size part is left out until there is a size. 2'000'000'000 bytes then
    // reads "2 GB", so the units are decimal, and it goes between seeders and source.
    void peersAndDetails() {
        DownloadRecord r;
        QCOMPARE(MovieRow::peersText(r), QStringLiteral("0 peers"));
        r.peers = 1;
        QCOMPARE(MovieRow::peersText(r), QStringLiteral("1 peer"));
        SearchResult release;
        release.quality = QStringLiteral("1080p");
        release.seeders = 12;
        release.source = QStringLiteral("Knaben");
        QCOMPARE(MovieRow::alternateDetails(release), QStringLiteral("1080p · 12 seeders · Knaben"));
        release.sizeBytes = 2'000'000'000;
        QCOMPARE(MovieRow::alternateDetails(release),
                 QStringLiteral("1080p · 12 seeders · 2 GB · Knaben"));
    }
};

// The row's controls acting through the real store.
class FilmsRowControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A strip button keeps its drawing between paints; held down or let go, it paints as a button
    // built in that state.
    void stripButtonRepaints_data() {
        using Change = std::function<void(StripButton&)>;
        // The columns hold functions: what is done to the button before its first paint, and what
        // is done after. Keeping them as std::function lets one test body run every combination of
        // press, release and device pixel ratio.
        QTest::addColumn<Change>("before");
        QTest::addColumn<Change>("after");
        QTest::addColumn<qreal>("firstDpr");
        QTest::addColumn<qreal>("finalDpr");
        const Change untouched = [](StripButton&) {};
        const Change held = [](StripButton& b) { QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5)); };
        QTest::newRow("held down") << untouched << held << 1.0 << 1.0;
        // The lambda presses before it releases, so it makes a whole click even on a button that
        // was not held beforehand. It is wrapped in Change because a test row's value must have
        // exactly the column's type, and a bare lambda has a type of its own.
        QTest::newRow("let go") << held << Change([](StripButton& b) {
            QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
            QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(5, 5));
        }) << 2.0 << 2.0;
        // Nothing happens to the button here except that the pixel ratio goes from 1 to 2. A
        // drawing kept from the first paint and merely scaled up would differ from a fresh
        // button's.
        QTest::newRow("finer screen") << untouched << untouched << 1.0 << 2.0;
        QTest::newRow("fractional screen") << untouched << held << 1.0 << 1.5;
    }
    void stripButtonRepaints() {
        using Change = std::function<void(StripButton&)>;
        QFETCH(Change, before);
        QFETCH(Change, after);
        QFETCH(qreal, firstDpr);
        QFETCH(qreal, finalDpr);
        compareRepaintWithFresh<StripButton>(
            [] { return std::make_unique<StripButton>(QStringLiteral("moon.zzz"), QStringLiteral("Snooze a week")); },
            before, after, firstDpr, finalDpr);
    }

    void resolutionPopoverFlow() {
        SeriesStore s;
        Movie m = film(QStringLiteral("Example Film"));
        // Starting from "Any" makes the first pill the current choice. That gives the test a pill
        // whose press should change nothing, before it presses one that should.
        m.anyQuality = true;
        s->setMovies({m});
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        MovieRow* row = view.row(m.id);
        QVERIFY(row);
        QCOMPARE(row->qualityPill()->text(), QStringLiteral("Any"));
        row->openQualityMenu();
        settleList();
        QVERIFY(row->showingQualityMenu());
        const QList<PillButton*> pills = row->qualityPills();
        QCOMPARE(pills.size(), 5);
        QVERIFY(pills[0]->isSelected());
        QVERIFY(!row->updateButton()->isEnabled());
        // Pressing the choice already in force stages nothing, so the update button stays
        // disabled. Only the later press on pills[3], which is 1080p, gives the button something
        // to apply.
        QTest::mouseClick(pills[0], Qt::LeftButton);
        QVERIFY(!row->hasStagedChange());
        QVERIFY(!row->updateButton()->isEnabled());
        QTest::mouseClick(pills[3], Qt::LeftButton);
        QVERIFY(pills[3]->isSelected() && !pills[0]->isSelected());
        QVERIFY(row->updateButton()->isEnabled());
        // The pill row gets its width when the layout runs, so this waits for it before the
        // measurements. The popover should be exactly the row's size hint plus 10 pixels wide.
        QTRY_VERIFY(row->pillRowWidth() > 0);
        QCOMPARE(row->qualityPopoverWidth(), pills[0]->parentWidget()->sizeHint().width() + 10);
        // The pills sit in the middle of the popover, as wide on the left as on the right.
        QWidget* content = row->qualityPopover()->content();
        // Both gaps are measured in the content's own coordinates: from its left edge to the first
        // pill, and from the last pill's right edge to its right edge. One pixel of difference is
        // allowed, since an odd remainder can't be split evenly. Each pill must also keep its size
        // hint, or stretched pills could fill the gaps and pass as centred.
        const int left = pills.first()->mapTo(content, QPoint(0, 0)).x();
        const int right =
            content->width() - pills.last()->mapTo(content, QPoint(pills.last()->width(), 0)).x();
        for (PillButton* pill : pills)
            QCOMPARE(pill->width(), pill->sizeHint().width());
        QVERIFY2(std::abs(left - right) <= 1,
                 qPrintable(QStringLiteral("%1 left, %2 right").arg(left).arg(right)));
        QTest::mouseClick(row->updateButton(), Qt::LeftButton);
        settleList();
        QVERIFY(!row->showingQualityMenu());
        QVERIFY(!row->qualityPopover()->isVisible());
        QVERIFY(s->movies().first().quality == Quality::p1080);
        QVERIFY(!s->movies().first().anyQuality);
        // Reads the file back as well as the store, because a change that lived only in memory
        // would be lost at the next start.
        QCOMPARE(storedMovies(s).first().toObject().value(QStringLiteral("anyQuality")).toBool(), false);
        bool logged = false;
        for (const ActivityEntry& entry : s->activity())
            logged |= entry.message == QStringLiteral("Example Film (2024) — resolution set to 1080p, searching again");
        QVERIFY(logged);
        // The stage stays until the pill is pressed again.
        QVERIFY(row->stagedQuality().has_value());
        QTest::mouseClick(row->qualityPill(), Qt::LeftButton);
        QVERIFY(!row->stagedQuality().has_value());
        row->qualityPopover()->hide();
    }

    // "0 peers · No seeds …": one space between the peer count and the note, not two.
    void peersAndNoteOneSpaceApart() {
        SeriesStore s;
        const QDateTime now = s->now();
        Movie a = film(QStringLiteral("Alpha"), State::downloading);
        s->setMovies({a});
        DownloadRecord r = filmRecord(a, now.addSecs(-600));
        r.trackerHint = label(StallReason::noSeeds);
        s->setHistory({r});
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        MovieRow* row = view.row(a.id);
        QLabel* peers = row->peersLabel();
        ElidedLabel* note = row->noteLabel();
        QVERIFY(note->isVisibleTo(row));
        // The labels' boxes can be wider than their words, so the end of the peer count is found
        // from the font: the label's x plus the advance of its text. The gap from there to the
        // note must equal the advance of one space in the same font.
        const QFontMetrics metrics(peers->font());
        const int peersEnd = peers->x() + metrics.horizontalAdvance(peers->text());
        QCOMPARE(note->x() - peersEnd, metrics.horizontalAdvance(QLatin1Char(' ')));
    }

    // The tab's poll replaces films and history; rows, an open popover and its stage stay.
    void rowsUpdateInPlace() {
        SeriesStore s;
        const QDateTime now = s->now();
        Movie a = film(QStringLiteral("Alpha"), State::downloading);
        a.status.progress = 0.2;
        const Movie b = film(QStringLiteral("Beta"));
        s->setMovies({a, b});
        s->setHistory({filmRecord(a, now.addSecs(-600))});
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        MovieRow* rowA = view.row(a.id);
        QLabel* name = rowA->nameLabel();
        rowA->openQualityMenu();
        // The choice is staged directly, without a click, and is deliberately left unapplied. It
        // exists only in the row, so it would be lost if the update below rebuilt the row.
        rowA->stageQuality(Quality::p720);
        ArrowPopover* popover = rowA->qualityPopover();
        QList<DownloadRecord> history = s->history();
        history.first().progress = 0.5;
        history.first().peers = 3;
        s->setHistory(history);
        // The same progress goes into both the history record and the film, and a third film is
        // added in the same step. The row therefore has to take in new figures while the list
        // around it grows.
        a.status.progress = 0.5;
        const Movie c = film(QStringLiteral("Gamma"));
        s->setMovies({a, b, c});
        settleList();
        // Comparing pointers, not texts, is what proves that the row was updated and not replaced.
        // A new row with the same words would pass the text checks below but would have closed the
        // popover and dropped the stage.
        QCOMPARE(view.row(a.id), rowA);
        QCOMPARE(rowA->nameLabel(), name);
        QVERIFY(popover->isVisible());
        QCOMPARE(rowA->qualityPopover(), popover);
        QCOMPARE(rowA->stagedQuality(), std::optional<MovieRow::Choice>(Quality::p720));
        QCOMPARE(rowA->statusLabel()->text(), QStringLiteral("Downloading 50%"));
        QCOMPARE(rowA->peersLabel()->text(), QStringLiteral("3 peers"));
        QCOMPARE(view.rowsInOrder().last(), view.row(c.id));
        popover->hide();
    }

    void pendingNavigation() {
        SeriesStore s;
        QList<Movie> movies;
        for (int i = 0; i < 20; ++i)
            movies.append(film(QStringLiteral("Film %1").arg(i)));
        s->setMovies(movies);
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        using Target = WatchlistStore::PendingNavigationTarget;
        // The id belongs to a film in the list but the kind is show, so the view must look at the
        // kind and not just search for the id. A target it can't serve stays in the store, and so
        // does the unknown film's id below.
        const Target series{Target::Kind::show, movies[5].id};
        s->setPendingNavigation(series);
        settleList();
        QCOMPARE(s->pendingNavigation(), std::optional<Target>(series));
        const Target unknown{Target::Kind::movie, QUuid::createUuid()};
        s->setPendingNavigation(unknown);
        settleList();
        QCOMPARE(s->pendingNavigation(), std::optional<Target>(unknown));
        s->setPendingNavigation(Target{Target::Kind::movie, movies[6].id});
        settleList();
        // The target is cleared once a film in the list matches it. Scrolling goes on after that,
        // so the position is polled for. The row's y less the scroll value is its distance from
        // the top of the viewport, and zero means it landed at the very top.
        QVERIFY(!s->pendingNavigation());
        QTRY_VERIFY(!view.isScrolling());
        QTRY_COMPARE(view.row(movies[6].id)->y() - view.scrollArea()->verticalScrollBar()->value(), 0);
    }

    // A film far down a list of rows of mixed heights: the tap lands on it, builds only what the
    // view shows and asks for only their posters.
    void navigationLandsOnTheTarget_data() {
        QTest::addColumn<int>("target");
        QTest::newRow("far down") << 185;
        QTest::newRow("the last") << 199;
    }
    void navigationLandsOnTheTarget() {
        QFETCH(int, target);
        SeriesStore s;
        const QList<Movie> movies = mixedFilms(200);
        s->setMovies(movies);
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        QScrollArea* scroll = view.scrollArea();
        // Taken before the jump, because posters for the rows on the first screen are asked for
        // rightly. Together with the places in view afterwards it makes up the full set of
        // requests allowed.
        const QSet<int> shownBefore = placesInView(view, movies);
        s->setPendingNavigation(WatchlistStore::PendingNavigationTarget{
            WatchlistStore::PendingNavigationTarget::Kind::movie, movies[target].id});
        settleList();
        // Settling comes both before and after the scroll ends: the first lets the view pick up
        // the target, the second lets it build the rows where the scroll stopped.
        QTRY_VERIFY(!view.isScrolling());
        settleList();
        MovieRow* row = view.row(movies[target].id);
        QVERIFY(row);
        const QRect inView = rectInView(scroll, row);
        // The whole row has to be inside the viewport, but not at its top, since the last film
        // can't be scrolled that far. QRect::bottom() is the last pixel inside the rectangle,
        // hence the strict comparison with the height.
        QVERIFY2(inView.top() >= 0 && inView.bottom() < scroll->viewport()->height(),
                 qPrintable(QStringLiteral("%1..%2").arg(inView.top()).arg(inView.bottom())));
        QCOMPARE(unbuiltPlacesInView(scroll), QList<int>());
        QVERIFY(view.rowsInOrder().size() < 60);
        // Waits for the target's own poster first, so the loop below can't pass merely because no
        // request has gone out yet. The loop then rejects a poster for a film that was only
        // scrolled past.
        QTRY_VERIFY(postersAskedFor(s.web, u'f').contains(target));
        const QSet<int> shownAfter = placesInView(view, movies);
        for (const int asked : postersAskedFor(s.web, u'f'))
            QVERIFY2(shownBefore.contains(asked) || shownAfter.contains(asked),
                     qPrintable(QString::number(asked)));
    }

    // A long list builds only the rows near the view; scrolling and navigation build the rest.
    void rowsAreBuiltAsTheyComeIntoView() {
        SeriesStore s;
        QList<Movie> movies;
        // Films 0, 3, 6 and so on are sorted and the others idle, so the list mixes two kinds of
        // row. Film 40, changed further down, starts out idle.
        for (int i = 0; i < 80; ++i)
            movies.append(film(QStringLiteral("Film %1").arg(i), i % 3 ? State::idle : State::sorted));
        s->setMovies(movies);
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        // A place stands for a film whether or not its row exists, so there are 80 places but
        // fewer than 40 rows. Asking for a film whose row has not been built gives null, as the
        // check on film 79 shows.
        QCOMPARE(view.placeCount(), qsizetype(80));
        const qsizetype built = view.rowsInOrder().size();
        QVERIFY(built >= 7);
        QVERIFY(built < 40);
        QVERIFY(!view.row(movies[79].id));
        QCOMPARE(view.rowsInOrder().first(), view.row(movies[0].id));
        // The scroll range already covers every film.
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 70 * 50);
        // A film removed before its row was built leaves no place behind.
        movies.removeLast();
        s->setMovies(movies);
        settleList();
        QCOMPARE(view.placeCount(), qsizetype(79));

        // Rows appear as the list scrolls, in order, and stay when the store changes.
        bar->setValue(bar->maximum() / 2);
        settleList();
        QVERIFY(view.row(movies[40].id));
        QVERIFY(view.rowsInOrder().size() > built);
        // A QPointer turns null if the row is deleted. If the store change threw this row away and
        // built another, the comparison below would fail, even if the new one happened to sit at
        // the old address.
        QPointer<MovieRow> middle = view.row(movies[40].id);
        movies[40].status.state = State::error;
        s->setMovies(movies);
        settleList();
        QCOMPARE(view.row(movies[40].id), middle.data());
        QList<MovieRow*> order = view.rowsInOrder();
        for (qsizetype i = 1; i < order.size(); ++i)
            QVERIFY(order[i - 1]->y() < order[i]->y());

        // A notification's target far down the list is built and scrolled to.
        bar->setValue(0);
        settleList();
        s->setPendingNavigation(WatchlistStore::PendingNavigationTarget{
            WatchlistStore::PendingNavigationTarget::Kind::movie, movies[77].id});
        settleList();
        QTRY_VERIFY(!view.isScrolling());
        MovieRow* target = view.row(movies[77].id);
        QVERIFY(target);
        // Film 77 is near the end of 79, so there may not be enough list below it to bring it to
        // the top. The bar then stops at its maximum, and the smaller of the two values is the
        // right resting place. It is polled because heights can still change as rows are built.
        QTRY_COMPARE(bar->value(), std::min(target->y(), bar->maximum()));
    }

    // A row whose context menu is open stays while the list scrolls far from it; once the menu
    // closes, it goes back to a place like any other.
    void aRowWithItsMenuOpenStays() {
        SeriesStore s;
        const QList<Movie> movies = mixedFilms(300);
        s->setMovies(movies);
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        QVERIFY(showListSettled(view));
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        const QUuid id = view.rowsInOrder().at(2)->movie().id;
        QPointer<MovieRow> row = view.row(id);
        // The result is carried out of the lambda in a flag, because a failing QVERIFY returns
        // only from the function it stands in. Inside the lambda it would leave the test itself
        // running.
        bool keptWhileOpen = false;
        QVERIFY(withRowMenuOpen(row, [&] {
            bar->setValue(bar->maximum());
            settleList();
            keptWhileOpen = row && view.row(id) == row;
        }));
        QVERIFY2(keptWhileOpen, "the row went while its menu was open");
        // The bar is already at its maximum, and setting a scroll bar to the value it has signals
        // nothing. One pixel less makes the view look again at which rows it needs.
        bar->setValue(bar->maximum() - 1);
        settleList();
        QVERIFY(!row);
        QVERIFY(!view.row(id));
    }

    void emptyTabKeepsTarget() {
        SeriesStore s;
        using Target = WatchlistStore::PendingNavigationTarget;
        const Target target{Target::Kind::movie, QUuid::createUuid()};
        // The target is set before the view exists and the store has no films, so the view meets
        // it at its very start. It has to be left in place for when the film does arrive.
        s->setPendingNavigation(target);
        MoviesView view(*s, MovieRow::accent(), nullptr, s.posters());
        view.show();
        settleList();
        QVERIFY(!view.showsList());
        QVERIFY(view.emptyState()->isVisible());
        QCOMPARE(s->pendingNavigation(), std::optional<Target>(target));
    }

    void removeRequestLogsThenCancels() {
        SeriesStore s;
        const Movie m = film(QStringLiteral("Example Film"), State::downloading);
        const DownloadRecord r = filmRecord(m, s->now().addSecs(-600));
        s->setMovies({m});
        s->setHistory({r});
        MovieRow row(m, *s, false, s.posters());
        QVERIFY(row.activeRecord());
        // The row is not shown in this test, so isVisible() would be false whatever the row
        // decided. isHidden() tells only whether the button itself was hidden.
        QVERIFY(!row.removeRequestButton()->isHidden());
        QTest::mouseClick(row.removeRequestButton(), Qt::LeftButton);
        bool logged = false;
        for (const ActivityEntry& entry : s->activity())
            logged |= entry.message == QStringLiteral("Cancelled Example Film (2024) Movie");
        QVERIFY(logged);
        // Cancelling keeps the history record and marks it as an error with the detail
        // "Cancelled", while the film goes back to idle and not to error. The log line is made up
        // of the record's show name and its episode text, "Movie".
        QVERIFY(s->history().first().state == DownloadRecord::State::error);
        QCOMPARE(s->history().first().detail, std::optional<QString>(QStringLiteral("Cancelled")));
        QVERIFY(s->movies().first().status.state == State::idle);
    }

    void snoozeReachesStore() {
        SeriesStore s;
        const Movie m = film(QStringLiteral("Example Film"), State::downloading);
        DownloadRecord r = filmRecord(m, s->now().addDays(-10));
        // The download has been stuck for eight of its ten days, which is enough for the snooze
        // button to be offered.
        r.stuckSince = s->now().addDays(-8);
        s->setMovies({m});
        s->setHistory({r});
        MovieRow row(m, *s, false, s.posters());
        QVERIFY(!row.snoozeButton()->isHidden());
        QTest::mouseClick(row.snoozeButton(), Qt::LeftButton);
        QCOMPARE(s->history().first().snoozeCount, 1);
        // No view drives this row, so the test refreshes it by hand. The film passed in is
        // unchanged; what changed is the snoozed record in the store, which the row has to look up
        // again.
        row.setMovie(m, false);
        QVERIFY(row.snoozeButton()->isHidden());
    }

    // Twelve releases show eight with seven dividers; a choice switches the download.
    void alternativesListAndSwitch() {
        auto index = fakeIndex(QStringLiteral("Knaben"), releases(12));
        SeriesStore s({}, TorrentIndexList{index});
        const Movie m = film(QStringLiteral("Example Film"), State::downloading);
        s->setMovies({m});
        s->setHistory({filmRecord(m, s->now().addSecs(-600))});
        // Switching cancels a running download, so the store needs an active download as well as a
        // history record. heldFetchLifetimes() leaves this out because it makes no choice.
        follow(*s, s->history().first());
        MovieRow row(m, *s, false, s.posters());
        row.resize(560, 120);
        row.show();
        QTest::mouseClick(row.alternatesButton(), Qt::LeftButton);
        // The row remembers which download the open list belongs to as soon as the button is
        // pressed, before any result has arrived. A choice clears it again.
        QVERIFY(row.switchTargetID());
        QTRY_VERIFY(!row.loadingAlternates());
        // All twelve results are kept and only the drawn list is cut to eight. Eight items need
        // seven dividers, and two labels each, name and details, make sixteen. Label 1 is
        // therefore the first release's details, with no size because that release has none.
        QCOMPARE(row.alternates().size(), 12);
        QWidget* list = row.alternatesPopover()->content()->findChild<QWidget*>(QStringLiteral("alternatesList"));
        QVERIFY(list);
        QCOMPARE(list->findChildren<Hairline*>().size(), 7);
        const QList<QLabel*> labels = list->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 16);
        QCOMPARE(labels[1]->text(), QStringLiteral("1080p · 100 seeders · Knaben"));
        QWidget* first = labels[0]->parentWidget();
        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(!row.switchTargetID());
        QCOMPARE(s->history().first().detail, std::optional<QString>(QStringLiteral("Cancelled")));
        bool logged = false;
        for (const ActivityEntry& entry : s->activity())
            logged |= entry.message == QStringLiteral("Cancelled Example Film (2024) Movie");
        QVERIFY(logged);
    }

    // The list is open when the download finishes: the popover goes with the strip, and a pick
    // from the list left behind changes nothing.
    void alternativesCloseWhenTheDownloadEnds() {
        auto index = fakeIndex(QStringLiteral("Knaben"), releases(3));
        SeriesStore s({}, TorrentIndexList{index});
        Movie m = film(QStringLiteral("Example Film"), State::downloading);
        const DownloadRecord running = filmRecord(m, s->now().addSecs(-600));
        s->setMovies({m});
        s->setHistory({running});
        follow(*s, running);
        MovieRow row(m, *s, false, s.posters());
        row.resize(560, 120);
        row.show();
        QTest::mouseClick(row.alternatesButton(), Qt::LeftButton);
        QTRY_VERIFY(!row.loadingAlternates());
        QVERIFY(row.alternatesPopover()->isVisible());
        // Copied while the list is still filled, to stand for a press on an item that arrives
        // after the popover has closed.
        const SearchResult pick = row.alternates().first();

        // Filed and sharing, as the poll leaves it.
        DownloadRecord filed = running;
        filed.state = DownloadRecord::State::sorted;
        filed.isSeeding = true;
        filed.progress = 1;
        // The store is brought fully up to date first and the row told last, since setMovie()
        // makes the row look at the store again. The filed record is still seeding, so the strip
        // must go by the download having ended and not by the torrent having stopped.
        s->setActiveDownloads({});
        s->setHistory({filed});
        m.downloaded = true;
        m.status.state = State::sorted;
        s->setMovies({m});
        row.setMovie(m, false);
        QVERIFY(row.strip()->isHidden());
        QVERIFY(!row.alternatesPopover()->isVisible());
        QVERIFY(!row.switchTargetID());

        row.chooseAlternate(pick);
        // There is no event to wait for when nothing should happen, so this gives a wrongly
        // started switch time to show itself. The comparisons then cover history, active
        // downloads, films and log as a whole.
        QTest::qWait(100);
        QCOMPARE(s->history(), QList<DownloadRecord>{filed});
        QVERIFY(s->activeDownloads().isEmpty());
        QCOMPARE(s->movies(), QList<Movie>{m});
        QVERIFY(s->activity().isEmpty());
    }

    // A fetch held past the popover's dismissal fills the list without reopening it; one held
    // past the tab's end lands on nothing.
    void heldFetchLifetimes() {
        // The third argument makes the index answer late, which leaves room to hide the popover,
        // and later to destroy the view, while the fetch is still under way.
        auto index = fakeIndex(QStringLiteral("Knaben"), releases(2), 400);
        SeriesStore s({}, TorrentIndexList{index});
        const Movie m = film(QStringLiteral("Example Film"), State::downloading);
        s->setMovies({m});
        s->setHistory({filmRecord(m, s->now().addSecs(-600))});
        {
            MovieRow row(m, *s, false, s.posters());
            row.show();
            row.findAlternates(*row.activeRecord());
            QVERIFY(row.alternatesPopover()->isVisible());
            row.alternatesPopover()->hide();
            // Hiding the popover drops the switch target at once but doesn't stop the fetch, which
            // is why the loading flag is waited for next. The results are kept even though nobody
            // is looking at them.
            QVERIFY(!row.switchTargetID());
            QTRY_VERIFY_WITH_TIMEOUT(!row.loadingAlternates(), 3000);
            QCOMPARE(row.alternates().size(), 2);
            QVERIFY(!row.alternatesPopover()->isVisible());
        }
        // Held by a unique_ptr so that the test can destroy the view at a chosen moment, in the
        // middle of a fetch.
        auto view = std::make_unique<MoviesView>(*s, MovieRow::accent(), nullptr, s.posters());
        view->show();
        settleList();
        MovieRow* row = view->row(m.id);
        row->findAlternates(*row->activeRecord());
        // Destroys the row along with the view, so the row pointer above must not be used after
        // this. The wait outlasts the index's delay, 700 against 400, and the last settle handles
        // whatever the late answer queued. There is nothing left to compare: the test passes if
        // the answer touches no deleted row.
        view.reset();
        settleList();
        QTest::qWait(700);
        settleList();
    }
};

// The classes use Q_OBJECT inside a .cpp file, so tst_films_row.moc has to be included after them,
// at the end. Without it their meta-object code is missing and the program doesn't link.
GF_TEST(FilmsRowTextTest)
GF_TEST(FilmsRowControlsTest)

} // namespace tst_films_row

#include "tst_films_row.moc"
