// The data cache in its chain: the memory cache stage (run by a test owner actor standing in for the file
// store) over the compressor (LZ4), the crypto store (AES-256-GCM) and the "DataCache" actor made by
// MakeCacheActor, over the scripted stage below. Files of sizes around the block size are written, read
// back through memory, then through the disk cache after the chain was rebuilt over the same cache folder
// (the dirty pages carried over); after ForceFlush the blocks the stage below holds, decrypted with
// OpenSSL and decompressed with liblz4 called directly, are the written bytes.

#include <lz4.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "BlockStore/Common/AuxDataHeader.h"
#include "BlockStore/Common/GetRequest.h"
#include "BlockStore/Common/PutRequest.h"
#include "BlockStore/Compressor/BlockCompressor.h"
#include "BlockStore/CryptoStore/CryptoStore.h"
#include "BlockStore/MemCache/MemCacheBlockStore.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Crypto/IVGenerator.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheControl;

constexpr uint64_t B = 4096;
const std::string KEY(32, '\x5a');

class OwnerBase
{
public:
    virtual ~OwnerBase() = default;
    virtual void Run(std::function<void()> code) = 0;
};

// The file store's part: runs the memory cache stage on its coroutine and takes the data cache's file
// metadata calls (global updates recorded per file).
class ChainOwner : public CallableActor<OwnerBase, FileStore::FileNodeManagerBase>
{
public:
    explicit ChainOwner(ActorRef downstream) : m_downstream(std::move(downstream)) {}
    void OnStart() override
    {
        memCache = std::make_unique<BlockStore::MemCacheBlockStore>(this, m_downstream, B);
        memCache->ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(16) << 20),
                               Config::Setting("FileStore.MemCachePrefetch", uint32_t(0))});
    }
    void OnStop() override
    {
        if (memCache)
            memCache->OnStop();
        CallableActorBase::OnStop();
    }
    void Run(std::function<void()> code) override { code(); }

    bool GetFileMetadata(const FileId&, FileMetadata*) override { return true; }
    void Create(const FileId&) override {}
    void Delete(const FileId&) override {}
    void CreateFromMetadata(const FileId&, const FileMetadata&, const ObjectLayout::BasePointer&) override {}
    void InvalidateCache(const FileStore::VecINodeIds&) override {}
    void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation) override
    {
        std::lock_guard lock(mutex);
        globalSizes[file] = operation.fileSize;
    }
    void ClearLocalMetadata() override {}
    bool IsCached(const FileId&) override { return false; }

    std::unique_ptr<BlockStore::MemCacheBlockStore> memCache;
    std::mutex mutex;
    std::map<FileId, uint64_t> globalSizes;

private:
    ActorRef m_downstream;
};

// One chain over a cache folder; the stage below starts with the blocks it is given.
struct Chain
{
    Chain(const boost::filesystem::path& folder, const std::string& id,
          const std::map<FileId, std::map<uint32_t, BackendBlock>>& below)
    {
        root.SetBasePath(folder.string());
        backendRef = system.CreateActorOf("LogStore", [this] { return backend = new BackendDouble(&allocator); });
        for (const auto& [file, blocks] : below)
            for (const auto& [block, stored] : blocks)
                backend->Preload(file, block, stored);
        configRef =
            system.CreateActorOf("DataCacheConfigManager", [this] { return config = new ConfigManagerDouble(); });
        config->SetTarget("DataCache", DataCacheSection({CacheSetting("Size", 4), CacheSetting("Id", id),
                                                         CacheSetting("UploadDelay", 4294967295u)}));
        dataCache = system.CreateActorOf(BlockStore::CacheAdapter::ACTOR_NAME,
                                         [&]
                                         {
                                             return BlockStore::MakeCacheActor(
                                                        backendRef, nullptr, configRef, &allocator, root, nullptr,
                                                        BlockStore::CacheResetPolicy::Keep, false)
                                                 .release();
                                         });
        crypto = system.CreateActorOf(
            BlockStore::CryptoStore::ACTOR_NAME, [this]
            { return new BlockStore::CryptoStore(std::make_shared<IVGenerator>(), dataCache, dataCache, &allocator); });
        compressor = system.CreateActorOf(BlockStore::BlockCompressor::ACTOR_NAME,
                                          [this] {
                                              return new BlockStore::BlockCompressor(std::make_unique<Lz4Compressor>(),
                                                                                     crypto, dataCache, &allocator);
                                          });
        ownerRef = system.CreateActorOf("FileStore", [this] { return owner = new ChainOwner(compressor); });
        ExternCall(MessagePriority::Normal, dataCache, &CacheControl::Start, std::shared_ptr<ActorRefBase>(ownerRef),
                   std::weak_ptr<ActorRefBase>());
    }
    ~Chain()
    {
        // Top first, as the engine stops them.
        for (ActorRef* actor : {&ownerRef, &compressor, &crypto, &dataCache, &configRef, &backendRef})
            system.StopActor(*actor, 60);
        system.Destroy(60);
    }

    void Write(const FileId& file, const std::string& bytes)
    {
        BlockStore::PutRequest request;
        request.fileId = file;
        request.cryptoKey = SecureString(KEY.begin(), KEY.end());
        for (uint64_t offset = 0; offset < bytes.size(); offset += B)
        {
            const std::string part = bytes.substr(offset, B);
            BlockStore::Block block(static_cast<uint32_t>(offset / B),
                                    BlockStore::BlockBuffer(ToMemRange(part), MemRange(), &allocator));
            FileMetadataOperation op = FileMetadataOperation::BuildNew();
            op.fileSize = bytes.size();
            BlockStore::SetMetadataOperation(&block, op);
            request.blocks.push_back(std::move(block));
        }
        ExternCall(MessagePriority::Normal, ownerRef, &OwnerBase::Run,
                   std::function<void()>([&] { owner->memCache->Put(&request); }));
    }
    std::string Read(const FileId& file, uint64_t size)
    {
        BlockStore::GetRequest request;
        request.fileId = file;
        request.blocks = {0, static_cast<uint32_t>((size + B - 1) / B)};
        request.cryptoKey = SecureString(KEY.begin(), KEY.end());
        std::string bytes;
        ExternCall(MessagePriority::Normal, ownerRef, &OwnerBase::Run,
                   std::function<void()>(
                       [&]
                       {
                           for (const BlockStore::Block& block : owner->memCache->Get(&request))
                           {
                               const BasicMutableBuffer data = block.buffer.GetDataBuffer();
                               bytes.resize(std::max<size_t>(bytes.size(), block.id * B));
                               bytes.replace(block.id * B, data.Size(), data.Data(), data.Size());
                           }
                       }));
        return bytes;
    }
    std::string CacheId()
    {
        return ExternCall(MessagePriority::Normal, dataCache, &CacheControl::GetCacheInfo).cacheId;
    }

    VelorRootPath root;
    BlockStore::BlockBufferAllocator allocator{B};
    ActorSystem system;
    BackendDouble* backend = nullptr;
    ConfigManagerDouble* config = nullptr;
    ChainOwner* owner = nullptr;
    ActorRef backendRef, configRef, dataCache, crypto, compressor, ownerRef;
};

// Text that compresses, with a stretch of random bytes that does not.
std::string Bytes(uint64_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < size)
        bytes += "file " + std::to_string(seed) + " line " + std::to_string(bytes.size()) + " of the chain test\n";
    bytes.resize(size);
    for (uint64_t i = size / 3; i < size / 3 + std::min<uint64_t>(size / 3, 700); ++i)
        bytes[i] = static_cast<char>(random());
    return bytes;
}

// What a block below holds, as the chain wrote it: AES-256-GCM open with the key, the block's "iv" and "tag",
// then LZ4 when the compressor marked it.
std::string Decode(const BackendBlock& stored)
{
    std::string plain = stored.data;
    const auto iv = stored.aux.find("iv");
    if (iv != stored.aux.end())
    {
        const std::string& tag = stored.aux.at("tag");
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int length = 0, final = 0;
        plain.assign(stored.data.size(), '\0');
        const bool opened =
            EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv->second.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(KEY.data()),
                               reinterpret_cast<const unsigned char*>(iv->second.data())) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length,
                              reinterpret_cast<const unsigned char*>(stored.data.data()),
                              static_cast<int>(stored.data.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                                const_cast<char*>(tag.data())) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + length, &final) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!opened)
            return "<does not verify>";
        plain.resize(length + final);
    }
    const auto scheme = stored.aux.find(BlockStore::AuxKeys::COMPR_SCHEME);
    if (scheme != stored.aux.end())
    {
        if (scheme->second != "lz4")
            return "<unknown scheme>";
        std::string raw(std::stoull(stored.aux.at(BlockStore::AuxKeys::RAW_SIZE)), '\0');
        const int size =
            LZ4_decompress_safe(plain.data(), raw.data(), static_cast<int>(plain.size()), static_cast<int>(raw.size()));
        if (size != static_cast<int>(raw.size()))
            return "<does not decompress>";
        plain = std::move(raw);
    }
    return plain;
}

TEST(DataCacheChainTest, WrittenFilesReadBackThroughTheChainAndDecodeBelow)
{
    TempDir dir{"velor-data-cache-chain"};
    std::map<FileId, std::string> files;
    const uint64_t sizes[] = {1, B - 1, B, 3 * B + 7, 12 * B};
    for (uint32_t i = 0; i < std::size(sizes); ++i)
        files[DriverFile(i + 1)] = Bytes(sizes[i], i + 1);
    std::string id;
    {
        Chain chain(dir.Path(), "", {});
        for (const auto& [file, bytes] : files)
            chain.Write(file, bytes);
        for (const auto& [file, bytes] : files)
            EXPECT_TRUE(chain.Read(file, bytes.size()) == bytes)
                << "from memory, file " << file.GetVersion().GetValue();
        id = chain.CacheId();
        EXPECT_TRUE(chain.backend->files.empty()) << "nothing is written back before it is asked for";
    }
    // Rebuilt over the same folder: the memory cache is empty, the dirty pages are still in the disk cache.
    Chain chain(dir.Path(), id, {});
    EXPECT_EQ(chain.CacheId(), id);
    for (const auto& [file, bytes] : files)
        EXPECT_TRUE(chain.Read(file, bytes.size()) == bytes)
            << "from the disk cache, file " << file.GetVersion().GetValue();
    ExternCall(MessagePriority::Normal, chain.dataCache, &CacheControl::ForceFlush);
    ExternCall(MessagePriority::Normal, chain.backendRef, &BlockStore::BlockStoreBase::FlushAll); // idle below
    for (const auto& [file, bytes] : files)
    {
        SCOPED_TRACE("file " + std::to_string(file.GetVersion().GetValue()));
        std::string decoded;
        bool encrypted = true, compressed = false;
        for (const auto& [block, stored] : chain.backend->files[file])
        {
            encrypted = encrypted && stored.aux.count("iv") == 1;
            compressed = compressed || stored.aux.count(BlockStore::AuxKeys::COMPR_SCHEME) == 1;
            EXPECT_EQ(stored.aux.count("metadata"), 0u);
            decoded.resize(std::max<size_t>(decoded.size(), block * B));
            decoded.replace(block * B, B, Decode(stored));
        }
        EXPECT_TRUE(decoded == bytes);
        EXPECT_TRUE(encrypted);
        if (bytes.size() >= B)
            EXPECT_TRUE(compressed);
        std::lock_guard lock(chain.owner->mutex);
        EXPECT_EQ(chain.owner->globalSizes[file], bytes.size());
    }
}

} // namespace
