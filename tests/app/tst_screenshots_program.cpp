#include "support/test_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace tst_screenshots_program {

// The screenshot program takes an output folder and state names: an option it does not know is
// never taken for a folder.
class ScreenshotsProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void optionsGetUsage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        QTest::newRow("a lone dash") << QStringList{"-"};
        QTest::newRow("an option after the folder") << QStringList{"out", "--version"};
    }
    void optionsGetUsage() {
        QFETCH(QStringList, arguments);
        const QString binary = QStringLiteral(GF_SCREENSHOTS_BINARY);
        QVERIFY2(QFileInfo(binary).isExecutable(), "the screenshot program is not built");
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcess program;
        program.setWorkingDirectory(work.path());
        program.start(binary, arguments);
        QVERIFY(program.waitForStarted());
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        QVERIFY2(program.readAllStandardError().startsWith("usage: "), "no usage line");
        // Nothing written: no folder named after the option, no pictures.
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

GF_TEST(ScreenshotsProgramTest)

} // namespace tst_screenshots_program

#include "tst_screenshots_program.moc"
