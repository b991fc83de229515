// A child process on LMDB applies a truncating global update and is killed with SIGKILL before or after
// one of its commits; reopened, the file shows its old records or its new ones, never the local record
// gone over the old global size.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "FileNodeManagerDoubles.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LmdbTupleStore.h"
#include "TestSupport/MaterializingTupleStore.h"
#include "TestSupport/TempDir.h"

namespace NodeManagerTest
{
namespace
{

const StorageTiering::TieringData T{86400};
const FileMetadata OLD_GLOBAL{5, 1, 2, T};
const FileMetadata OLD_LOCAL{50, 1, 9, T};

// Kills its process before or after commit number `at` (1 is the first).
class KillingStore : public TupleKeyStore
{
public:
    KillingStore(std::shared_ptr<TupleKeyStore> inner, bool before, int at)
        : m_inner(std::move(inner)), m_before(before), m_at(at)
    {
    }
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_inner->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        const bool here = ++m_commits == m_at;
        if (here && m_before)
            raise(SIGKILL);
        m_inner->Commit(std::move(batch));
        if (here && !m_before)
            raise(SIGKILL);
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_inner->GetIterator(query);
    }
    void Flush() override { m_inner->Flush(); }

private:
    std::shared_ptr<TupleKeyStore> m_inner;
    bool m_before;
    int m_at;
    int m_commits = 0;
};

std::unique_ptr<FileNodeManager> Manager(const ManagerCodecs& codecs, std::shared_ptr<TupleKeyStore> store)
{
    return std::make_unique<FileNodeManager>(codecs.params, std::move(store));
}

VELOR_TEST_CHILD(TruncatingGlobalUpdate)
{
    Logger logger("FileNodeManagerCrashTest");
    ManagerCodecs codecs(VolmarkV10, logger);
    auto lmdb = std::make_shared<LmdbTupleStore>(std::getenv("VELOR_CRASH_DIR"));
    auto store = std::make_shared<MaterializingTupleStore>(std::make_shared<KillingStore>(
        lmdb, std::string(std::getenv("VELOR_KILL_WHEN")) == "before", std::atoi(std::getenv("VELOR_KILL_AT"))));
    FileMetadataOperation truncate = FileMetadataOperation::BuildUpdated(1, 3, 3, 3, T);
    truncate.truncate = true;
    Manager(codecs, store)->UpdateGlobalMetadata(NodeManagerTest::File(1), truncate);
    return 0;
}

TEST(FileNodeManagerCrashTest, AKilledTruncationLeavesTheOldRecordsOrTheNewOnes)
{
    Logger logger("FileNodeManagerCrashTest");
    ManagerCodecs codecs(VolmarkV10, logger);
    const FileId file = File(1);
    struct Row
    {
        const char* when;
        int at;
    };
    for (const Row& row : {Row{"before", 1}, Row{"after", 1}, Row{"after", 2}, Row{"never", 0}})
    {
        SCOPED_TRACE(std::string(row.when) + " commit " + std::to_string(row.at));
        TempDir dir("filenode-crash");
        {
            auto store = std::make_shared<MaterializingTupleStore>(std::make_shared<LmdbTupleStore>(dir.Path()));
            store->Put(codecs.fileMeta->CreateKey(file), codecs.fileMeta->CreateValue(OLD_GLOBAL));
            store->Put(codecs.fileMeta->CreateLocalKey(5, file), codecs.fileMeta->CreateValue(OLD_LOCAL));
        }
        ChildProcess child("TruncatingGlobalUpdate",
                           {"VELOR_CRASH_DIR=" + dir.Path().string(), "VELOR_KILL_WHEN=" + std::string(row.when),
                            "VELOR_KILL_AT=" + std::to_string(row.at)});
        ASSERT_TRUE(child.Wait(std::chrono::seconds(60)));

        auto store = std::make_shared<MaterializingTupleStore>(std::make_shared<LmdbTupleStore>(dir.Path()));
        const std::optional<FileNodeManagerExtended::AllMetadataRecords> records =
            Manager(codecs, store)->LoadMetadata(file);
        ASSERT_TRUE(records);
        const bool old = records->globalMetadata == OLD_GLOBAL && records->localRecords.size() == 1 &&
                         records->localRecords[0].metadata == OLD_LOCAL;
        const bool truncated = records->globalMetadata.size == 3 && records->localRecords.empty();
        EXPECT_TRUE(old || truncated) << records->globalMetadata << " with " << records->localRecords.size()
                                      << " local records";
        if (std::string(row.when) == "before")
        {
            EXPECT_TRUE(old);
        }
        else
        {
            EXPECT_TRUE(truncated);
        }
    }
}

} // namespace
} // namespace NodeManagerTest
