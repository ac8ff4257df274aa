/*
 * Checks how a series row and its small painted parts turn a show's state into text, colours,
 * visibility and pixels. Most tests are table driven: a _data slot fills named columns and the
 * slot of the same name without that suffix fetches one row and compares it with the expected
 * result. Static functions of the row are called directly with a fixed time, while the tests that
 * build a row first load a store with shows, picks, history or settings, because the row reads
 * from it. The repaint tests hand two changes and two pixel ratios to a shared helper that
 * compares a reused widget with a fresh one.
 */
#include "views/series/series_widgets.h"
#include "views/series/show_row.h"
#include "views/shared/palette_colors.h"
#include "views/shared/poster_loader.h"

#include "repaint_helpers.h"
#include "series_test_helpers.h"
#include "support/scoped_time_zone.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

namespace tst_series_row {

namespace {

// Fixed in UTC so that ages are exact second counts and do not depend on the machine's clock or
// time zone.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Builds a show whose last event lies ageSeconds before kNow. Without an age the event date stays
// as series() left it, while detail and episode are overwritten even when they are nullopt.
Show withStatus(ShowStatus::State state, std::optional<qint64> ageSeconds = std::nullopt,
                std::optional<QString> detail = std::nullopt, std::optional<QString> episode = std::nullopt) {
    Show show = series(QStringLiteral("Lost"), state);
    if (ageSeconds)
        show.status.lastEventDate = kNow.addSecs(-*ageSeconds);
    show.status.detail = detail;
    show.status.episode = episode;
    show.airInfoRefreshedAt = kNow;
    show.tmdbID = 4607;
    return show;
}

// Points at the local machine, and the same name gives the same URL, so an image stored under
// posterUrl("a") is found again when a widget asks for "a".
QUrl posterUrl(const QString& name) {
    return QUrl(QStringLiteral("http://127.0.0.1:9/t/p/w92/%1.png").arg(name));
}

// A poster of two bands and a diagonal, taller than the frame so it is cut and scaled smoothly.
QImage posterImage(const QColor& top, const QColor& bottom) {
    // The format has no alpha, so a loaded poster is opaque. The lower band starts at 69, half of
    // the height of 138.
    QImage image(92, 138, QImage::Format_RGB32);
    image.fill(top);
    QPainter painter(&image);
    painter.fillRect(0, 69, 92, 69, bottom);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(0, 0, 92, 138);
    return image;
}

// Channels are fractions from 0 to 1. Alpha is set separately because Palette::rgb takes just the
// three colour channels here.
QColor rgbF(double r, double g, double b, double a = 1) {
    QColor c = Palette::rgb(r, g, b);
    c.setAlphaF(float(a));
    return c;
}

// QColor stores channels as integers, so fractions that went through different calculations may
// differ slightly. The tolerance of 0.002 is about half of one 8-bit step (1/255 is about 0.0039),
// so colours a whole step apart still count as different. Alpha is compared too, which matters for
// fills that share a hue.
bool sameColour(const QColor& a, const QColor& b) {
    return qAbs(a.redF() - b.redF()) < 0.002 && qAbs(a.greenF() - b.greenF()) < 0.002 &&
           qAbs(a.blueF() - b.blueF()) < 0.002 && qAbs(a.alphaF() - b.alphaF()) < 0.002;
}

} // namespace

class SeriesRowTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the precedence of the status texts: a pending pick comes first, then the text
    // for the state, and once a sorted or error event is too old, the subscription summary or no
    // line at all.
    void statusLine_data() {
        using S = ShowStatus::State;
        // Expected in three rows: a sorted event past its day, an error past its hour, and an idle
        // show that is subscribed.
        const QString summary = QStringLiteral("Up to date — watching for new episodes");
        QTest::addColumn<Show>("show");
        QTest::addColumn<bool>("pick");
        QTest::addColumn<bool>("paused");
        // Plain literals can be streamed into this column because QTest converts them with
        // QString::fromUtf8, which also keeps the dashes and middle dots intact.
        QTest::addColumn<QString>("expected"); // "<none>": no line
        // Pick and paused are both true here, so this row fails if the pause text is ever chosen
        // before the pick. The 1080p in the expected text comes from the quality that series()
        // sets.
        Show wants1080 = withStatus(S::sorted, 10);
        QTest::newRow("pick first") << wants1080 << true << true << "No 1080p release for S02E05 — choose a copy";
        // The error is 10 seconds old and would still be displayed by itself, so the pick has to
        // win over a live error. The changed quality shows that the text follows the show's
        // setting.
        Show wants720 = withStatus(S::error, 10, QStringLiteral("boom"));
        wants720.quality = Quality::p720;
        QTest::newRow("pick over error") << wants720 << true << false << "No 720p release for S02E05 — choose a copy";
        // The limit is inclusive: at 86400 seconds the detail is still displayed with its age, and
        // at 86401 the next row expects the summary.
        QTest::newRow("sorted exactly a day") << withStatus(S::sorted, 86400, QStringLiteral("/lib/Lost/x.mkv"))
                                              << false << false << "/lib/Lost/x.mkv · 1d ago";
        QTest::newRow("sorted a day and a second") << withStatus(S::sorted, 86401, QStringLiteral("/x")) << false << false
                                                   << summary;
        Show unsubscribed = withStatus(S::sorted, 86401, QStringLiteral("/x"));
        // Clearing startWithLatest is enough to lose the summary here, just as clearing isEnabled
        // is in the idle row further down. Both flags have to be set for a show to count as
        // subscribed.
        unsubscribed.startWithLatest = false;
        QTest::newRow("old sorted, not subscribed") << unsubscribed << false << false << "<none>";
        // Errors expire after an hour, also inclusive: 3600 seconds still gives the error and 3601
        // falls back to the summary. Unlike the sorted text, the error carries no age.
        QTest::newRow("error an hour") << withStatus(S::error, 3600, QStringLiteral("no space")) << false << false
                                       << "Error: no space";
        QTest::newRow("error an hour and a second") << withStatus(S::error, 3601, QStringLiteral("no space")) << false
                                                    << false << summary;
        QTest::newRow("error without detail") << withStatus(S::error, 5) << false << false << "Error";
        QTest::newRow("idle subscribed") << withStatus(S::idle) << false << false << summary;
        Show idleOff = withStatus(S::idle);
        idleOff.isEnabled = false;
        QTest::newRow("idle not subscribed") << idleOff << false << false << "<none>";
        QTest::newRow("found with detail") << withStatus(S::found, 5, QStringLiteral("Found on Knaben")) << false << false
                                           << "Found on Knaben";
        QTest::newRow("found without detail") << withStatus(S::found) << false << false << "Download in progress";
        // The detail "x" must not appear: a downloading show has a fixed text, whereas a found
        // show prefers its detail when it has one.
        QTest::newRow("downloading") << withStatus(S::downloading, 5, QStringLiteral("x")) << false << false
                                     << "Download in progress";
        QTest::newRow("downloading paused") << withStatus(S::downloading, 5, QStringLiteral("x")) << false << true
                                            << "Paused — press Resume";
        // The detail is present but holds a null string, which must count as no detail, so the
        // text is built from the episode. The age of 90 seconds gives 90 / 60 = 1 whole minute.
        QTest::newRow("sorted empty detail") << withStatus(S::sorted, 90, QString(), QStringLiteral("S01E03")) << false
                                             << false << "Sorted S01E03 · 1m ago";
        // With no event date there is nothing to expire and no age to append, so the bare word
        // remains.
        QTest::newRow("sorted bare") << withStatus(S::sorted) << false << false << "Sorted";
    }
    void statusLine() {
        QFETCH(Show, show);
        QFETCH(bool, pick);
        QFETCH(bool, paused);
        QFETCH(QString, expected);
        // Stays empty unless the row asks for a pick, since it is the presence of a pick that
        // switches the text.
        std::optional<EpisodePick> p;
        if (pick)
            p = EpisodePick{QStringLiteral("S02E05"), {}};
        const auto text = ShowRow::statusText(show, p, paused, kNow);
        // A missing line is mapped to the marker so that nullopt and an empty string remain
        // distinguishable in the comparison.
        QCOMPARE(text.value_or(QStringLiteral("<none>")), expected);
    }

    // Values sit on both sides of each unit change: 59 and 60 seconds, 3599 and 3600, 86399 and
    // 86400. Days are the largest unit, so ten days and 500 seconds gives "10d ago". The qint64
    // casts are needed because QTest requires the streamed type to match the column exactly.
    void ages_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("59") << qint64(59) << "just now";
        QTest::newRow("60") << qint64(60) << "1m ago";
        QTest::newRow("3599") << qint64(3599) << "59m ago";
        QTest::newRow("3600") << qint64(3600) << "1h ago";
        QTest::newRow("86399") << qint64(86399) << "23h ago";
        QTest::newRow("86400") << qint64(86400) << "1d ago";
        QTest::newRow("ten days and change") << qint64(10 * 86400 + 500) << "10d ago";
        // Negating -10 puts the event 10 seconds after kNow. A date slightly in the future must
        // read as "just now" and not as a negative age.
        QTest::newRow("10 s ahead") << qint64(-10) << "just now";
    }
    void ages() {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(ShowRow::relativeAge(kNow.addSecs(-seconds), kNow), expected);
        // Truncated: 119.9 s is still one minute.
        QCOMPARE(ShowRow::relativeAge(kNow.addMSecs(-119900), kNow), QStringLiteral("1m ago"));
    }

    // Idle and error share a tint, as do found and downloading, but their fills differ. A mapping
    // that derived the fill from the tint would therefore fail.
    void colours_data() {
        using S = ShowStatus::State;
        QTest::addColumn<ShowStatus::State>("state");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("initials");
        // The initials are text: the text shade of the poster's hue.
        const QColor accent = Palette::accentText();
        QTest::newRow("idle") << S::idle << rgbF(0.85, 0.45, 0.45) << rgbF(0.55, 0.35, 1.0, 0.18) << accent;
        QTest::newRow("found") << S::found << rgbF(0.55, 0.75, 1.0) << rgbF(0.55, 0.75, 1.0, 0.22)
                               << Palette::toggleOnText();
        QTest::newRow("downloading") << S::downloading << rgbF(0.55, 0.75, 1.0) << rgbF(0.55, 0.35, 1.0, 0.28) << accent;
        QTest::newRow("sorted") << S::sorted << rgbF(0.45, 0.85, 0.55) << rgbF(0.45, 0.85, 0.55, 0.18)
                                << Palette::okText();
        QTest::newRow("error") << S::error << rgbF(0.85, 0.45, 0.45) << rgbF(0.85, 0.35, 0.35, 0.18)
                               << Palette::errorText();
    }
    void colours() {
        QFETCH(ShowStatus::State, state);
        QFETCH(QColor, tint);
        QFETCH(QColor, fill);
        QFETCH(QColor, initials);
        const Show show = series(QStringLiteral("Lost"), state);
        QVERIFY(sameColour(ShowRow::statusTint(show, false), tint));
        // With the second argument true the tint is the same orange in all rows, so the state no
        // longer matters.
        QVERIFY(sameColour(ShowRow::statusTint(show, true), rgbF(0.95, 0.68, 0.3)));
        QVERIFY(sameColour(ShowRow::posterFill(state), fill));
        QVERIFY(sameColour(ShowRow::initialsColor(state), initials));
    }

    // Follows one row through four bubble colours: pick at rest, paused at rest, paused under the
    // pointer, and pick under the pointer. The steps build on each other, so their order matters.
    void bubbleFollowsPickPauseAndHover() {
        SeriesStore store;
        Show show = series(QStringLiteral("Lost"), ShowStatus::State::sorted);
        store->setShows({show});
        QMap<QUuid, EpisodePick> picks;
        // Picks are keyed by show id and reach the row through the store; setShow receives only
        // the show and two flags. They have to be in the store before the row is built, because
        // the first check follows directly.
        picks.insert(show.id, EpisodePick{QStringLiteral("S01E01"), {}});
        store->setPendingQualityPicks(picks);
        ShowRow row(show, *store, false, false, {}, store.posters());
        QVERIFY(sameColour(row.bubbleFill(), rgbF(0.95, 0.68, 0.3, 0.07)));
        // Paused: ink whatever the pick; the poster keeps its state colours.
        row.setShow(show, true, false);
        QVERIFY(sameColour(row.bubbleFill(), Palette::withOpacity(Palette::ink(), 0.12)));
        QVERIFY(sameColour(row.poster()->fill(), ShowRow::posterFill(ShowStatus::State::sorted)));
        // Pausing changes the bubble but not the text: the pick keeps its precedence in the status
        // line, as in the statusLine table.
        QCOMPARE(row.statusLabel()->text(), QStringLiteral("No 1080p release for S01E01 — choose a copy"));
        row.resize(500, 80);
        row.show();
        // The enter event is sent directly, so the test does not depend on where the real pointer
        // is. The point (10, 10) lies inside the 500 by 80 row.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&row, &enter);
        // Polls until the hover colour is reached, since it need not be there as soon as the event
        // returns. For a paused row hovering raises the ink opacity from 0.12 to 0.16.
        QTRY_VERIFY(sameColour(row.bubbleFill(), Palette::withOpacity(Palette::ink(), 0.16)));
        // The row is still hovered, so removing the pause must give the hovered pick colour at
        // 0.12, not the resting 0.07 from the start. No waiting is allowed here: setShow has to
        // apply it at once.
        row.setShow(show, false, false);
        QVERIFY(sameColour(row.bubbleFill(), rgbF(0.95, 0.68, 0.3, 0.12)));
    }

    // The footnote needs a downloading show, a non-zero day setting, and a record of that same
    // show which is still downloading, not abandoned, not snoozed and stuck for at least the set
    // number of days.
    void stallFootnote_data() {
        QTest::addColumn<ShowStatus::State>("state");
        QTest::addColumn<qint64>("nudgeDays");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("expected");
        using S = ShowStatus::State;
        QTest::newRow("stuck a week") << S::downloading << qint64(7) << "stuck" << true;
        QTest::newRow("setting off") << S::downloading << qint64(0) << "stuck" << false;
        QTest::newRow("not downloading") << S::sorted << qint64(7) << "stuck" << false;
        // The record is dated 9 days back but stuck for 7, so a setting of 8 gives no footnote.
        // Time is counted from stuckSince, not from the record's own date.
        QTest::newRow("stuck less than the setting") << S::downloading << qint64(8) << "stuck" << false;
        QTest::newRow("other series") << S::downloading << qint64(7) << "other series" << false;
        QTest::newRow("record already sorted") << S::downloading << qint64(7) << "sorted record" << false;
        QTest::newRow("abandoned") << S::downloading << qint64(7) << "abandoned" << false;
        QTest::newRow("snoozed, another stuck") << S::downloading << qint64(7) << "snoozed plus stuck" << true;
        QTest::newRow("snoozed alone") << S::downloading << qint64(7) << "snoozed" << false;
        QTest::newRow("snooze over") << S::downloading << qint64(7) << "snooze over" << true;
    }
    void stallFootnote() {
        QFETCH(ShowStatus::State, state);
        QFETCH(qint64, nudgeDays);
        QFETCH(QString, variant);
        QFETCH(bool, expected);
        SeriesStore store;
        Show show = series(QStringLiteral("Lost"), state);
        const Show other = series(QStringLiteral("Other"));
        // All dates are derived from the store's own clock and not from kNow, so that they line up
        // with the time used for the stall check.
        const QDateTime now = store.clock.now();
        DownloadRecord r = record(variant == QLatin1String("other series") ? other : show, QStringLiteral("S01E01"),
                                  DownloadRecord::State::downloading, now.addDays(-9));
        // Exactly seven days, which makes "stuck a week" a test of the inclusive limit.
        r.stuckSince = now.addDays(-7);
        if (variant == QLatin1String("sorted record"))
            r.state = DownloadRecord::State::sorted;
        if (variant == QLatin1String("abandoned"))
            r.staleAbandoned = true;
        // The list holds a copy of r, so changes to r have to be made before this point and later
        // ones go through history[0].
        QList<DownloadRecord> history{r};
        // The prefix matches all three snooze variants. A snooze ending exactly now is already
        // over, while one ending a second later still hides the footnote.
        if (variant.startsWith(QLatin1String("snooze")))
            history[0].staleSnoozedUntil = variant == QLatin1String("snooze over") ? now : now.addSecs(1);
        // The second record has no snooze, so one snoozed download must not silence another that
        // is stuck in the same series.
        if (variant == QLatin1String("snoozed plus stuck"))
            history.append(record(show, QStringLiteral("S01E02"), DownloadRecord::State::downloading, now.addDays(-8)));
        if (variant == QLatin1String("snoozed plus stuck"))
            history[1].stuckSince = now.addDays(-7);
        store->setHistory(history);
        AppSettings settings = store->settings();
        settings.staleNudgeDays = nudgeDays;
        store->setSettings(settings);
        store->setShows({show, other});
        ShowRow row(show, *store, false, false, {}, store.posters());
        // isHidden reads the label's own flag and works although the row is never shown; isVisible
        // would be false for any child of an unshown window. The text is checked in hidden cases
        // as well, so it must not depend on the outcome.
        QCOMPARE(!row.stallLabel()->isHidden(), expected);
        QCOMPARE(row.stallLabel()->text(), QStringLiteral("Possible stalled item in recents"));
    }

    // The filled part is never narrower than 6 in these cases: 300 * 0.01 would be 3 and is raised
    // to 6, while 300 * 0.5 gives the plain 150.
    void progressFill() {
        QCOMPARE(ProgressStrip::fillWidth(300, 0), 6.0);
        QCOMPARE(ProgressStrip::fillWidth(300, 0.01), 6.0);
        QCOMPARE(ProgressStrip::fillWidth(300, 0.5), 150.0);
        QCOMPARE(ProgressStrip::fillWidth(300, 1), 300.0);
        SeriesStore store;
        Show show = series(QStringLiteral("Lost"), ShowStatus::State::downloading);
        show.status.progress = 0.4;
        ShowRow row(show, *store, false, false, {}, store.posters());
        // The strip's parent is what gets hidden or shown, so the flag has to be read there and
        // not on the strip itself.
        QVERIFY(!row.progressStrip()->parentWidget()->isHidden());
        QCOMPARE(row.progressStrip()->progress(), 0.4);
        row.setShow(series(QStringLiteral("Lost"), ShowStatus::State::sorted), false, false);
        QVERIFY(row.progressStrip()->parentWidget()->isHidden());
    }

    // Each small painted piece keeps its drawing between paints; after any input changes it must
    // paint as a piece built with the new inputs.
    void switchRepaints_data() {
        using Change = std::function<void(SubscriptionSwitch&)>;
        QTest::addColumn<Change>("before");
        QTest::addColumn<Change>("after");
        QTest::addColumn<qreal>("firstDpr");
        QTest::addColumn<qreal>("finalDpr");
        // These functions are stored in the table and run later, after this slot has returned, so
        // they must not refer to its local variables.
        const Change off = [](SubscriptionSwitch& s) { s.setOn(false); };
        const Change on = [](SubscriptionSwitch& s) { s.setOn(true); };
        QTest::newRow("turned on") << off << on << 1.0 << 1.0;
        QTest::newRow("turned off") << on << off << 2.0 << 2.0;
        // Being shown beforehand lets the knob move gradually. The change waits until the offset
        // reaches its end value of 6, because a comparison made midway would see the knob in
        // between.
        QTest::newRow("knob slides while shown")
            << Change([](SubscriptionSwitch& s) {
                   s.setOn(false);
                   s.show();
               })
            << Change([](SubscriptionSwitch& s) {
                   s.setOn(true);
                   QTRY_COMPARE(s.knobOffset(), 6.0);
                   s.hide();
               })
            << 1.0 << 1.0;
        QTest::newRow("dark theme") << off << Change([](SubscriptionSwitch& s) {
            // The theme is global state, not a property of the switch, so a kept drawing has to
            // notice a change that no setter reported. Setting the value again makes this change
            // describe the full final state by itself.
            Palette::applyTheme(AppTheme::dark);
            s.setOn(false);
        }) << 1.0 << 1.0;
        // Both changes are the same, so only the pixel ratio differs; a drawing kept from ratio 1
        // must not be reused at ratio 2.
        QTest::newRow("finer screen") << on << on << 1.0 << 2.0;
        QTest::newRow("fractional screen") << on << off << 1.0 << 1.5;
    }
    void switchRepaints() {
        using Change = std::function<void(SubscriptionSwitch&)>;
        QFETCH(Change, before);
        QFETCH(Change, after);
        QFETCH(qreal, firstDpr);
        QFETCH(qreal, finalDpr);
        // Restores the light theme whenever the function is left, including an early return from a
        // failed check. Otherwise the dark row would leak its colours into the tests that follow.
        const auto light = qScopeGuard([] { Palette::applyTheme(AppTheme::light); });
        compareRepaintWithFresh<SubscriptionSwitch>([] { return std::make_unique<SubscriptionSwitch>(); }, before,
                                                    after, firstDpr, finalDpr);
    }

    void progressStripRepaints_data() {
        using Change = std::function<void(ProgressStrip&)>;
        QTest::addColumn<Change>("before");
        QTest::addColumn<Change>("after");
        QTest::addColumn<qreal>("firstDpr");
        QTest::addColumn<qreal>("finalDpr");
        const auto at = [](double progress, int width) {
            // Captures by value because the returned function outlives this call. The height is
            // left as the strip set it.
            return Change([=](ProgressStrip& s) {
                s.resize(width, s.height());
                s.setProgress(progress);
            });
        };
        QTest::newRow("progress") << at(0.2, 200) << at(0.7, 200) << 1.0 << 1.0;
        QTest::newRow("wider") << at(0.5, 200) << at(0.5, 260) << 2.0 << 2.0;
        QTest::newRow("narrower") << at(0.5, 260) << at(0.5, 200) << 1.0 << 1.0;
        QTest::newRow("dark theme") << at(0.5, 200) << Change([](ProgressStrip& s) {
            Palette::applyTheme(AppTheme::dark);
            s.resize(200, s.height());
            s.setProgress(0.5);
        }) << 1.0 << 1.0;
        QTest::newRow("finer screen") << at(0.5, 200) << at(0.5, 200) << 1.0 << 2.0;
        // At ratio 1.5 a width of 201 is 301.5 device pixels, so this row covers a size that does
        // not fall on whole pixels.
        QTest::newRow("fractional screen") << at(0.5, 200) << at(0.5, 201) << 1.0 << 1.5;
    }
    void progressStripRepaints() {
        using Change = std::function<void(ProgressStrip&)>;
        QFETCH(Change, before);
        QFETCH(Change, after);
        QFETCH(qreal, firstDpr);
        QFETCH(qreal, finalDpr);
        const auto light = qScopeGuard([] { Palette::applyTheme(AppTheme::light); });
        compareRepaintWithFresh<ProgressStrip>([] { return std::make_unique<ProgressStrip>(); }, before, after,
                                               firstDpr, finalDpr);
    }

    // Varies the inputs of the poster one at a time: initials, fill, ink, image and pixel ratio.
    // Going from a poster back to a placeholder checks that the old image does not linger.
    void posterRepaints_data() {
        using Change = std::function<void(PosterView&)>;
        QTest::addColumn<Change>("before");
        QTest::addColumn<Change>("after");
        QTest::addColumn<qreal>("firstDpr");
        QTest::addColumn<qreal>("finalDpr");
        const QColor fill = rgbF(0.55, 0.35, 1.0, 0.25);
        const QColor ink = rgbF(0.55, 0.35, 1.0);
        const auto placeholder = [](const QString& initials, const QColor& fill, const QColor& ink) {
            return Change([=](PosterView& p) { p.setPoster(std::nullopt, initials, fill, ink); });
        };
        const auto poster = [=](const QString& name) {
            return Change([=](PosterView& p) { p.setPoster(posterUrl(name), QStringLiteral("LO"), fill, ink); });
        };
        QTest::newRow("initials") << placeholder(QStringLiteral("LO"), fill, ink)
                                  << placeholder(QStringLiteral("BB"), fill, ink) << 1.0 << 1.0;
        QTest::newRow("fill") << placeholder(QStringLiteral("LO"), fill, ink)
                              << placeholder(QStringLiteral("LO"), rgbF(0.9, 0.45, 0.45, 0.3), ink) << 2.0 << 2.0;
        QTest::newRow("initials colour") << placeholder(QStringLiteral("LO"), fill, ink)
                                         << placeholder(QStringLiteral("LO"), fill, rgbF(0.2, 0.7, 0.3)) << 1.0 << 1.0;
        QTest::newRow("poster arrives") << placeholder(QStringLiteral("LO"), fill, ink) << poster(QStringLiteral("a"))
                                        << 2.0 << 2.0;
        QTest::newRow("another poster") << poster(QStringLiteral("a")) << poster(QStringLiteral("b")) << 1.0 << 1.0;
        QTest::newRow("poster gone") << poster(QStringLiteral("a")) << placeholder(QStringLiteral("LO"), fill, ink)
                                     << 1.0 << 1.0;
        QTest::newRow("finer screen") << poster(QStringLiteral("a")) << poster(QStringLiteral("a")) << 1.0 << 2.0;
        QTest::newRow("fractional screen") << poster(QStringLiteral("a")) << placeholder(QStringLiteral("LO"), fill, ink)
                                           << 1.0 << 1.5;
    }
    void posterRepaints() {
        using Change = std::function<void(PosterView&)>;
        QFETCH(Change, before);
        QFETCH(Change, after);
        QFETCH(qreal, firstDpr);
        QFETCH(qreal, finalDpr);
        // The loader holds both images, so nothing is fetched.
        PosterLoader loader(QStringLiteral("http://127.0.0.1:9"));
        loader.remember(posterUrl(QStringLiteral("a")), posterImage(QColor(200, 120, 40), QColor(30, 40, 90)));
        loader.remember(posterUrl(QStringLiteral("b")), posterImage(QColor(20, 160, 140), QColor(240, 230, 200)));
        compareRepaintWithFresh<PosterView>([&] { return std::make_unique<PosterView>(&loader); }, before, after,
                                            firstDpr, finalDpr);
        // Guards the setup: a URL that did not match a remembered image would start a request, and
        // the comparison would then run without the intended poster.
        QCOMPARE(loader.requestsStarted(), 0);
    }

    void namesAndSharingArePlainText() {
        SeriesStore store;
        // The name holds an ampersand and tags, which a label that detects rich text could
        // interpret. It has to come back unchanged, and the initials take the first character of
        // the first two words, hence "L&".
        Show show = series(QStringLiteral("Law & Order <b>SVU</b>"));
        DownloadRecord seeding = record(show, QStringLiteral("S01E01"), DownloadRecord::State::sorted, store.clock.now());
        seeding.isSeeding = true;
        seeding.seedRatio = 1.25;
        store->setHistory({seeding});
        ShowRow row(show, *store, false, false, {}, store.posters());
        QCOMPARE(row.nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(row.nameLabel()->text(), show.name);
        QCOMPARE(row.badge()->text(), QStringLiteral("Subscribed"));
        QVERIFY(!row.sharingLabel()->isHidden());
        QVERIFY(row.sharingLabel()->text().startsWith(QStringLiteral("Sharing")));
        QCOMPARE(row.poster()->initials(), QStringLiteral("L&"));
        // The row is updated through setShow with the edited copy, so the badge has to be
        // recomputed there and not only on construction.
        show.isEnabled = false;
        row.setShow(show, false, false);
        QCOMPARE(row.badge()->text(), QStringLiteral("Not subscribed"));
        QVERIFY(row.badge()->toolTip().startsWith(QStringLiteral("Not following this series")));
    }
};

GF_TEST(SeriesRowTests)

} // namespace tst_series_row

#include "tst_series_row.moc"
