#pragma once
// BlockStore::BlockReader: starts one asynchronous object read per block layout of a read request and
// leaves the pending reads in a GetDataContext; the log store awaits them and turns them into blocks.
//
//   block in the volmark's own objects   ObjectStore::GetObject(bucket, prefix/uuid, offset), into the
//                                        raw buffer (aux area and data exactly as stored)
//   external single-object file          HttpObjectStore::GetObject(URL decrypted with the common
//                                        configuration key, expected checksum), into the data buffer
//   external HTTP file                   HttpObjectStore::GetObject(URL decrypted with the file's key),
//                                        into the data buffer
//
// Every read targets a buffer of exactly the layout's size and records where it was served from
// (ReadMetadata, written by the object store through the options' result pointers); IoStatsAccumulator
// turns those records into the IO statistics. A single-object base needs the common key helper (volmarks
// from VolmarkV9 on); without one the read fails UnsupportedLayoutFeatureException.
//
// Used from its owner actor only; the context keeps the blocks, buffers and metadata alive until it is
// destroyed, so a late read writes into live memory. Object read failures are not seen here: they come
// out of the futures.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actors/FutureMessage.h"
#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/IOStats.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Crypto/AESCryptoHelper.h"
#include "Crypto/SecureString.h"
#include "ObjectLayout/LayoutInfo.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

class ActorRefBase;
class ResumableActor;

namespace Config
{
class CommonConfigKeyHelper;
}

namespace BlockStore
{

class BlockBufferAllocator;

struct ReadMetadata
{
    ObjectLayout::BasePointerType type = ObjectLayout::BasePointerType::None;
    bool fromRemoteCache = false;
    bool remoteCacheHit = false;
};

// The state of one read request. Entry i of the lists belongs to the i-th scheduled read.
struct GetDataContext
{
    GetDataContext(const FileLayout& layout, const GetObjectOptions& options, const SecureString& key)
        : fileLayout(layout), options(options), cryptoKey(key)
    {
        // Reads point into their metadata entries: the list must never reallocate.
        metadata.reserve(layout.blocks.size());
    }
    GetDataContext(const GetDataContext&) = delete;
    GetDataContext& operator=(const GetDataContext&) = delete;

    const FileLayout& fileLayout;
    const GetObjectOptions& options;
    const SecureString& cryptoKey;
    std::vector<std::shared_ptr<Future<MemRange>>> futures;
    std::vector<std::shared_ptr<BasicMutableBuffer>> buffers;
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<ReadMetadata> metadata;
    // The block layout each read serves (its expected size).
    std::vector<const BlockLayout*> layouts;
};

class BlockReader
{
public:
    struct Params
    {
        std::string bucket;
        std::string objectPrefix;
        // Told the stored size of every read scheduled.
        std::function<void(uint64_t)> readCallback;
        // Serves ObjectStore and HttpObjectStore.
        std::shared_ptr<ActorRefBase> objectStore;
        // Absent below VolmarkV9.
        std::unique_ptr<Config::CommonConfigKeyHelper> commonKeyHelper;
        BlockBufferAllocator* allocator = nullptr;
    };

    // `caller` is the actor that starts the reads (the log store); it outlives the reader.
    BlockReader(const ResumableActor* caller, Params params);
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    void ScheduleRead(const BlockLayout& layout, GetDataContext* context);
    void ScheduleRootPtrRead(const BlockLayout& layout, GetDataContext* context);
    void ScheduleSingleObjectPtrRead(const BlockLayout& layout, GetDataContext* context);
    void ScheduleHttpPtrRead(const BlockLayout& layout, GetDataContext* context);
    void ScheduleHttpObjectStoreRead(ObjectLayout::BasePointerType type, const BlockLayout& layout,
                                     GetDataContext* context, const std::string& url,
                                     const std::optional<std::string>& expectedChecksum);

    // CryptoException "Missing crypto key" for an empty key; the pointer's URL is an AESValue under it.
    std::string DecryptHttpUrl(const ObjectLayout::HttpPointer& pointer, const SecureString& cryptoKey) const;

    const Params& GetParams() const { return m_params; }

private:
    BasicMutableBuffer* PrepareRead(GetDataContext* context, std::shared_ptr<Block> block,
                                    const BasicMutableBuffer& buffer, const BlockLayout& layout);
    GetObjectOptions OptionsFor(GetDataContext* context) const;

    const ResumableActor* m_caller;
    Params m_params;
    AESCryptoHelper m_crypto;
};

// Three GetStat records: 0 reads of the volmark's objects, 1 reads of external files of both kinds,
// 2 reads of external HTTP files only.
class IoStatsAccumulator
{
public:
    void AccumulateGet(const ReadMetadata& metadata, uint64_t bytes);
    const IOStats::GetStat& GetRecord(size_t index) const { return m_records.at(index); }

private:
    static void Add(IOStats::GetStat* record, const ReadMetadata& metadata, uint64_t bytes);

    std::array<IOStats::GetStat, 3> m_records{};
};

} // namespace BlockStore
