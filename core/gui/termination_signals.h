#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal in the event loop (through the
// self-pipe of platform/signal_pipe.h), so that the program shuts down from
// the top of its loop instead of inside a signal handler.
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace lumen {

class SignalPipe;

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
    std::unique_ptr<SignalPipe> m_pipe;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace lumen
