// The block chain end to end over real peers: the file store down through the memory cache, LZ4, AES-256-GCM,
// the disk data cache, the log store and the scheduler to the S3 store on s3rver, over the LMDB metadata store.
// Files of the sizes around the block size, a sparse one, truncations and a delete are written and flushed;
// the chain is stopped and built again on the same folders (blocks from the disk cache), then once more over
// an empty cache folder and a restarted s3rver (blocks from the objects). Every file reads back byte-exact
// against a plain model each time.
//
// Cache pages damaged between two runs (one byte of the "compr_scheme" entry of every page's aux area): a
// file whose pages were written back reads byte-exact from the objects; a file whose pages were not fails
// its read and its write-back, and is never read as other bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "BlockChain.h"
#include "ObjectStore/S3Store/S3Store.h"
#include "TestSupport/LocalS3Config.h"
#include "TestSupport/PeerServers.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using ChainAssembly::BlockChain;
using ChainAssembly::ChainParams;
using FileStore::FileNodeManagerBase;
using FileStore::FileStoreBase;

constexpr uint64_t B = 16384;
const SecureString KEY("0123456789abcdef0123456789abcdef");

FileId File(uint64_t n)
{
    return FileId(Version(NodeId{3}, n));
}

// Bytes that compress (text) and bytes that do not (noise), alternating every 3000 bytes, so that some
// blocks go down compressed and others plain.
std::string Bytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    static const std::string text = "the quick brown fox jumps over the lazy dog; ";
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (i / 3000) % 2 ? static_cast<char>(random()) : text[(i + seed) % text.size()];
    return bytes;
}

// The files as the chain should hold them, next to the calls that made them.
class ChainModel
{
public:
    void Create(BlockChain& chain, const FileId& file)
    {
        chain.Files().Create(file);
        m_files[file];
    }
    void Write(BlockChain& chain, const FileId& file, uint64_t offset, const std::string& data)
    {
        chain.Files().Put(file, ToMemRange(data), offset, KEY, FileStore::RequestOptions{});
        std::string& bytes = m_files[file];
        if (bytes.size() < offset + data.size())
            bytes.resize(offset + data.size(), '\0');
        bytes.replace(offset, data.size(), data);
    }
    void SetSize(BlockChain& chain, const FileId& file, uint64_t size)
    {
        chain.Files().SetEndOfFile(file, size, KEY);
        m_files[file].resize(size, '\0');
    }
    void Delete(BlockChain& chain, const FileId& file)
    {
        static_cast<FileStoreBase&>(chain.Files()).Delete(file);
        m_files.erase(file);
        m_deleted.push_back(file);
    }

    // Every file's size and bytes through the chain (a read past the end is cut there), and no record of a
    // deleted file.
    void ExpectAll(BlockChain& chain) const
    {
        for (const auto& [file, bytes] : m_files)
        {
            SCOPED_TRACE("file " + std::to_string(file.GetVersion().GetValue()));
            FileMetadata metadata;
            ASSERT_TRUE(chain.Files().GetFileMetadata(file, &metadata));
            EXPECT_EQ(metadata.size, bytes.size());
            std::string buffer(bytes.size() + 100, '#');
            BasicMutableBuffer view(buffer.data(), buffer.size());
            const std::string read = chain.Files().Get(file, &view, 0, KEY, FileStore::RequestOptions{}).ToString();
            EXPECT_EQ(read.size(), bytes.size());
            const size_t at = std::mismatch(read.begin(), read.end(), bytes.begin(), bytes.end()).first - read.begin();
            EXPECT_TRUE(read == bytes) << "the bytes read differ from the bytes written from offset " << at;
            if (bytes.size() > B + 10)
            {
                // An unaligned read inside the file, across a block boundary.
                std::string part(B, '#');
                BasicMutableBuffer partView(part.data(), part.size());
                EXPECT_TRUE(chain.Files().Get(file, &partView, 10, KEY, FileStore::RequestOptions{}).ToString() ==
                            bytes.substr(10, B));
            }
        }
        for (const FileId& file : m_deleted)
        {
            FileMetadata metadata;
            EXPECT_FALSE(chain.Files().GetFileMetadata(file, &metadata))
                << "deleted file " << file.GetVersion().GetValue() << " still has a record";
        }
    }

private:
    std::map<FileId, std::string> m_files;
    std::vector<FileId> m_deleted;
};

class ChainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        m_s3 = PeerServer::StartS3rver(&why);
        if (!m_s3)
        {
            VELOR_PEER_DID_NOT_START(why);
        }
    }

    std::unique_ptr<BlockChain> StartChain()
    {
        ChainParams params;
        params.blockSize = B;
        params.metadataFolder = m_folders.Path() / "metadata";
        params.cacheFolder = m_folders.Path() / "cache";
        params.cacheBytes = 256 * (B + BlockStore::BlockBufferAllocator::AUX_SIZE);
        const ObjectStoreProviderConfig config = LocalS3Config(m_s3->Endpoint());
        params.cacheId = m_cacheId;
        params.uploadDelay = m_uploadDelay;
        params.makeBackEnd = [config] {
            return new S3Store(config, ObjectStoreConcurrency{8, 8}, StorageClass::Standard, std::nullopt, nullptr);
        };
        auto chain = std::make_unique<BlockChain>(params);
        m_cacheId = chain->CacheId();
        return chain;
    }

    // s3rver stopped and started again over the same objects.
    void RestartS3rver()
    {
        std::unique_ptr<TempDir> objects = m_s3->ReleaseData();
        const std::string dir = m_s3->DataDir();
        m_s3.reset();
        std::string why;
        m_s3 = PeerServer::StartS3rver(&why, dir);
        ASSERT_TRUE(m_s3) << why;
        m_objects = std::move(objects);
    }

    TempDir m_folders{"velor-chain"};
    std::unique_ptr<TempDir> m_objects;
    std::unique_ptr<PeerServer> m_s3;
    std::string m_cacheId;
    uint64_t m_uploadDelay = 2000;
};

// Changes one byte of every "compr_scheme" key in the cache file; returns how many it changed.
size_t DamageCompressionEntries(const boost::filesystem::path& store)
{
    std::fstream file(store.string(), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t changed = 0;
    for (size_t at = bytes.find("compr_scheme"); at != std::string::npos; at = bytes.find("compr_scheme", at + 1))
    {
        file.seekp(static_cast<std::streamoff>(at));
        file.put('d');
        ++changed;
    }
    file.flush();
    return changed;
}

TEST_F(ChainTest, EveryFileReadsBackAfterARestartFromTheDiskCacheAndFromTheObjects)
{
    ChainModel model;
    {
        std::unique_ptr<BlockChain> chain = StartChain();
        BlockChain& c = *chain;
        model.Create(c, File(1)); // empty: one empty write
        model.Write(c, File(1), 0, "");
        const uint64_t sizes[] = {1, B - 1, B, 3 * B + 7};
        for (uint64_t i = 0; i < 4; ++i)
        {
            model.Create(c, File(2 + i));
            model.Write(c, File(2 + i), 0, Bytes(sizes[i], uint32_t(2 + i)));
        }
        // An unaligned rewrite across two block boundaries.
        model.Write(c, File(5), B - 3, Bytes(B + 8, 50));
        // Sparse: holes before, between and inside blocks.
        model.Create(c, File(6));
        model.Write(c, File(6), 4 * B + 11, Bytes(5, 6));
        model.Write(c, File(6), 7, Bytes(3, 60));
        // Shrunk into a block, then written past the cut: the cut tail reads as zeros.
        model.Create(c, File(7));
        model.Write(c, File(7), 0, Bytes(3 * B + 7, 7));
        model.SetSize(c, File(7), B + 5);
        model.Write(c, File(7), 2 * B, Bytes(4, 70));
        // Grown by a truncation.
        model.Create(c, File(8));
        model.Write(c, File(8), 0, Bytes(B / 2, 8));
        model.SetSize(c, File(8), 2 * B + 1);
        // Emptied, then cut at a block boundary after a new write.
        model.Create(c, File(9));
        model.Write(c, File(9), 0, Bytes(2 * B, 9));
        model.SetSize(c, File(9), 0);
        model.Write(c, File(9), 0, Bytes(2 * B + 9, 90));
        model.SetSize(c, File(9), B);
        // Deleted.
        model.Create(c, File(10));
        model.Write(c, File(10), 0, Bytes(2 * B + 3, 10));
        model.Delete(c, File(10));
        model.ExpectAll(c);
        {
            SCOPED_TRACE("through the disk cache, the memory cache off");
            c.Call(c.fileStore, &BlockStore::MemCacheControl::SetMemCacheEnabled, false);
            model.ExpectAll(c);
        }
        c.Files().FlushAll();
    }
    {
        SCOPED_TRACE("restarted on the same folders");
        std::unique_ptr<BlockChain> chain = StartChain();
        model.ExpectAll(*chain);
        // Every dirty page goes to the objects, the file records become global.
        chain->Call(chain->dataCache, &BlockStore::CacheControl::ForceFlush);
    }
    {
        SCOPED_TRACE("restarted over an empty cache folder and a restarted s3rver");
        boost::filesystem::remove_all(m_folders.Path() / "cache");
        RestartS3rver();
        std::unique_ptr<BlockChain> chain = StartChain();
        model.ExpectAll(*chain);
        EXPECT_GT(chain->Call(chain->logStore, &BlockStore::LogStoreControl::GetLogStorePerformance).totalReads, 0u);
    }
}

TEST_F(ChainTest, DamagedCachePagesNeverReadAsOtherBytes)
{
    // Write-back only when asked.
    m_uploadDelay = 4294967295u;
    ChainModel model;
    const boost::filesystem::path store = m_folders.Path() / "cache" / "store";
    {
        std::unique_ptr<BlockChain> chain = StartChain();
        model.Create(*chain, File(1));
        model.Write(*chain, File(1), 0, Bytes(3 * B + 7, 1));
        chain->Files().FlushAll();
        chain->Call(chain->dataCache, &BlockStore::CacheControl::ForceFlush);
    }
    ASSERT_GT(DamageCompressionEntries(store), 0u);
    {
        SCOPED_TRACE("clean pages damaged");
        std::unique_ptr<BlockChain> chain = StartChain();
        model.ExpectAll(*chain);
        EXPECT_GT(chain->Call(chain->dataCache, &BlockStore::CacheControl::GetCacheInfo).damagedPages, 0u);
        // Local changes that stay in the cache only.
        chain->Files().Create(File(2));
        chain->Files().Put(File(2), ToMemRange(Bytes(2 * B, 2)), 0, KEY, FileStore::RequestOptions{});
        chain->Files().FlushAll();
    }
    ASSERT_GT(DamageCompressionEntries(store), 0u);
    {
        SCOPED_TRACE("dirty pages damaged");
        std::unique_ptr<BlockChain> chain = StartChain();
        model.ExpectAll(*chain);
        std::string buffer(2 * B, '#');
        BasicMutableBuffer view(buffer.data(), buffer.size());
        const std::string failure =
            ThrownMessage([&] { chain->Files().Get(File(2), &view, 0, KEY, FileStore::RequestOptions{}); });
        EXPECT_NE(failure.find("failed its checksum"), std::string::npos) << failure;
        EXPECT_NE(ThrownMessage([&] { chain->Call(chain->dataCache, &BlockStore::CacheControl::ForceFlush); }),
                  NOTHING_THROWN);
        EXPECT_GT(chain->Call(chain->dataCache, &BlockStore::CacheControl::GetCacheInfo).damagedDirtyPages, 0u);
    }
}

} // namespace
