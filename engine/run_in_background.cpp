// Work the windows start, run on a pool thread with its result posted to the
// main thread.
#include "engine/run_in_background.h"

#include "core/main_thread.h"
#include "engine/worker_pool.h"

namespace lumen {

bool RunInBackgroundRaw(TaskPool& pool, std::function<void()> work, std::function<void()> onDone) {
    return pool.Submit([work = std::move(work), onDone = std::move(onDone)]() mutable {
        work();
        if (MainThread* main = GetMainThread())
            main->Post(std::move(onDone));
    });
}

} // namespace lumen
