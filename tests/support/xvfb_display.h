#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// An X display of its own for one test: an Xvfb child process that picks a free display number.
// The destructor stops it by its process id; should the test process die first, the kernel does.
//
//     XvfbDisplay x;
//     if (!x.start())
//         QSKIP(qPrintable(x.errorString()));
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

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_error;
};
