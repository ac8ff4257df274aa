#pragma once

#include <QStandardPaths>
#include <QString>
#include <QTest>

// Starts a DaemonRig (cycle_test_helpers.h), with start's further arguments if any: the test
// skips when no transmission-daemon is installed and fails, saying why, when the rig does not
// start.
#define GF_START_DAEMON_RIG(rig, ...)                                                                \
    do {                                                                                             \
        if (QStandardPaths::findExecutable(QStringLiteral("transmission-daemon")).isEmpty())         \
            QSKIP("transmission-daemon is not installed");                                           \
        QString rigError;                                                                            \
        QVERIFY2((rig).start(&rigError __VA_OPT__(, ) __VA_ARGS__), qPrintable(rigError));           \
    } while (false)
