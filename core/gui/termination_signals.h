#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal in the event loop (through a
// self-pipe), so that the program shuts down from the top of its loop instead
// of inside a signal handler.
#include <QObject>

class QSocketNotifier;

namespace lumen {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one object may exist at a time.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void OnReadable();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace lumen
