#pragma once
// A memory cache engine on a script actor, with doubles of write-back, of the read and write requests and
// of the data cache actor's resize helper.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheFactory.h"
#include "CacheDoubles.h"
#include "CacheDriver.h"
#include "TestSupport/ScriptActor.h"

namespace CacheTest
{

class EngineFixture : public ::testing::Test
{
protected:
    void Make(uint64_t pages)
    {
        updater = std::make_shared<UpdaterDouble>();
        BlockStore::CacheServices services;
        services.makeUpdater = [this](BlockStore::CacheBase&) { return updater; };
        services.makeRetrieveRequest = script.RetrieveCreator();
        services.makeUpdateRequest = script.UpdateCreator();
        resize.pageSize = DRIVER_PAGE_SIZE;
        resize.configured = pages * DRIVER_PAGE_SIZE;
        Run([&](ScriptActor&)
            { cache = BlockStore::MakeMemoryCache(DRIVER_PAGE_SIZE, pages, &observer, nullptr, std::move(services)); });
    }
    // On the actor.
    void Open()
    {
        BlockStore::CacheSettings settings;
        settings.pageSize = DRIVER_PAGE_SIZE;
        settings.SetSize(BlockStore::MIN_CACHE_PAGES * DRIVER_PAGE_SIZE);
        settings.id = id;
        BlockStore::CacheOpenParams params;
        params.resizeHelper = &resize;
        ASSERT_TRUE(cache->Open(settings, params, false));
        id = cache->GetCacheId();
    }
    void Run(std::function<void(ScriptActor&)> work) { RunOn(actor, std::move(work)); }
    void TearDown() override
    {
        Run([&](ScriptActor&) { cache.reset(); });
    }

    NullObserver observer;
    std::shared_ptr<UpdaterDouble> updater;
    ResizeHelperDouble resize;
    RequestScript script;
    std::shared_ptr<BlockStore::Cache> cache;
    std::string id;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};

} // namespace CacheTest
