/*
 * Runs a Notifier against a fake notification server on a private bus and checks what it sends,
 * which signals it accepts as clicks, what a click leads to and when an open notification is
 * forgotten. Fixture ties the parts together and records taps and opened links, and its show()
 * returns only once the new id can be clicked. To prove that a signal was ignored, a test sends a
 * genuine click on a sentinel notification afterwards and looks at what arrived before it. Other
 * tests replace the server with none, or with one that does not reply, or destroy the notifier
 * while it still has work under way.
 */
#include "app/notifier.h"
#include "support/fake_notification_server.h"
#include "support/private_bus.h"
#include "support/test_registry.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>
#include <memory>

namespace tst_notifier {

namespace {

// Upper case without braces, the same form clickSentinel() posts. Results are compared as QUuid,
// where letter case no longer matters.
const QString showA = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString movieA = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// Both ids are optional because a click on a notification with no usable id is still a tap, just
// one with two empty values.
struct Tap {
    std::optional<QUuid> showID;
    std::optional<QUuid> movieID;
};

// A private bus with a fake server on it and a notifier on its own connection that records what a
// click does.
struct Fixture {
    // The bus comes first so that the notifier and the server, both connected to it, are destroyed
    // before it.
    PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<Notifier> notifier;
    QList<Tap> taps;
    QList<QUrl> opened;

    // With withServer false the server object is still built but does not own the service name.
    // Its call list can then be checked for staying empty, and a test can let it claim the name
    // later.
    bool start(bool withServer = true) {
        if (!bus.start())
            return false;
        server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")));
        if (withServer && !server->claim())
            return false;
        notifier = std::make_unique<Notifier>(bus.connect(QStringLiteral("app")));
        // This handler and the URL opener below capture this, so a Fixture has to stay at the
        // address where it was started.
        notifier->onTap = [this](std::optional<QUuid> s, std::optional<QUuid> m) {
            taps.append({s, m});
        };
        notifier->setUrlOpener([this](const QUrl& url) { opened.append(url); });
        return true;
    }

    // Posts and waits until the server has it and the notifier knows its id; returns the id.
    uint show(const NotificationUserInfo& info, bool withSound = true,
              const QString& title = QStringLiteral("Example Show"),
              const QString& body = QStringLiteral("S01E01 downloaded and sorted.")) {
        // Counted before posting, so the wait ends on this post's call and not an older one.
        // Taking the last call's id is right only while no other post is under way. A timeout
        // gives 0, which the protocol does not use as an id.
        const qsizetype before = server->calls().size();
        notifier->post(title, body, info, withSound);
        if (!QTest::qWaitFor([&] { return server->calls().size() > before; }, 5000))
            return 0;
        const uint id = server->calls().last().id;
        if (!QTest::qWaitFor([&] { return notifier->openNotifications().contains(id); }, 5000))
            return 0;
        return id;
    }

    // A notification about a series of its own, clicked for real: once its tap arrives, everything the
    // bus delivered before it has been handled too.
    bool clickSentinel(const QUuid& sentinel, FakeNotificationServer& from) {
        // The server is a parameter because after a takeover the one that receives this post is no
        // longer the fixture's own.
        const qsizetype before = from.calls().size();
        notifier->post(QStringLiteral("Sentinel"), QStringLiteral("Last"),
                       {{QStringLiteral("showID"), sentinel.toString(QUuid::WithoutBraces).toUpper()}},
                       false);
        if (!QTest::qWaitFor([&] { return from.calls().size() > before; }, 5000))
            return false;
        const uint id = from.calls().last().id;
        if (!QTest::qWaitFor([&] { return notifier->openNotifications().contains(id); }, 5000))
            return false;
        from.emitActionInvoked(id);
        // Waits for the sentinel to be the latest tap, not merely for some tap, since an earlier
        // click may already have added one. The id has to be new for each call, or an old tap
        // could end the wait.
        return QTest::qWaitFor([&] { return !taps.isEmpty() && taps.last().showID == sentinel; }, 5000);
    }
};

// Waits until the bus daemon has handled everything this connection sent before.
void roundTrip(QDBusConnection& connection) {
    // Sending only queues a message, while this call blocks until the reply. The daemon handles
    // one connection's messages in order, so a reply to GetId means the signals sent earlier have
    // been passed on. The answer itself is not used.
    connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

// Builds a signal without a destination, so it goes out as a broadcast. It looks just like a
// genuine click, with the id first and then the action key, and only the connection that sends it
// differs.
QDBusMessage actionInvoked(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(Notifier::objectPath(), Notifier::serviceName(),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    return signal;
}

// Runs a function when a D-Bus signal it is connected to arrives.
class SignalHook : public QObject {
    Q_OBJECT
public:
    std::function<void()> run;
public Q_SLOTS:
    // Takes no parameters although ActionInvoked carries two: Qt D-Bus lets a slot leave out
    // trailing arguments.
    void fire() {
        if (run)
            run();
    }
};

// A notification server that takes every call in and never answers.
class SilentServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public Q_SLOTS:
    QStringList GetCapabilities(const QDBusMessage& message) {
        // A delayed reply tells Qt D-Bus not to answer when the slot returns, so the empty list
        // below goes nowhere and the caller is left waiting.
        message.setDelayedReply(true);
        return {};
    }
};

} // namespace

// Each test starts a Fixture of its own, so calls, ids and taps do not carry over from one to the
// next.
class NotifierTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notifyCarriesTheContent_data() {
        QTest::addColumn<bool>("withSound");
        QTest::newRow("sound") << true;
        QTest::newRow("silent") << false;
    }
    void notifyCarriesTheContent() {
        QFETCH(bool, withSound);
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        const uint first = f.show({{QStringLiteral("showID"), showA}}, withSound);
        QVERIFY(first != 0);
        const NotifyCall call = f.server->calls().first();
        QCOMPARE(call.appName, QStringLiteral("Glimmerfen"));
        // Zero asks the server for a new notification instead of replacing one that is showing.
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, QStringLiteral("Example Show"));
        QCOMPARE(call.body, QStringLiteral("S01E01 downloaded and sorted."));
        // Actions travel as pairs of key and label. The key "default" is the one a click on the
        // notification reports back.
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open Glimmerfen")}));
        QCOMPARE(call.expireTimeout, -1);
        // The user info stays in memory: nothing of it goes to the server.
        QVERIFY(!call.hints.contains(QStringLiteral("showID")));
        // The two sound hints exclude each other: one names the sound to play, the other asks for
        // silence, and the one that does not apply must be absent rather than false.
        if (withSound) {
            QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(),
                     QStringLiteral("message-new-instant"));
            QVERIFY(!call.hints.contains(QStringLiteral("suppress-sound")));
        } else {
            QVERIFY(!call.hints.contains(QStringLiteral("sound-name")));
            QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        }
        // The same notification again is a second one, not a replacement.
        const uint second = f.show({{QStringLiteral("showID"), showA}}, withSound);
        QVERIFY(second != 0 && second != first);
        QCOMPARE(f.server->calls().last().replacesId, 0u);
        QCOMPARE(f.notifier->openNotifications().size(), 2);
    }

    void bodyIsEscapedOnlyForMarkupServers_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("expected");
        // The body has both angle brackets and an ampersand. The ampersand must be escaped once
        // only: a second pass would turn &lt; into &amp;lt; and no longer match.
        const QString escaped =
            QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; S01E01 downloaded and sorted.");
        const QString plain = QStringLiteral("<b>Tom & Jerry</b> S01E01 downloaded and sorted.");
        QTest::newRow("markup") << QStringList{QStringLiteral("actions"), QStringLiteral("body"),
                                               QStringLiteral("body-markup")}
                                << escaped;
        QTest::newRow("plain text") << QStringList{QStringLiteral("actions"), QStringLiteral("body")}
                                    << plain;
        // A server that lists nothing is treated like one without markup, so the body goes out as
        // it was written.
        QTest::newRow("no capabilities") << QStringList{} << plain;
    }
    void bodyIsEscapedOnlyForMarkupServers() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, expected);
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        // Has to come before the post, since the form of the body depends on the capabilities the
        // server reports.
        f.server->setCapabilities(capabilities);
        QVERIFY(f.show({}, true, QStringLiteral("<i>Tom & Jerry</i>"),
                       QStringLiteral("<b>Tom & Jerry</b> S01E01 downloaded and sorted.")) != 0);
        QCOMPARE(f.server->calls().first().body, expected);
        // The title is plain text by the protocol, never escaped.
        QCOMPARE(f.server->calls().first().summary, QStringLiteral("<i>Tom & Jerry</i>"));
    }

    void clickActs_data() {
        QTest::addColumn<NotificationUserInfo>("info");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<bool>("tapped");
        QTest::addColumn<QString>("showID");
        QTest::addColumn<QString>("movieID");
        const QString url = QStringLiteral("openURL");
        const QString show = QStringLiteral("showID");
        const QString movie = QStringLiteral("movieID");
        // A row expects either an opened link or a tap, not both. An empty id string stands for an
        // id that must be missing from the tap.
        QTest::newRow("series and film")
            << NotificationUserInfo{{show, showA}, {movie, movieA}} << QString() << true << showA << movieA;
        QTest::newRow("film only") << NotificationUserInfo{{movie, movieA}} << QString() << true << QString()
                                   << movieA;
        QTest::newRow("lower-case id")
            << NotificationUserInfo{{show, showA.toLower()}} << QString() << true << showA << QString();
        // The film id is a real one in braces. QUuid alone would parse that form, so this row
        // holds the notifier to the bare form. Both ids are dropped, yet the click still counts as
        // a tap.
        QTest::newRow("bad ids") << NotificationUserInfo{{show, QStringLiteral("not-a-uuid")},
                                                         {movie, QStringLiteral("{") + movieA + u'}'}}
                                 << QString() << true << QString() << QString();
        QTest::newRow("nothing") << NotificationUserInfo{} << QString() << true << QString() << QString();
        // The series id is valid as well, but an accepted link takes the whole click and no tap
        // follows.
        QTest::newRow("https link wins")
            << NotificationUserInfo{{url, QStringLiteral("https://example.org/a?b=1")}, {show, showA}}
            << QStringLiteral("https://example.org/a?b=1") << false << QString() << QString();
        QTest::newRow("http link") << NotificationUserInfo{{url, QStringLiteral("HTTP://example.org/")}}
                                   << QStringLiteral("http://example.org/") << false << QString()
                                   << QString();
        // Only the link is refused: the click falls back to the ids beside it, as if no link had
        // been given.
        QTest::newRow("file link passed over")
            << NotificationUserInfo{{url, QStringLiteral("file:///etc/passwd")}, {show, showA}} << QString()
            << true << showA << QString();
        QTest::newRow("custom scheme passed over")
            << NotificationUserInfo{{url, QStringLiteral("glimmerfen://show/x")}, {movie, movieA}}
            << QString() << true << QString() << movieA;
        // Starting with two slashes, the link has a host but no scheme. With no ids to fall back
        // on, the result is a tap with both values empty.
        QTest::newRow("relative link passed over")
            << NotificationUserInfo{{url, QStringLiteral("//example.org/")}} << QString() << true << QString()
            << QString();
        // The space in the host name makes the QUrl invalid, although the text begins with http.
        QTest::newRow("unparsable link passed over")
            << NotificationUserInfo{{url, QStringLiteral("http://exa mple.org/")}, {show, showA}} << QString()
            << true << showA << QString();
    }
    void clickActs() {
        QFETCH(NotificationUserInfo, info);
        QFETCH(QString, opened);
        QFETCH(bool, tapped);
        QFETCH(QString, showID);
        QFETCH(QString, movieID);
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        const uint id = f.show(info);
        QVERIFY(id != 0);
        f.server->emitActionInvoked(id);
        if (tapped) {
            QTRY_COMPARE(f.taps.size(), 1);
            QCOMPARE(f.taps.first().showID, showID.isEmpty() ? std::nullopt : std::optional(QUuid(showID)));
            QCOMPARE(f.taps.first().movieID,
                     movieID.isEmpty() ? std::nullopt : std::optional(QUuid(movieID)));
            QVERIFY(f.opened.isEmpty());
        } else {
            QTRY_COMPARE(f.opened.size(), 1);
            QCOMPARE(f.opened.first(), QUrl(opened));
            // A tap would come through a queued call, so the event loop gets a little time before
            // its absence is checked.
            QTest::qWait(50);
            QVERIFY(f.taps.isEmpty());
        }
    }

    void tapHandlerIsReadWhenTheTapRuns() {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        f.notifier->onTap = nullptr;
        // Goes straight to the notifier without a bus signal. The handler is null at this moment,
        // so a tap can arrive only if the handler is looked up later, when the queued call runs.
        f.notifier->handleResponse({{QStringLiteral("showID"), showA}});
        // Set after the click but before the queued call runs: it is the one that runs.
        f.notifier->onTap = [&f](std::optional<QUuid> s, std::optional<QUuid> m) {
            f.taps.append({s, m});
        };
        QTRY_COMPARE(f.taps.size(), 1);
        // None set: a click does nothing (and does not fail).
        f.notifier->onTap = nullptr;
        f.notifier->handleResponse({{QStringLiteral("showID"), showA}});
        // No event can be awaited for something that must not happen. The count staying at 1 shows
        // that the second response added nothing.
        QTest::qWait(20);
        QCOMPARE(f.taps.size(), 1);
    }

    void onlyTheServerCanClick_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("tapped");
        QTest::newRow("forged broadcast") << QStringLiteral("broadcast") << false;
        QTest::newRow("forged signal sent to the app") << QStringLiteral("direct") << false;
        QTest::newRow("another server took the name") << QStringLiteral("takeover") << false;
        QTest::newRow("closed before the click") << QStringLiteral("closed") << false;
        QTest::newRow("another action") << QStringLiteral("otherAction") << false;
        QTest::newRow("id never posted") << QStringLiteral("unknownId") << false;
        QTest::newRow("forged close, then a real click") << QStringLiteral("forgedClose") << true;
    }
    // Each row plays one sequence of signals against a notification that is really open, then has
    // the sentinel clicked. Whatever the notifier accepted must by then stand in front of the
    // sentinel in the list of taps.
    void onlyTheServerCanClick() {
        QFETCH(QString, how);
        QFETCH(bool, tapped);
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        const uint id = f.show({{QStringLiteral("showID"), showA}});
        QVERIFY(id != 0);
        QDBusConnection forger = f.bus.connect(QStringLiteral("forger"));
        QVERIFY(forger.isConnected());
        // The server that gets the sentinel's click; another one after a takeover.
        FakeNotificationServer* real = f.server.get();
        std::unique_ptr<FakeNotificationServer> second;

        if (how == QStringLiteral("broadcast")) {
            forger.send(actionInvoked(id));
            roundTrip(forger);
        } else if (how == QStringLiteral("direct")) {
            // Addressed to the notifier's own connection, so no match rule keeps it out.
            QDBusMessage direct =
                QDBusMessage::createTargetedSignal(f.server->calls().first().sender, Notifier::objectPath(),
                                                   Notifier::serviceName(), QStringLiteral("ActionInvoked"));
            // The destination is taken from the sender of the recorded Notify call, which is the
            // bus name of the notifier's own connection.
            direct << id << QStringLiteral("default");
            forger.send(direct);
            roundTrip(forger);
        } else if (how == QStringLiteral("takeover")) {
            // The name has to be free before the second server can claim it.
            f.server->release();
            second = std::make_unique<FakeNotificationServer>(forger);
            QVERIFY(second->claim());
            // The new server's ids start again at 1: the old notification's id means nothing now.
            second->emitActionInvoked(id);
            // Needed before the sentinel is posted: the new server may give it the same number as
            // the old id, and a click delivered late could then be taken for the sentinel's own.
            roundTrip(forger);
            real = second.get();
        } else if (how == QStringLiteral("closed")) {
            f.server->emitNotificationClosed(id);
            // Waits for the close to take effect, so the click that follows clearly concerns a
            // notification already forgotten.
            QTRY_VERIFY(!f.notifier->openNotifications().contains(id));
            f.server->emitActionInvoked(id);
        } else if (how == QStringLiteral("otherAction")) {
            f.server->emitActionInvoked(id, QStringLiteral("snooze"));
        } else if (how == QStringLiteral("unknownId")) {
            // Only one notification has been posted, so this number belongs to none.
            f.server->emitActionInvoked(id + 7);
        } else if (how == QStringLiteral("forgedClose")) {
            QDBusMessage close = QDBusMessage::createSignal(Notifier::objectPath(), Notifier::serviceName(),
                                                            QStringLiteral("NotificationClosed"));
            // The cast matters: the signal carries two unsigned integers, and a plain 2 would be
            // sent as a signed one, giving a different signature.
            close << id << uint(2);
            forger.send(close);
            roundTrip(forger);
            f.server->emitActionInvoked(id);
        }

        const QUuid sentinel = QUuid::createUuid();
        QVERIFY(f.clickSentinel(sentinel, *real));
        QList<std::optional<QUuid>> seen;
        for (const Tap& t : std::as_const(f.taps))
            seen.append(t.showID);
        // With showA accepted the list reads showA, sentinel; with it ignored, the sentinel alone.
        // Comparing whole lists also catches a click that was acted on twice.
        if (tapped)
            QCOMPARE(seen, (QList<std::optional<QUuid>>{QUuid(showA), sentinel}));
        else
            QCOMPARE(seen, QList<std::optional<QUuid>>{sentinel});
        QVERIFY(f.opened.isEmpty());
    }

    void closedNotificationsAreForgotten() {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        const uint a = f.show({{QStringLiteral("showID"), showA}});
        const uint b = f.show({{QStringLiteral("movieID"), movieA}});
        QVERIFY(a && b);
        f.server->emitNotificationClosed(a, 1);
        // Only the closed id goes: b must stay open, which shows that a close is matched by its
        // id.
        QTRY_COMPARE(f.notifier->openNotifications(), QList<uint>{b});
        // A server that quits takes its notifications with it.
        f.server->release();
        QTRY_VERIFY(f.notifier->openNotifications().isEmpty());
    }

    void withoutAServerNothingHappens() {
        Fixture f;
        // The bus runs but the service name has no owner, unlike the last part of this test, where
        // there is no bus to talk to.
        QVERIFY2(f.start(false), qPrintable(f.bus.errorString()));
        f.notifier->post(QStringLiteral("Example Show"), QStringLiteral("S01E01 downloaded and sorted."),
                         {{QStringLiteral("showID"), showA}}, true);
        QTest::qWait(200);
        QVERIFY(f.notifier->openNotifications().isEmpty());
        // Nothing was kept back to be sent later: a server that comes up sees only new notifications.
        QVERIFY(f.server->claim());
        QTest::qWait(100);
        QVERIFY(f.server->calls().isEmpty());
        // A fresh post gets through once the server is there. The count of 1 below shows that the
        // earlier post did not go out along with it.
        QVERIFY(f.show({{QStringLiteral("movieID"), movieA}}) != 0);
        QCOMPARE(f.server->calls().size(), 1);

        // No bus at all.
        Notifier offline(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("offline-notifier-test")));
        offline.post(QStringLiteral("t"), QStringLiteral("b"), {}, true);
        QTest::qWait(50);
        QVERIFY(offline.openNotifications().isEmpty());
        // Qt keeps connections under their names, so this one is taken out again by the name it
        // was opened with.
        QDBusConnection::disconnectFromBus(QStringLiteral("offline-notifier-test"));
    }

    // Finishing the sends (as a quit does) waits for the server's answer, or for the bus saying
    // there is no server, and for a server that never answers only as long as it was told.
    void finishSendingWaitsForAnAnswer_data() {
        QTest::addColumn<QString>("server");
        // The column is a QString, and QTest converts these plain literals to one.
        QTest::newRow("a server") << "answers";
        QTest::newRow("no server") << "none";
        QTest::newRow("a server that never answers") << "silent";
    }
    void finishSendingWaitsForAnAnswer() {
        QFETCH(QString, server);
        Fixture f;
        QVERIFY2(f.start(server == QLatin1String("answers")), qPrintable(f.bus.errorString()));
        SilentServer silent;
        if (server == QLatin1String("silent")) {
            QDBusConnection connection = f.bus.connect(QStringLiteral("silent"));
            // The object is registered before the name is claimed, so no call can reach the
            // service while there is nothing at its path.
            QVERIFY(connection.registerObject(Notifier::objectPath(), &silent, QDBusConnection::ExportAllSlots));
            QVERIFY(connection.registerService(Notifier::serviceName()));
        }
        QVERIFY(!f.notifier->isSending());
        f.notifier->post(QStringLiteral("Example Show"), QStringLiteral("S01E01 downloaded and sorted."), {}, false);
        // Must be true as soon as post() returns, before the event loop has run. Otherwise a quit
        // right after a post could see nothing to wait for.
        QVERIFY(f.notifier->isSending());
        if (server == QLatin1String("silent")) {
            f.notifier->finishSending(std::chrono::milliseconds(300));
            // The wait ran out without an answer, so the send still counts as under way. The
            // checks further down expect it to have ended, hence the early return.
            QVERIFY(f.notifier->isSending());
            return;
        }
        // The limit is beyond the test's own time limit: a wait that did not end on the answer
        // fails the test.
        f.notifier->finishSending(std::chrono::hours(1));
        QVERIFY(!f.notifier->isSending());
        // With no server the send ends too, but the fake one, which does not own the name, must
        // have recorded nothing.
        QCOMPARE(f.server->calls().size(), server == QLatin1String("answers") ? 1 : 0);
    }

    void notifierGoneWhileWaiting() {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.bus.errorString()));
        const uint id = f.show({{QStringLiteral("showID"), showA}});
        QVERIFY(id != 0);
        // The notifier goes right after it took the click in, while it asks the bus who owns the
        // service, and with a post waiting for the server's capabilities.
        SignalHook hook;
        // A copy of the connection object refers to the same underlying connection. The hook
        // therefore hears the click where the notifier does, and the connection can still be used
        // after the notifier is destroyed.
        QDBusConnection app = f.notifier->bus();
        // Runs inside the delivery of the signal. The post comes first so that two pieces of work,
        // the click and the new notification, are unfinished when the notifier is destroyed.
        hook.run = [&f] {
            f.notifier->post(QStringLiteral("Example Show"), QStringLiteral("Second"), {}, true);
            f.notifier.reset();
        };
        QVERIFY(app.connect(Notifier::serviceName(), Notifier::objectPath(), Notifier::serviceName(),
                            QStringLiteral("ActionInvoked"), &hook, SLOT(fire())));
        f.server->emitActionInvoked(id);
        QTRY_VERIFY(!f.notifier);
        // Leaves time for replies meant for the destroyed notifier to come in. They must not lead
        // to a tap or a crash.
        QTest::qWait(100);
        QVERIFY(f.taps.isEmpty());
        // The one call is from show() above. The post named "Second" was still waiting for the
        // capabilities and must not reach the server.
        QCOMPARE(f.server->calls().size(), 1);
    }
};

GF_TEST(NotifierTest)

} // namespace tst_notifier

#include "tst_notifier.moc"
