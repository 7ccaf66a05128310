// SIGTERM, SIGINT and SIGHUP turned into a Qt signal in the event loop.
#include "core/gui/termination_signals.h"

#include <QSocketNotifier>

#include "platform/signal_pipe.h"

namespace lumen {

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent), m_pipe(std::make_unique<SignalPipe>()) {
    m_notifier = new QSocketNotifier(m_pipe->ReadFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
}

TerminationSignals::~TerminationSignals() {
    // The notifier goes before the pipe it watches.
    delete m_notifier;
    m_notifier = nullptr;
}

void TerminationSignals::OnReadable() {
    for (int signalNumber : m_pipe->ReadSignals())
        emit terminationRequested(signalNumber);
}

} // namespace lumen
