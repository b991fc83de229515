// The in-memory file store: segment arithmetic, sparse sizes that take no memory, and the operations that
// do nothing or refuse.

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "FileStore/MemFileStore/MemFileStore.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using FileStore::FileStoreBase;
using FileStore::MemFileStore;
using FileStore::RequestOptions;

constexpr uint64_t S = 262144;
const SecureString KEY;

class MemFileStoreTest : public ::testing::Test
{
protected:
    MemFileStoreTest()
    {
        ref = system.CreateActorOf("MemFileStore", [this] { return store = new MemFileStore(S); });
    }
    ~MemFileStoreTest() override { system.StopActor(ref, 30); }

    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, ref, method, std::forward<Args>(args)...);
    }
    std::string Read(const FileId& file, uint64_t offset, size_t length)
    {
        std::string buffer(length, '#');
        BasicMutableBuffer view(buffer.data(), buffer.size());
        return Call(&FileStoreBase::Get, file, &view, offset, KEY, RequestOptions{}).ToString();
    }
    uint64_t Size(const FileId& file)
    {
        FileMetadata metadata;
        EXPECT_TRUE(Call(&FileStore::FileNodeManagerBase::GetFileMetadata, file, &metadata));
        return metadata.size;
    }

    ActorSystem system;
    MemFileStore* store = nullptr;
    ActorRef ref;
    const FileId file{Version(NodeId(1), 1)};
};

TEST_F(MemFileStoreTest, SegmentsHoldTheBytesTheyWereGiven)
{
    Call(&FileStore::FileNodeManagerBase::Create, file);
    FileMetadata fresh;
    ASSERT_TRUE(Call(&FileStore::FileNodeManagerBase::GetFileMetadata, file, &fresh));
    EXPECT_EQ(fresh.size, 0u);
    EXPECT_EQ(fresh.creationTime, fresh.updateTime);
    EXPECT_EQ(fresh.tieringData.lastAccessDay, 9223372036854775806ull);

    // Ten bytes across the first segment's end: two segments' worth of file, zeros before the write.
    EXPECT_EQ(
        Call(&FileStoreBase::Put, file, ToMemRange("0123456789"), S - 4, KEY, RequestOptions{RequestOptions::PIN}),
        FileStoreBase::PutOutcome::None);
    EXPECT_EQ(Size(file), S + 6);
    EXPECT_EQ(Read(file, 0, 4), std::string(4, '\0'));
    EXPECT_EQ(Read(file, S - 50, 100), std::string(46, '\0') + "0123456789");
    EXPECT_EQ(Read(file, S + 6, 10), "");
    EXPECT_EQ(Read(file, 0, 0), "");

    // A truncation inside the last segment, then growth: the cut bytes come back as zeros.
    Call(&FileStoreBase::SetEndOfFile, file, S - 2, KEY);
    Call(&FileStoreBase::SetEndOfFile, file, S + 6, KEY);
    EXPECT_EQ(Read(file, S - 4, 10), std::string("01") + std::string(8, '\0'));
    Call(&FileStoreBase::SetUpdateTime, file, uint64_t(5), KEY);
    FileMetadata updated;
    Call(&FileStore::FileNodeManagerBase::GetFileMetadata, file, &updated);
    EXPECT_EQ(updated.updateTime, 5u);
}

TEST_F(MemFileStoreTest, SparseSizesTakeNoMemory)
{
    // One terabyte by size change and a write far past the end allocate only the segments written.
    Call(&FileStoreBase::SetEndOfFile, file, uint64_t(1) << 40, KEY);
    EXPECT_EQ(Size(file), uint64_t(1) << 40);
    EXPECT_EQ(store->GetAllocatedBytes(), 0u);
    Call(&FileStoreBase::Put, file, ToMemRange("end"), (uint64_t(1) << 41) - 3, KEY, RequestOptions{});
    EXPECT_EQ(store->GetAllocatedBytes(), S);
    EXPECT_EQ(Read(file, (uint64_t(1) << 41) - 5, 8), std::string(2, '\0') + "end");
    EXPECT_EQ(Read(file, uint64_t(1) << 39, 4), std::string(4, '\0'));
    Call(&FileStoreBase::SetEndOfFile, file, uint64_t(100), KEY);
    EXPECT_EQ(store->GetAllocatedBytes(), 0u);
}

TEST_F(MemFileStoreTest, RefusalsAndNoOperations)
{
    const FileId unknown{Version(NodeId(1), 9)};
    EXPECT_EQ(ThrownMessage([&] { Read(unknown, 0, 1); }), "Invalid key.");
    EXPECT_EQ(
        ThrownMessage([&] { Call(&FileStoreBase::Put, unknown, ToMemRange("x"), uint64_t(0), KEY, RequestOptions{}); }),
        "Invalid key.");
    EXPECT_EQ(ThrownMessage([&] { Call(&FileStoreBase::SetUpdateTime, unknown, uint64_t(1), KEY); }), "Invalid key.");
    Call(&FileStore::FileNodeManagerBase::Create, file);
    EXPECT_EQ(ThrownMessage(
                  [&] { Call(&FileStoreBase::Put, file, ToMemRange("xy"), UINT64_MAX - 1, KEY, RequestOptions{}); }),
              "Invalid argument");
    EXPECT_EQ(Size(file), 0u);
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      Call(&FileStore::FileNodeManagerBase::CreateFromMetadata, file, FileMetadata{},
                           ObjectLayout::BasePointer{});
                  }),
              "This operation is not implemented.");
    Call(&FileStoreBase::Delete, unknown);
    Call(&FileStoreBase::FlushAll);
    Call(&FileStore::FileNodeManagerBase::UpdateGlobalMetadata, file,
         FileMetadataOperation::BuildUpdated(1, 2, 50, 50, {}));
    EXPECT_EQ(Size(file), 0u);
    EXPECT_FALSE(Call(&FileStore::FileNodeManagerBase::IsCached, file));
    EXPECT_EQ(Call(&FileStore::FileNodeManagerInternal::GetRemoteUploadState, unknown), FsEntryState::No);
    ExternCall(MessagePriority::High, ref, &FileStore::FileNodeManagerInternal::AwaitAllPendingInvalidates);
}

} // namespace
