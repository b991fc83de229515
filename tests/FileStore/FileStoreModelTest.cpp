// The file store against a plain model: random writes, empty writes, size changes, reads, deletes and
// uploads of one seed (printed; VELOR_SEED repeats one) on the file store actor over the chain model and
// an in-memory metadata store with the V10 codecs, for a block size of 8 and of 262,144 bytes (and with the
// V3 records for 8); then the
// same sequence on the in-memory file store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>

#include "FileStore/MemFileStore/MemFileStore.h"
#include "FileStoreDoubles.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

namespace FileStoreTest
{
namespace
{

using FileStore::FileStoreBase;
using FileStore::RequestOptions;

// Runs one random sequence on `store` (either kind) against the model and returns the number of checks.
int RunModel(const ActorRef& store, uint64_t blockSize, uint64_t seed, int operations, ChainModel* chain)
{
    const SecureString key("file key");
    std::mt19937_64 random(seed);
    auto pick = [&](uint64_t n) { return n == 0 ? 0 : random() % n; };
    std::map<FileId, std::string> model;
    const std::vector<FileId> files{File(1), File(2), File(3)};
    int checks = 0;

    auto call = [&](auto method, auto&&... args)
    { return ExternCall(MessagePriority::Normal, store, method, std::forward<decltype(args)>(args)...); };
    auto checkSize = [&](const FileId& file)
    {
        FileMetadata metadata;
        EXPECT_TRUE(call(&FileStore::FileNodeManagerBase::GetFileMetadata, file, &metadata));
        EXPECT_EQ(metadata.size, model[file].size());
        ++checks;
    };

    for (int step = 0; step < operations && !::testing::Test::HasFailure(); ++step)
    {
        const FileId file = files[pick(files.size())];
        const bool exists = model.count(file) != 0;
        const uint64_t size = exists ? model[file].size() : 0;
        const uint64_t reach = size + 2 * blockSize;
        SCOPED_TRACE("step " + std::to_string(step));
        switch (exists ? pick(7) : 0)
        {
        case 0: // create
            if (!exists)
            {
                call(&FileStore::FileNodeManagerBase::Create, file);
                model[file];
                checkSize(file);
            }
            break;
        case 1: // write data
        {
            const uint64_t offset = pick(reach);
            std::string data(1 + pick(3 * blockSize), '\0');
            for (char& c : data)
                c = static_cast<char>('a' + pick(26));
            call(&FileStoreBase::Put, file, ToMemRange(data), offset, key, RequestOptions{});
            std::string& bytes = model[file];
            if (bytes.size() < offset + data.size())
                bytes.resize(offset + data.size(), '\0');
            bytes.replace(offset, data.size(), data);
            checkSize(file);
            break;
        }
        case 2: // write no data
        {
            const uint64_t offset = pick(reach);
            call(&FileStoreBase::Put, file, MemRange(), offset, key, RequestOptions{});
            if (model[file].size() < offset)
                model[file].resize(offset, '\0');
            checkSize(file);
            break;
        }
        case 3: // set the size
        {
            const uint64_t newSize = pick(reach);
            call(&FileStoreBase::SetEndOfFile, file, newSize, key);
            model[file].resize(newSize, '\0');
            checkSize(file);
            break;
        }
        case 4: // read
        case 5:
        {
            const uint64_t offset = pick(size + blockSize);
            std::string buffer(pick(3 * blockSize + 1), '#');
            BasicMutableBuffer view(buffer.data(), buffer.size());
            const MemRange read = call(&FileStoreBase::Get, file, &view, offset, key, RequestOptions{});
            const std::string& bytes = model[file];
            const std::string expected = offset < bytes.size() ? bytes.substr(offset, buffer.size()) : std::string();
            EXPECT_EQ(read.ToString(), expected) << "read " << buffer.size() << " at " << offset;
            ++checks;
            break;
        }
        case 6: // delete, or the data cache's report of an upload
            if (chain && pick(2) == 0)
            {
                if (const auto op = chain->LastOperation(file))
                    call(&FileStore::FileNodeManagerBase::UpdateGlobalMetadata, file, *op);
                checkSize(file);
            }
            else
            {
                call(&FileStoreBase::Delete, file);
                model.erase(file);
                EXPECT_FALSE(call(&FileStore::FileNodeManagerBase::GetFileMetadata, file, nullptr));
            }
            break;
        }
    }
    return checks;
}

class FileStoreModelTest : public ::testing::TestWithParam<std::tuple<uint64_t, VolmarkVersion>>
{
};

TEST_P(FileStoreModelTest, TheActorAndTheInMemoryStoreKeepTheModelsBytes)
{
    const auto [blockSize, version] = GetParam();
    const uint64_t seed = TestSeed();
    const int operations = blockSize <= 64 ? 400 : 60;
    std::cout << "seed " << seed << " (VELOR_SEED), block size " << blockSize << ", format " << version << "\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    {
        Harness harness(blockSize, version);
        EXPECT_GT(RunModel(harness.store, blockSize, seed, operations, harness.chain), 0);
    }
    ActorRef memfs =
        System().CreateActorOf(Unique("MemFileStore"), [=] { return new FileStore::MemFileStore(blockSize); });
    EXPECT_GT(RunModel(memfs, blockSize, seed, operations, nullptr), 0);
    System().StopActor(memfs, 30);
}

// The node-space records of V10, and the raw records of V3 with their own file node manager.
INSTANTIATE_TEST_SUITE_P(BlockSizes, FileStoreModelTest,
                         ::testing::Values(std::make_tuple(uint64_t(8), VolmarkVersion(VolmarkV10)),
                                           std::make_tuple(uint64_t(262144), VolmarkVersion(VolmarkV10)),
                                           std::make_tuple(uint64_t(8), VolmarkVersion(3))));

} // namespace
} // namespace FileStoreTest
