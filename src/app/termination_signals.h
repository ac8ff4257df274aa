#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (the terminal went away) into a signal on the main thread: the
// handler only writes a byte to a pipe, which a socket notifier reads. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    bool isInstalled() const { return m_notifier != nullptr; }
    // True once a request arrived; it stays set.
    bool isRequested() const { return m_requested; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
    bool m_requested = false;
};
