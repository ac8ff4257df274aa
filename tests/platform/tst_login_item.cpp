/*
 * Checks how LoginItem turns starting at login on and off through an autostart desktop entry, and
 * how it quotes the program's path there. The quoting cases work on text alone. The others build a
 * ScopedConfigHome first, because the entry's path follows XDG_CONFIG_HOME, and so they leave the
 * user's own autostart folder untouched. They then make an entry through setEnabled or by hand,
 * and read the outcome back with isEnabled or from the disk.
 */
#include "platform/login_item.h"

#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace tst_login_item {

namespace {

// XDG_CONFIG_HOME pointed at a temporary folder for one test.
class ScopedConfigHome {
public:
    // The initialisers read the old value before the body replaces it. qgetenv gives an empty
    // array both for an unset variable and for one set to nothing, so m_had keeps the two apart
    // for the restore.
    ScopedConfigHome() : m_old(qgetenv("XDG_CONFIG_HOME")), m_had(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    }
    // This body runs before m_dir is destroyed, so the variable stops naming the folder before the
    // folder is removed.
    ~ScopedConfigHome() {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_had;
};

// The parent folder is made first, as a new temporary home has no autostart folder. A failed
// QVERIFY leaves only this helper: the calling test is marked as failed but runs on.
void writeEntry(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A missing file reads the same as an empty one, so absence needs its own check with
// QFile::exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LoginItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void execQuoting_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/glimmerfen" << "\"/usr/bin/glimmerfen\"";
        QTest::newRow("space") << "/opt/My Apps/glimmerfen" << "\"/opt/My Apps/glimmerfen\"";
        // Quoting escapes first, then every backslash is written twice as any string value's.
        QTest::newRow("double quote") << "/opt/a\"b/g" << "\"/opt/a\\\\\"b/g\"";
        QTest::newRow("dollar") << "/opt/$HOME/g" << "\"/opt/\\\\$HOME/g\"";
        QTest::newRow("backtick") << "/opt/`id`/g" << "\"/opt/\\\\`id\\\\`/g\"";
        // One backslash becomes two by the quoting and four by the string escape.
        QTest::newRow("backslash") << "/opt/a\\b/g" << "\"/opt/a\\\\\\\\b/g\"";
        QTest::newRow("percent doubled") << "/opt/100%/g" << "\"/opt/100%%/g\"";
        // The line break turns into a backslash and the letter n, so the text after it stays
        // inside the Exec value.
        QTest::newRow("newline cannot start a key") << "/opt/a\nExec=x/g" << "\"/opt/a\\nExec=x/g\"";
        QTest::newRow("single quote and semicolon") << "/opt/it's;g" << "\"/opt/it's;g\"";
    }
    void execQuoting() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QCOMPARE(LoginItem::quoteExecArgument(executable), exec);
        const QByteArray entry = LoginItem::desktopEntry(executable);
        QVERIFY(entry.contains("\nExec=" + exec.toUtf8() + '\n'));
        // One Exec key, and nothing the path holds becomes a line of its own.
        QCOMPARE(entry.count("\nExec="), 1);
        // Counts the line ends of the whole entry, so a key added to desktopEntry changes this
        // number too.
        QCOMPARE(entry.count('\n'), 7);
    }

    void onWritesOffRemoves() {
        ScopedConfigHome home;
        const QString path = home.path() + QStringLiteral("/autostart/glimmerfen.desktop");
        QCOMPARE(LoginItem::entryPath(), path);
        QVERIFY(!LoginItem::isEnabled());

        QVERIFY(LoginItem::setEnabled(true, QStringLiteral("/opt/Glimmer fen/glimmerfen")));
        QVERIFY(LoginItem::isEnabled());
        const QByteArray text = readAll(path);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=\"/opt/Glimmer fen/glimmerfen\"\n"));
        // Written through a temporary file that is gone once the entry is in place.
        QCOMPARE(QDir(home.path() + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"glimmerfen.desktop"});

        QVERIFY(LoginItem::setEnabled(false));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!LoginItem::isEnabled());
        QVERIFY(LoginItem::setEnabled(false)); // already off
    }

    void runningProgramByDefault() {
        ScopedConfigHome home;
        QVERIFY(LoginItem::setEnabled(true));
        // The expected path goes through the same quoting, so the test also holds when the build
        // folder has a space or a percent sign in its name.
        QVERIFY(readAll(LoginItem::entryPath())
                    .contains("\nExec=" + LoginItem::quoteExecArgument(QCoreApplication::applicationFilePath()).toUtf8() +
                              '\n'));
    }

    void hiddenReadsOff_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nHidden=true\nExec=x\n") << false;
        QTest::newRow("hidden with spaces") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
        QTest::newRow("not hidden") << QByteArray("[Desktop Entry]\nHidden=false\nExec=x\n") << true;
        // Only the Hidden key of the [Desktop Entry] group switches the entry off.
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action New]\nHidden=true\n") << true;
    }
    void hiddenReadsOff() {
        QFETCH(QByteArray, text);
        QFETCH(bool, on);
        ScopedConfigHome home;
        writeEntry(LoginItem::entryPath(), text);
        QCOMPARE(LoginItem::isEnabled(), on);
    }

    void autostartThatIsAFileFails() {
        ScopedConfigHome home;
        // A plain file where the folder should be: no write can succeed, even as root.
        writeEntry(home.path() + QStringLiteral("/autostart"), "not a folder");
        QVERIFY(!LoginItem::setEnabled(true, QStringLiteral("/usr/bin/glimmerfen")));
        QVERIFY(!LoginItem::isEnabled());
        // The failed attempt must leave the blocking file as it was, neither replaced nor emptied.
        QCOMPARE(readAll(home.path() + QStringLiteral("/autostart")), QByteArray("not a folder"));
    }

    void relativeProgramIsRefused() {
        ScopedConfigHome home;
        QVERIFY(!LoginItem::setEnabled(true, QStringLiteral("bin/glimmerfen")));
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
    }
};

GF_TEST(LoginItemTest)

} // namespace tst_login_item

#include "tst_login_item.moc"
