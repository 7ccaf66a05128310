#pragma once
// The main-thread dispatcher of the running program: work posted from any
// thread runs in the Qt event loop of the thread that created the dispatcher.
#include <chrono>
#include <memory>

#include "core/main_thread.h"

namespace lumen {

class QtMainThread final : public QueuedMainThread {
public:
    // Create on the GUI thread once the QApplication exists; it must outlive
    // this object.
    QtMainThread();
    ~QtMainThread() override;

private:
    std::shared_ptr<int> m_alive;
};

// The message pump of the running program (core/message_pump.h): handles the
// GUI thread's pending events, waiting at most maxWait for one to arrive.
void ProcessQtEvents(std::chrono::milliseconds maxWait);

} // namespace lumen
