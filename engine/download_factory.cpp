// The factory behind NewDownload: the program installs the real download
// task at start, tests install their own.
#include <atomic>
#include <memory>
#include <utility>

#include "engine/download_host.h"

namespace lumen {

namespace {
std::atomic<std::shared_ptr<const NewDownloadFn>> g_factory;
} // namespace

void SetNewDownloadFactory(NewDownloadFn factory) {
    g_factory.store(factory ? std::make_shared<const NewDownloadFn>(std::move(factory)) : nullptr);
}

std::uint64_t NextDownloadId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::shared_ptr<IDownload> NewDownload(const TDownloadRequest& request) {
    const auto factory = g_factory.load();
    return factory ? (*factory)(request) : nullptr;
}

} // namespace lumen
