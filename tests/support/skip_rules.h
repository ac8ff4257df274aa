#pragma once

#include <QTest>

// A test skips only for what this machine lacks: a program that is not installed, or root for what
// needs it. A start that failed or was too slow is a fault and fails the test, saying why.
#define GF_SKIP_IF_MISSING_ELSE_FAIL(missing, why)                                                          \
    do {                                                                                                    \
        if (missing)                                                                                        \
            QSKIP(qPrintable(why));                                                                         \
        QFAIL(qPrintable(why));                                                                             \
    } while (false)
