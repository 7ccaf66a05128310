#pragma once
// Work the windows start (probes, OPML loads, previews, update checks) runs on
// a pool thread; its result is posted to the main thread through MainThread.
// An exception of the work reaches onDone as an error text.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/error_text.h"

namespace lumen {

class TaskPool;

template <class Result> struct BackgroundResult {
    bool ok = false;
    Result value{};
    std::string error;
};

// Submits work to pool; onDone runs on the main thread afterwards (never when
// the main thread's dispatcher is shutting down). False when the pool refused.
bool RunInBackgroundRaw(TaskPool& pool, std::function<void()> work, std::function<void()> onDone);

template <class Result>
bool RunInBackground(TaskPool& pool, std::function<Result()> work,
                     std::function<void(BackgroundResult<Result>)> onDone) {
    auto result = std::make_shared<BackgroundResult<Result>>();
    return RunInBackgroundRaw(
        pool,
        [result, work = std::move(work)] {
            try {
                result->value = work();
                result->ok = true;
            } catch (...) {
                result->error = ErrorText(std::current_exception());
            }
        },
        [result, onDone = std::move(onDone)] { onDone(std::move(*result)); });
}

} // namespace lumen
