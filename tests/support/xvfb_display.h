#pragma once

#include <QProcess>
#include <QString>

#include "support/skip_rules.h"

#include <memory>

// An X display of its own for one test: an Xvfb child process that picks a free display number.
// The destructor stops it by its process id; should the test process die first, the kernel does.
//
//     XvfbDisplay x;
//     if (!x.start())
//         GF_SKIP_IF_MISSING_ELSE_FAIL(x.missing(), x.errorString());
//     env.insert("DISPLAY", x.display());
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool start();
    void stop();
    // ":<n>", empty before start().
    QString display() const { return m_display; }
    QString errorString() const { return m_error; }
    // True when start() failed because Xvfb is not installed; a slow or failed start is a fault.
    bool missing() const { return m_missing; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_error;
    bool m_missing = false;
};
