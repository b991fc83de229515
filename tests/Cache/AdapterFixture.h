#pragma once
// The "DataCache" actor as the engine makes it (MakeCacheActor over an instance root in a fresh folder, or
// MakeInMemoryCacheActor), between a test caller and the scripted stage below, with a file store double
// and a configuration manager double that holds the "DataCache" section and keeps local writes across
// restarts of the actor. Blocks carry the bytes and tags of RequestFixture.h.

#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BackendDouble.h"
#include "BlockStore/Cache/CacheActorFactory.h"
#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Path/VelorRootPath.h"
#include "Metadata/FileMetadataOperation.h"
#include "Metadata/FileNodeManagerBase.h"
#include "RequestFixture.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace CacheTest
{

// The file store's metadata face: global updates in arrival order ("global <file>:<size>"), refused for files
// it does not know, and the files whose cached records were dropped ("invalidate <file>").
class FileStoreDouble : public CallableActor<FileStore::FileNodeManagerBase>
{
public:
    bool GetFileMetadata(const FileId& file, FileMetadata*) override { return Known(file); }
    void Create(const FileId&) override {}
    void Delete(const FileId&) override {}
    void CreateFromMetadata(const FileId&, const FileMetadata&, const ObjectLayout::BasePointer&) override {}
    void InvalidateCache(const FileStore::VecINodeIds& files) override
    {
        std::lock_guard lock(mutex);
        for (const FileId& file : files)
            log.push_back("invalidate " + std::to_string(file.GetVersion().GetValue()));
    }
    void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation) override
    {
        if (!Known(file))
            VELOR_THROW(InvalidKeyException("Invalid key."));
        std::lock_guard lock(mutex);
        log.push_back("global " + std::to_string(file.GetVersion().GetValue()) + ":" +
                      std::to_string(operation.fileSize));
    }
    void ClearLocalMetadata() override {}
    bool IsCached(const FileId&) override { return false; }

    bool Known(const FileId& file)
    {
        std::lock_guard lock(mutex);
        return known.count(file) > 0;
    }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }

    std::mutex mutex;
    std::set<FileId> known;
    std::vector<std::string> log;
};

// The "DataCache" section as a manager lists it (name order), from the table's defaults with `values`
// over them.
inline Config::SettingList DataCacheSection(const Config::SettingList& values = {})
{
    Config::SettingList section;
    for (const Config::SettingDefinition& definition : Config::GetDataCacheSettings())
        section.push_back(definition.GetDefaultValue());
    std::sort(section.begin(), section.end(),
              [](const Config::Setting& a, const Config::Setting& b) { return a.GetFullName() < b.GetFullName(); });
    BlockStore::CacheAdapter::OverrideSettings(&section, values);
    return section;
}

inline Config::Setting CacheSetting(const std::string& key, uint32_t value)
{
    return Config::Setting("DataCache." + key, value);
}
inline Config::Setting CacheSetting(const std::string& key, const std::string& value)
{
    return Config::Setting("DataCache." + key, value);
}

struct AdapterOptions
{
    bool inMemory = false;
    // Values of the section over its defaults (a cache of 1 MiB, 341 pages of 3 KiB, unless given).
    Config::SettingList settings;
    BlockStore::CacheResetPolicy resetPolicy = BlockStore::CacheResetPolicy::Keep;
    bool requireCacheDir = false;
    bool withConfigManager = true;
    // The size MakeInMemoryCacheActor is given (MiB; 0: the section's).
    uint32_t memorySize = 0;
};

class AdapterFixture : public ::testing::Test
{
protected:
    AdapterFixture()
    {
        root.SetBasePath(dir.Path().string());
        root.PushVelorDir(".velor");
        backendRef = system.CreateActorOf("LogStore", [this] { return backend = new BackendDouble(&allocator); });
        fileStoreRef = system.CreateActorOf("FileStore", [this] { return fileStore = new FileStoreDouble(); });
        fileStore->known = {file};
        configRef = system.CreateActorOf("ClientConfigManager", [this] { return config = new ConfigManagerDouble(); });
    }
    ~AdapterFixture() override { system.Destroy(60); }

    // Creates the actor (stopping one made before) and starts it; the start's failure, or NOTHING_THROWN.
    std::string MakeAdapter(const AdapterOptions& options = {})
    {
        StopAdapter();
        Config::SettingList values{CacheSetting("Size", 1)};
        values.insert(values.end(), options.settings.begin(), options.settings.end());
        config->SetTarget("DataCache", DataCacheSection(values));
        std::shared_ptr<ActorRefBase> manager;
        if (options.withConfigManager)
            manager = configRef;
        adapterRef =
            system.CreateActorOf(BlockStore::CacheAdapter::ACTOR_NAME,
                                 [&]
                                 {
                                     std::unique_ptr<Actor> made =
                                         options.inMemory
                                             ? BlockStore::MakeInMemoryCacheActor(backendRef, schedulerRef, manager,
                                                                                  options.memorySize, &allocator)
                                             : BlockStore::MakeCacheActor(
                                                   backendRef, schedulerRef, manager, &allocator, root,
                                                   [this](const std::string& reason)
                                                   {
                                                       std::lock_guard lock(corruptionMutex);
                                                       corruptions.push_back(reason);
                                                   },
                                                   options.resetPolicy, options.requireCacheDir);
                                     adapter = dynamic_cast<BlockStore::CacheAdapter*>(made.get());
                                     return made.release();
                                 });
        return ThrownMessage(
            [&]
            {
                ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::CacheControl::Start,
                           std::shared_ptr<ActorRefBase>(fileStoreRef), std::weak_ptr<ActorRefBase>());
            });
    }
    void StopAdapter()
    {
        if (adapterRef)
            system.StopActor(adapterRef, 60);
        adapterRef.reset();
        adapter = nullptr;
    }

    BlockStore::Block MakeBlock(uint32_t id, uint64_t version, bool operation = true)
    {
        BlockStore::Block block(id, BlockStore::BlockBuffer(ToMemRange(DataOf(id, version)), MemRange(), &allocator));
        block.SetAuxData(BlockStore::AuxData{{"tag", TagOf(id, version)}});
        if (operation)
        {
            FileMetadataOperation op = FileMetadataOperation::BuildNew();
            op.fileSize = uint64_t(id) * REQUEST_BLOCK_SIZE + version;
            BlockStore::SetMetadataOperation(&block, op);
        }
        return block;
    }
    std::string Put(uint32_t first, uint32_t end, uint64_t version, bool operation = true)
    {
        BlockStore::PutRequest request;
        request.fileId = file;
        for (uint32_t id = first; id < end; ++id)
            request.blocks.push_back(MakeBlock(id, version, operation));
        return ThrownMessage(
            [&] { ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Put, &request); });
    }
    // "id:version " per block read, or "error: " and the failure.
    std::string Get(uint32_t first, uint32_t end, uint32_t flags = 0)
    {
        BlockStore::GetRequest request;
        request.fileId = file;
        request.blocks = {first, end};
        request.flags = flags;
        std::string text;
        const std::string failure = ThrownMessage(
            [&] {
                text = Describe(
                    ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Get, &request));
            });
        return failure == NOTHING_THROWN ? text : "error: " + failure;
    }
    // The stage below's journal, read on its own actor.
    std::vector<std::string> BelowJournal()
    {
        std::vector<std::string> journal;
        BlockStore::BlockVersionRequest sync;
        ExternCall(MessagePriority::Normal, backendRef, &BlockStore::BlockStoreAux::GetBlockVersions, &sync);
        journal.swap(backend->journal);
        return journal;
    }
    template <class Method, class... Args> auto Control(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, adapterRef, method, std::forward<Args>(args)...);
    }
    BlockStore::CacheInfo Info() { return Control(&BlockStore::CacheControl::GetCacheInfo); }
    // The cache folder of the instance's default location.
    boost::filesystem::path DefaultCacheFolder() const { return dir.Path() / ".velor" / "cache"; }

    const FileId file = DriverFile(1);
    TempDir dir{"velor-data-cache"};
    VelorRootPath root;
    BlockStore::BlockBufferAllocator allocator{REQUEST_BLOCK_SIZE};
    ActorSystem system;
    BackendDouble* backend = nullptr;
    FileStoreDouble* fileStore = nullptr;
    ConfigManagerDouble* config = nullptr;
    ActorRef backendRef, fileStoreRef, configRef, schedulerRef, adapterRef;
    // The actor, for reading its settings record between calls (it is idle then).
    BlockStore::CacheAdapter* adapter = nullptr;
    std::mutex corruptionMutex;
    std::vector<std::string> corruptions;
};

} // namespace CacheTest
