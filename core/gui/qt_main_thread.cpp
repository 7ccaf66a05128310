// The main-thread dispatcher over the Qt event loop.
#include "core/gui/qt_main_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <atomic>

namespace lumen {

QtMainThread::QtMainThread() : m_alive(std::make_shared<int>(0)) {
    // One queued pump at a time is enough: it takes everything queued so far.
    auto scheduled = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<int> alive = m_alive;
    SetWakeup([this, alive, scheduled] {
        if (scheduled->exchange(true))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, scheduled] {
                scheduled->store(false);
                if (alive.lock())
                    Pump();
            },
            Qt::QueuedConnection);
    });
}

QtMainThread::~QtMainThread() {
    Shutdown();
    m_alive.reset();
}

void ProcessQtEvents(std::chrono::milliseconds maxWait) {
    // The timer is an event too, so the wait ends after maxWait at the latest.
    QEventLoop loop;
    QTimer::singleShot(maxWait, &loop, [] {});
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace lumen
