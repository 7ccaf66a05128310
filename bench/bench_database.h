#pragma once
// A database module in a temporary folder for the benchmarks, without worker
// threads; the folder is removed with the object.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/data.h"

namespace lumen::bench {

// Runs nothing: the benchmarks need no worker threads.
class NoPool : public TaskPool {
public:
    bool Submit(Task) override { return false; }
    void Shutdown() override {}
};

class BenchDataFolder {
public:
    // options' folder and pools are set here.
    explicit BenchDataFolder(DataOptions options = {}) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "lumen-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_folder = pattern;
        options.dataFolder = m_folder + "/";
        options.checkerPool = std::make_shared<NoPool>();
        options.downloaderPool = std::make_shared<NoPool>();
        m_data = std::make_unique<TData>(options);
    }
    ~BenchDataFolder() {
        m_data.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    BenchDataFolder(const BenchDataFolder&) = delete;
    BenchDataFolder& operator=(const BenchDataFolder&) = delete;
    TData& Data() { return *m_data; }

private:
    std::string m_folder;
    std::unique_ptr<TData> m_data;
};

} // namespace lumen::bench
