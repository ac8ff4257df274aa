#include "app/content_parts.h"
#include "app/status_strip.h"
#include "support/quiet_store.h"
#include "support/test_registry.h"
#include "views/shared/palette_colors.h"
#include "watch/pause_prompt.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace tst_status_strip {

namespace {

const QColor active = Palette::rgb(0.55, 0.75, 1.0);
const QColor idle = Palette::rgb(0.45, 0.85, 0.55);

// Answers the store's question at once and notes what was asked.
struct AnsweringPrompt : PausePrompt {
    bool answer = false;
    QStringList titles;
    QList<QStringList> buttons;
    bool ask(const QString& title, const QString&, const QString& confirmTitle, const QString& cancelTitle) override {
        titles << title;
        buttons << QStringList{confirmTitle, cancelTitle};
        return answer;
    }
};

struct StripFixture {
    QuietStore store;
    std::unique_ptr<StatusStrip> strip;

    StripFixture() {
        // Not due: a sweep started here ends at once without searching anything.
        strip = std::make_unique<StatusStrip>(*store.get(), active, idle);
    }
    void setPaused(bool paused) {
        AppSettings settings = store->settings();
        settings.paused = paused;
        store->setSettings(settings);
    }
};

// Catches the dot's step timer as it fires. The timer is a member of the dot with no parent to
// find it by: it is the one timer that lies within the dot's own object.
struct StepTimerCatcher : QObject {
    explicit StepTimerCatcher(const PulseDot* dot) : dot(quintptr(dot)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            if (auto* candidate = qobject_cast<QTimer*>(watched);
                candidate && quintptr(candidate) >= dot && quintptr(candidate) < dot + sizeof(PulseDot))
                timer = candidate;
        return QObject::eventFilter(watched, event);
    }
    const quintptr dot;
    QPointer<QTimer> timer;
};

} // namespace

class StatusStripTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An unusable engine wins over paused, paused over checking, checking over the countdown; the
    // dot says the same: red for the failure, purple paused, blue checking, green listening.
    void texts_data() {
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("dot");
        const QColor paused = Palette::brandPurple();
        const QColor failure = Palette::rgb(0.85, 0.42, 0.42);
        QTest::newRow("idle") << false << false << false << qint64(3197)
                              << "Listening for new episodes \u00b7 next check in 53m 17s" << idle;
        QTest::newRow("idle, an hour") << false << false << false << qint64(3600)
                                       << "Listening for new episodes \u00b7 next check in 1h 0m" << idle;
        QTest::newRow("checking") << false << false << true << qint64(3197) << "Checking now\u2026" << active;
        QTest::newRow("paused") << false << true << false << qint64(3197)
                                << "Paused \u00b7 nothing is checked or downloaded" << paused;
        QTest::newRow("paused while a sweep runs") << false << true << true << qint64(3197)
                                                   << "Paused \u00b7 nothing is checked or downloaded" << paused;
        QTest::newRow("engine unavailable") << true << false << false << qint64(3197)
                                            << "Download engine unavailable \u2014 the download daemon is missing"
                                            << failure;
        QTest::newRow("engine unavailable, paused, checking")
            << true << true << true << qint64(3197) << "Download engine unavailable \u2014 the download daemon is missing"
            << failure;
    }
    void texts() {
        QFETCH(bool, unavailable);
        QFETCH(bool, paused);
        QFETCH(bool, checking);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QFETCH(QColor, dot);
        StripFixture f;
        f.strip->show();
        if (unavailable)
            f.store->noteMissingDaemon();
        f.setPaused(paused);
        f.store->setIsChecking(checking);
        f.store->setSecondsUntilNextCheck(seconds);
        QVERIFY2(f.strip->shownText().startsWith(text), qPrintable(f.strip->shownText()));
        QCOMPARE(f.strip->dot()->colour(), dot);
        // Disabled only while checking; paused it looks enabled.
        QCOMPARE(f.strip->checkNowButton()->isEnabled(), !checking);
        QCOMPARE(f.strip->checkNowButton()->textColour(),
                 checking ? Palette::disabledInk() : Palette::secondaryInk());
        QCOMPARE(f.strip->checkNowButton()->text(), QStringLiteral("Check now"));
        f.store->setIsChecking(false);
    }

    // The countdown's every second reaches the text while the strip is on screen.
    void countsDown() {
        StripFixture f;
        f.strip->show();
        f.store->setSecondsUntilNextCheck(61);
        QCOMPARE(f.strip->shownText(), QStringLiteral("Listening for new episodes \u00b7 next check in 1m 1s"));
        f.store->setSecondsUntilNextCheck(60);
        QCOMPARE(f.strip->shownText(), QStringLiteral("Listening for new episodes \u00b7 next check in 1m 0s"));
        f.store->setSecondsUntilNextCheck(59);
        QCOMPARE(f.strip->shownText(), QStringLiteral("Listening for new episodes \u00b7 next check in 59s"));
    }

    // A press marks the sweep as running before it starts; the sweep ends and resets the
    // countdown.
    void checkNowStartsSweep() {
        StripFixture f;
        f.store->setSecondsUntilNextCheck(5);
        // What the strip showed at each change of the flag.
        QStringList seen;
        QObject::connect(f.store.get(), &WatchlistStore::isCheckingChanged, f.strip.get(),
                         [&] { seen << f.strip->shownText(); });
        f.strip->show();
        QTest::mouseClick(f.strip->checkNowButton(), Qt::LeftButton);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), QStringLiteral("Checking now\u2026"));
        QTRY_VERIFY(!f.store->isChecking());
        QCOMPARE(f.store->secondsUntilNextCheck(), qint64(f.store->settings().checkIntervalMinutes) * 60);
        QTRY_COMPARE(f.strip->shownText(), QStringLiteral("Listening for new episodes \u00b7 next check in 1h 0m"));
    }

    // While a sweep runs the button is off and a direct call starts no second sweep (which would
    // clear the flag when it ended).
    void checkNowWhileChecking() {
        StripFixture f;
        f.store->setIsChecking(true);
        f.store->setSecondsUntilNextCheck(77);
        QVERIFY(!f.strip->checkNowButton()->isEnabled());
        f.strip->checkNow();
        QTest::qWait(200);
        QVERIFY(f.store->isChecking());
        QCOMPARE(f.store->secondsUntilNextCheck(), qint64(77));
        f.store->setIsChecking(false);
    }

    // Paused, the button asks whether to resume, as a found release does; resuming starts the
    // sweep, keeping paused changes nothing. A second press while the question shows asks no more.
    void checkNowWhilePaused_data() {
        QTest::addColumn<bool>("resume");
        QTest::newRow("resume") << true;
        QTest::newRow("keep paused") << false;
    }
    void checkNowWhilePaused() {
        QFETCH(bool, resume);
        StripFixture f;
        AnsweringPrompt prompt;
        prompt.answer = resume;
        f.store->setPausePrompt(&prompt);
        f.setPaused(true);
        f.store->setSecondsUntilNextCheck(77);
        f.strip->show();
        QVERIFY(f.strip->checkNowButton()->isEnabled());
        QSignalSpy checking(f.store.get(), &WatchlistStore::isCheckingChanged);
        QTest::mouseClick(f.strip->checkNowButton(), Qt::LeftButton);
        QTest::mouseClick(f.strip->checkNowButton(), Qt::LeftButton);
        QTRY_COMPARE(prompt.titles.size(), 1);
        QTest::qWait(100);
        QCOMPARE(prompt.titles.size(), 1);
        QCOMPARE(prompt.titles.first(), QStringLiteral("Downloads are paused"));
        QCOMPARE(prompt.buttons.first(), (QStringList{QStringLiteral("Resume"), QStringLiteral("Keep Paused")}));
        QCOMPARE(f.store->settings().paused, !resume);
        if (resume) {
            QVERIFY(checking.count() >= 1);
            QTRY_VERIFY(!f.store->isChecking());
        } else {
            QCOMPARE(checking.count(), 0);
            QCOMPARE(f.store->secondsUntilNextCheck(), qint64(77));
            QCOMPARE(f.strip->shownText(), QStringLiteral("Paused \u00b7 nothing is checked or downloaded"));
            // Asked again on the next press: the user asked, unlike a found release's prompt.
            QTest::mouseClick(f.strip->checkNowButton(), Qt::LeftButton);
            QTRY_COMPARE(prompt.titles.size(), 2);
        }
        f.store->setPausePrompt(nullptr);
    }

    // The pulse runs only while the strip is on screen: hiding its window stops it (nothing then
    // wakes the program for it), showing the window again starts it again.
    void pulse() {
        QWidget window; // outlives the strip the fixture deletes
        StripFixture f;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(f.strip.get());
        QVERIFY(!f.strip->pulse());
        QCOMPARE(f.strip->dot()->opacity(), 1.0);
        window.show();
        QVERIFY(f.strip->pulse());
        QVERIFY(f.strip->dot()->isPulsing());
        qreal lowest = 1.0;
        for (int i = 0; i < 12; ++i) {
            QTest::qWait(100);
            lowest = std::min(lowest, f.strip->dot()->opacity());
        }
        QVERIFY2(lowest < 0.6 && lowest >= PulseDot::kLowOpacity - 0.001, qPrintable(QString::number(lowest)));

        window.hide();
        QVERIFY(!f.strip->pulse());
        QVERIFY(!f.strip->dot()->isPulsing());
        const qreal held = f.strip->dot()->opacity();
        QTest::qWait(300);
        QCOMPARE(f.strip->dot()->opacity(), held);

        window.show();
        QVERIFY(f.strip->pulse());
        QVERIFY(f.strip->dot()->isPulsing());
    }

    // A slow fade needs no more than a dozen steps a second; each step wakes the program and
    // repaints the window, so the dot steps on a timer of its own, slow enough for an idle open
    // window to cost little, and stopped with the window hidden. (bench/idle_footprint measures
    // what the shown window costs.)
    void pulseStepsSlowly() {
        QWidget window; // outlives the strip the fixture deletes
        StripFixture f;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(f.strip.get());
        StepTimerCatcher steps(f.strip->dot());
        QCoreApplication::instance()->installEventFilter(&steps);
        window.show();
        QTRY_VERIFY(steps.timer);
        QCoreApplication::instance()->removeEventFilter(&steps);
        QVERIFY(steps.timer->isActive());
        // At most 16 steps a second, and still a fade, not a blink: at least 3.
        const int interval = steps.timer->interval();
        QVERIFY2(interval * 16 >= 1000 && interval * 3 <= 1000, qPrintable(QString::number(interval)));

        window.hide();
        QVERIFY(!steps.timer->isActive());
        window.show();
        QVERIFY(steps.timer->isActive());
    }
};

class PauseAllButtonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labels() {
        const PauseAllButton::Label running = PauseAllButton::label(false);
        QCOMPARE(running.text, QStringLiteral("Pause All"));
        QCOMPARE(running.textColour, Palette::accentText());
        QVERIFY(!running.fill);
        const PauseAllButton::Label paused = PauseAllButton::label(true);
        QCOMPARE(paused.text, QStringLiteral("Resume"));
        QCOMPARE(paused.textColour, QColor(Qt::white));
        QCOMPARE(paused.fill, std::optional<QColor>(Palette::purpleFill()));
    }

    // Two presses: paused (and said so), then resumed with a forced sweep; the pill keeps its
    // width through both.
    void pressTwice() {
        QuietStore store;
        PauseAllButton button(*store.get());
        button.show();
        const QSize size = button.sizeHint();
        QVERIFY(!button.showsPaused());
        QCOMPARE(button.toolTip(), QStringLiteral("Stop all downloads and checks"));

        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(store->settings().paused);
        QVERIFY(button.showsPaused());
        QCOMPARE(button.text(), QStringLiteral("Resume"));
        QCOMPARE(button.toolTip(), QStringLiteral("Resume checking and downloading"));
        QCOMPARE(button.sizeHint(), size);
        QCOMPARE(store->activity().first().message, QStringLiteral("Paused: no checks or downloads until you resume"));

        QSignalSpy checking(store.get(), &WatchlistStore::isCheckingChanged);
        QTest::mouseClick(&button, Qt::LeftButton);
        QVERIFY(!store->settings().paused);
        QVERIFY(!button.showsPaused());
        QCOMPARE(button.text(), QStringLiteral("Pause All"));
        QCOMPARE(button.toolTip(), QStringLiteral("Stop all downloads and checks"));
        QCOMPARE(button.sizeHint(), size);
        QCOMPARE(store->activity().first().message.left(7), QStringLiteral("Resumed"));
        // Resuming starts a forced sweep.
        QVERIFY(checking.count() >= 1);
        QTRY_VERIFY(!store->isChecking());
    }

    // Outside the capsule's rounded ends a press is no press.
    void hitArea() {
        QuietStore store;
        PauseAllButton button(*store.get());
        button.resize(button.sizeHint());
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(!store->settings().paused);
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QVERIFY(store->settings().paused);
    }
};

GF_TEST(StatusStripTest)
GF_TEST(PauseAllButtonTest)

} // namespace tst_status_strip

#include "tst_status_strip.moc"
