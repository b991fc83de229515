// The store-backed file node manager over an in-memory tuple store with the V10 codecs: loading, the
// effective record, the record cache, and every update rule, as rows of stored records before and after.

#include <gtest/gtest.h>

#include <sstream>

#include "DevSupport/EventTracer.h"
#include "FileNodeManagerDoubles.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace NodeManagerTest
{
namespace
{

using Records = FileNodeManagerExtended::AllMetadataRecords;
const StorageTiering::TieringData T1{86400};
const StorageTiering::TieringData T2{172800};

class FileNodeManagerTest : public ::testing::Test
{
protected:
    FileNodeManagerTest() : codecs(VolmarkV10, log.GetLogger()) {}

    std::unique_ptr<FileNodeManager> Manager(NodeId node = 5, uint64_t cacheSize = 4096)
    {
        FileNodeManagerParams params = codecs.params;
        params.nodeId = node;
        params.cacheSize = cacheSize;
        return std::make_unique<FileNodeManager>(params, store);
    }
    void PutGlobal(const FileId& file, const FileMetadata& metadata)
    {
        store->Put(codecs.fileMeta->CreateKey(file), codecs.fileMeta->CreateValue(metadata));
    }
    void PutLocal(NodeId node, const FileId& file, const FileMetadata& metadata)
    {
        store->Put(codecs.fileMeta->CreateLocalKey(node, file), codecs.fileMeta->CreateValue(metadata));
    }
    // What a manager without cache loads now.
    std::optional<Records> Stored(const FileId& file) { return Manager()->LoadMetadata(file); }

    LogCapture log{"FileNodeManagerTest"};
    ManagerCodecs codecs;
    std::shared_ptr<SpyTupleStore> store = std::make_shared<SpyTupleStore>();
};

std::optional<FileMetadata> RecordOf(const Records& records, NodeId node)
{
    for (const MetadataRecord& record : records.localRecords)
        if (record.nodeId == node)
            return record.metadata;
    return std::nullopt;
}

TEST_F(FileNodeManagerTest, LoadingGivesTheOwnLocalRecordWholeElseTheGlobalOne)
{
    const FileId file = File(1);
    PutGlobal(file, {100, 1, 2, T1});
    PutLocal(3, file, {300, 3, 4, T1});
    PutLocal(5, file, {50, 5, 6, T2});
    auto manager = Manager(5);
    const std::optional<Records> records = manager->GetAllMetadataRecords(file);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->localRecords.size(), 2u);
    EXPECT_EQ(records->localRecords[0].nodeId, 3u);
    EXPECT_EQ(records->localRecords[1].nodeId, 5u);
    FileMetadata out;
    ASSERT_TRUE(manager->GetFileMetadata(file, &out));
    // The own local record replaces the global one, a smaller size included.
    EXPECT_EQ(out, (FileMetadata{50, 5, 6, T2}));
    // Another node's record alone leaves the global one effective.
    ASSERT_TRUE(Manager(3)->GetFileMetadata(file, &out));
    EXPECT_EQ(out, (FileMetadata{300, 3, 4, T1}));
    ASSERT_TRUE(Manager(7)->GetFileMetadata(file, &out));
    EXPECT_EQ(out, (FileMetadata{100, 1, 2, T1}));

    // Local records without a global record make no file.
    const FileId orphan = File(2);
    PutLocal(5, orphan, {9, 9, 9, T1});
    FileMetadata untouched{1, 1, 1, T1};
    EXPECT_FALSE(manager->GetFileMetadata(orphan, &untouched));
    EXPECT_EQ(untouched, (FileMetadata{1, 1, 1, T1}));
    EXPECT_FALSE(manager->GetAllMetadataRecords(orphan));
    EXPECT_EQ(ThrownMessage([&] { manager->GetMetadata(orphan); }), "Invalid key.");

    // A global value too short to hold the record: a warning, and no file.
    const FileId broken = File(3);
    store->Put(codecs.fileMeta->CreateKey(broken), Tuple::Make(uint64_t(7)));
    EXPECT_FALSE(manager->GetFileMetadata(broken, nullptr));
    EXPECT_EQ(log.Count("Incomplete metadata for id: ", LogLevel::Warning), 1u);
}

TEST_F(FileNodeManagerTest, RecordCacheIsABoundedLruOfCopies)
{
    for (uint64_t n = 1; n <= 4; ++n)
        PutGlobal(File(n), {n, 1, 1, T1});
    auto manager = Manager(5, 2);
    EXPECT_TRUE(manager->GetFileMetadata(File(1), nullptr));
    EXPECT_TRUE(manager->GetFileMetadata(File(2), nullptr));
    EXPECT_TRUE(manager->IsCached(File(1))); // now the most recently used
    EXPECT_TRUE(manager->GetFileMetadata(File(3), nullptr));
    EXPECT_TRUE(manager->IsCached(File(1)));
    EXPECT_FALSE(manager->IsCached(File(2)));

    // GetMetadata loads without caching.
    const int queries = store->queries;
    EXPECT_EQ(manager->GetMetadata(File(4)).globalMetadata.size, 4u);
    EXPECT_EQ(store->queries, queries + 1);
    EXPECT_FALSE(manager->IsCached(File(4)));

    // A changed copy never changes the cache; invalidation and clearing drop entries, not records.
    std::optional<Records> copy = manager->FindInCache(File(1));
    copy->globalMetadata.size = 99;
    EXPECT_EQ(manager->FindInCache(File(1))->globalMetadata.size, 1u);
    manager->InvalidateCache({File(1)});
    EXPECT_FALSE(manager->IsCached(File(1)));
    manager->ClearLocalMetadata();
    EXPECT_FALSE(manager->IsCached(File(3)));
    EXPECT_TRUE(Stored(File(3)));
}

TEST_F(FileNodeManagerTest, UpdatesFollowTheirRules)
{
    struct Row
    {
        const char* name;
        std::optional<FileMetadata> global;
        std::optional<FileMetadata> ownLocal;
        bool globalUpdate;
        FileMetadataOperation op;
        FileMetadata globalAfter;
        std::optional<FileMetadata> ownLocalAfter;
        int commits;
        const char* error;
    };
    auto op = [](uint64_t create, uint64_t update, uint64_t block, uint64_t size,
                 StorageTiering::TieringData tiering = T2, bool truncate = false)
    {
        FileMetadataOperation result = FileMetadataOperation::BuildUpdated(create, update, block, size, tiering);
        result.truncate = truncate;
        return result;
    };
    const FileMetadata g100{100, 1, 2, T1};
    const std::vector<Row> rows = {
        {"local starts from the global record and never shrinks", g100, std::nullopt, false, op(10, 20, 0, 50), g100,
         FileMetadata{100, 10, 20, T2}, 1, nullptr},
        {"local grows to fileSize", g100, std::nullopt, false, op(10, 20, 120, 150), g100,
         FileMetadata{150, 10, 20, T2}, 1, nullptr},
        {"local equal to the global record is deleted", g100, FileMetadata{100, 1, 9, T1}, false, op(1, 2, 0, 100, T1),
         g100, std::nullopt, 1, nullptr},
        {"local refuses a truncation", g100, std::nullopt, false, op(1, 2, 3, 3, T1, true), g100, std::nullopt, 0,
         "File size can only be truncated via a global update"},
        {"global size follows blockSize, not fileSize", FileMetadata{5, 1, 2, T1}, std::nullopt, true, op(7, 8, 10, 20),
         FileMetadata{10, 7, 8, T2}, std::nullopt, 1, nullptr},
        {"global keeps its size and takes times and tiering", FileMetadata{5, 1, 2, T1}, std::nullopt, true,
         op(7, 8, 3, 3), FileMetadata{5, 7, 8, T2}, std::nullopt, 1, nullptr},
        {"truncation drops a differing local record in the same commit", FileMetadata{5, 1, 2, T1},
         FileMetadata{8, 1, 6, T1}, true, op(7, 8, 3, 3, T2, true), FileMetadata{3, 7, 8, T2}, std::nullopt, 1,
         nullptr},
        {"a differing local record survives a global update", g100, FileMetadata{50, 1, 9, T1}, true,
         op(7, 8, 110, 110), FileMetadata{110, 7, 8, T2}, FileMetadata{50, 1, 9, T1}, 1, nullptr},
        {"a local record equal to the new global one goes with it", g100, FileMetadata{110, 7, 8, T2}, true,
         op(7, 8, 110, 110), FileMetadata{110, 7, 8, T2}, std::nullopt, 1, nullptr},
        {"an update of a file without records",
         std::nullopt,
         std::nullopt,
         true,
         op(1, 2, 3, 3),
         {},
         std::nullopt,
         0,
         "Invalid key."},
    };
    const FileMetadata other{777, 3, 3, T1};
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const FileId file = File(100 + i);
        if (row.global)
            PutGlobal(file, *row.global);
        if (row.ownLocal)
            PutLocal(5, file, *row.ownLocal);
        PutLocal(3, file, other);
        auto manager = Manager(5);
        const int commits = store->commits;
        const std::string error = ThrownMessage(
            [&]
            {
                if (row.globalUpdate)
                    manager->UpdateGlobalMetadata(file, row.op);
                else
                    manager->UpdateLocalMetadata(file, row.op);
            });
        EXPECT_EQ(error, row.error ? row.error : NOTHING_THROWN);
        EXPECT_EQ(store->commits - commits, row.commits);
        if (!row.global)
            continue;
        const std::optional<Records> stored = Stored(file);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->globalMetadata, row.globalAfter);
        EXPECT_EQ(RecordOf(*stored, 5), row.ownLocalAfter);
        // Other nodes' records are never touched.
        EXPECT_EQ(RecordOf(*stored, 3), other);
        // The cache holds what was committed.
        if (!row.error)
        {
            EXPECT_EQ(manager->FindInCache(file), stored);
        }
    }
}

TEST_F(FileNodeManagerTest, CreateAndDelete)
{
    auto manager = Manager(5);
    const FileId file = File(1);
    manager->Create(file);
    const std::optional<Records> stored = Stored(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->globalMetadata.size, 0u);
    EXPECT_EQ(stored->globalMetadata.creationTime, stored->globalMetadata.updateTime);
    EXPECT_EQ(stored->globalMetadata.tieringData.lastAccessDay, 9223372036854775806ull);
    EXPECT_TRUE(stored->localRecords.empty());
    EXPECT_EQ(manager->FindInCache(file), stored);

    manager->UpdateLocalMetadata(file, FileMetadataOperation::BuildUpdated(5, 6, 10, 10, T1));
    store->commitLog.clear();
    manager->Delete(file);
    // The local record goes first, then the global one; V10 keeps no base pointer record.
    EXPECT_EQ(store->commitLog, "DD");
    EXPECT_FALSE(manager->IsCached(file));
    EXPECT_FALSE(Stored(file));
    EXPECT_FALSE(store->Read(codecs.fileMeta->CreateLocalKey(5, file)));
}

TEST_F(FileNodeManagerTest, TruncatingAnExternalFileKeepsItsBasePointer)
{
    ObjectLayout::SingleObjectPointer object;
    object.encryptedUrl = "encrypted-url";
    object.name = "object-name";
    object.iv = std::string(12, 'i');
    object.checksum = "sum";
    auto manager = Manager(5);
    const FileId file = File(1);
    manager->CreateFromMetadata(file, {8, 1, 1, T1}, object);

    const Tuple key = codecs.fileMeta->CreateKey(file);
    auto pointerOf = [&]
    {
        const std::string value = *store->Read(key);
        return std::get<ObjectLayout::SingleObjectPointer>(
            codecs.nodeCodec->Meta().ParseBasePointerValue(ConstTuple(value)));
    };
    auto external = [&]
    {
        const std::string value = *store->Read(key);
        return codecs.nodeCodec->Meta().ParseExternalMetaValue(ConstTuple(value));
    };
    EXPECT_EQ(external(), (ExternalFileMetadata{1, 8}));

    FileMetadataOperation grow = FileMetadataOperation::BuildUpdated(1, 2, 12, 12, T1);
    grow.truncate = true;
    manager->UpdateGlobalMetadata(file, grow);
    EXPECT_EQ(external(), (ExternalFileMetadata{1, 8}));

    FileMetadataOperation cut = FileMetadataOperation::BuildUpdated(1, 3, 3, 3, T1);
    cut.truncate = true;
    manager->UpdateGlobalMetadata(file, cut);
    EXPECT_EQ(external(), (ExternalFileMetadata{1, 3}));
    EXPECT_EQ(pointerOf().encryptedUrl, "encrypted-url");
    EXPECT_EQ(pointerOf().name, "object-name");
    EXPECT_EQ(Stored(file)->globalMetadata.size, 3u);
}

TEST_F(FileNodeManagerTest, AFailedCommitLeavesRecordsAndCacheAsTheyWere)
{
    const FileId file = File(1);
    PutGlobal(file, {5, 1, 2, T1});
    PutLocal(5, file, {9, 1, 3, T1});
    auto manager = Manager(5);
    ASSERT_TRUE(manager->GetFileMetadata(file, nullptr));
    const std::optional<Records> before = manager->FindInCache(file);
    FileMetadataOperation truncate = FileMetadataOperation::BuildUpdated(1, 4, 2, 2, T1);
    truncate.truncate = true;
    store->failNextCommit = true;
    EXPECT_THROW(manager->UpdateGlobalMetadata(file, truncate), IoException);
    EXPECT_EQ(Stored(file), before);
    EXPECT_EQ(manager->FindInCache(file), before);
}

TEST_F(FileNodeManagerTest, TraceEventsNameTheStepsInOrder)
{
    EventTracer tracer("filenodemanagertest", true, 1000);
    tracer.Start();
    FileNodeManagerParams params = codecs.params;
    params.eventTracer = &tracer;
    FileNodeManager manager(params, store);
    const FileId file = File(1);
    manager.Create(file);
    manager.UpdateLocalMetadata(file, FileMetadataOperation::BuildUpdated(1, 2, 10, 10, T1));
    FileMetadataOperation truncate = FileMetadataOperation::BuildUpdated(1, 3, 4, 4, T1);
    truncate.truncate = true;
    manager.UpdateGlobalMetadata(file, truncate);
    std::ostringstream out;
    tracer.DumpEvents(out);
    const std::string text = out.str();
    size_t at = 0;
    for (const char* name : {"CreateInternal", "UpdateLocalMetadata", "FindInCache", "PersistLocal",
                             "PersistLocal exited", "UpdateLocalMetadata exited", "UpdateGlobalMetadata", "DeleteLocal",
                             "PersistGlobal", "UpdateGlobalMetadata exited"})
    {
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " after " << at << " in\n" << text;
        at = found + 1;
    }
}

} // namespace
} // namespace NodeManagerTest
