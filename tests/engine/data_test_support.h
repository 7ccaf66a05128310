#pragma once
// Shared set-up of the database tests: a data folder of the test's own and
// pools that run nothing unless the test asks.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/data.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"

namespace lumen::test {

class DataTestBase : public TempDirTest {
protected:
    void SetUp() override { std::filesystem::create_directories(DataFolder()); }

    std::string DataFolder() { return tmp / "data/"; }
    std::string DbFile() { return DataFolder() + "Lumenvale.db"; }

    DataOptions Options() {
        DataOptions o;
        o.dataFolder = DataFolder();
        o.checkerPool = checker;
        o.downloaderPool = downloader;
        return o;
    }
    std::unique_ptr<TData> Open() { return Open(Options()); }
    std::unique_ptr<TData> Open(const DataOptions& o) { return std::make_unique<TData>(o); }

    static std::int64_t Count(TData& data, const std::string& table) {
        DataLock lock(data);
        return data.DB().GetTableValue("SELECT COUNT(*) FROM " + table);
    }

    // The FileName of every pending move, in table order.
    static std::vector<std::string> PendingMoveFiles(TData& data) {
        DataLock lock(data);
        std::vector<std::string> files;
        for (TSQLiteTable t = data.SelectPendingMoves(); !t.Eof(); t.Next())
            files.push_back(t.FieldAsString("FileName"));
        return files;
    }

    std::shared_ptr<SyncPool> checker = std::make_shared<SyncPool>();
    std::shared_ptr<SyncPool> downloader = std::make_shared<SyncPool>();
};

} // namespace lumen::test
