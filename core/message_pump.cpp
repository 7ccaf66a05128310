#include "core/message_pump.h"

#include <memory>
#include <mutex>
#include <thread>

namespace lumen {

namespace {
std::mutex g_pumpMutex;
std::shared_ptr<const MessagePump> g_pump;

std::shared_ptr<const MessagePump> CurrentPump() {
    std::lock_guard lock(g_pumpMutex);
    return g_pump;
}
} // namespace

void SetMessagePump(MessagePump pump) {
    auto p = pump ? std::make_shared<const MessagePump>(std::move(pump)) : nullptr;
    std::lock_guard lock(g_pumpMutex);
    g_pump = std::move(p);
}

bool HasMessagePump() {
    return CurrentPump() != nullptr;
}

void ProcessMessages(std::chrono::milliseconds maxWait) {
    if (const auto pump = CurrentPump())
        (*pump)(maxWait);
    else
        std::this_thread::sleep_for(maxWait);
}

} // namespace lumen
