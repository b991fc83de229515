#pragma once
// What the cache tests share: the bookkeeping stack over either engine (in memory or LMDB in a folder),
// made the way the engine makes it, and the seed of a randomised test, printed so a failure can be
// replayed with VELOR_TEST_SEED.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheTransaction.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/MemKeyStore/TransactionKeyStore.h"

namespace CacheTest
{

enum class Engine
{
    Memory,
    Lmdb,
};

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::Memory ? "Memory" : "Lmdb";
}

inline uint64_t TestSeed()
{
    if (const char* fixed = std::getenv("VELOR_TEST_SEED"))
        return std::strtoull(fixed, nullptr, 10);
    return std::random_device()();
}

// A base store that survives the transactional store on top of it: the same memory store, or the same
// LMDB folder opened again.
class BaseStores
{
public:
    BaseStores(Engine engine, boost::filesystem::path folder) : m_engine(engine), m_folder(std::move(folder)) {}

    ResettableKeyStore::Factory Factory()
    {
        return [this](PersistentKeyStore::ResourcePolicy policy) -> std::shared_ptr<KeyStore>
        {
            if (m_engine == Engine::Memory)
            {
                if (!m_memory || policy == PersistentKeyStore::ResourcePolicy::Recreate)
                    m_memory = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
                return m_memory;
            }
            auto store = std::shared_ptr<LMDBStore>(
                new LMDBStore(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS),
                [](LMDBStore* lmdb)
                {
                    lmdb->Close();
                    delete lmdb;
                });
            store->Open(m_folder, policy);
            return store;
        };
    }

private:
    Engine m_engine;
    boost::filesystem::path m_folder;
    std::shared_ptr<MemKeyStore> m_memory;
};

// The engine's bookkeeping stack: the transactional store and its one transaction.
struct Bookkeeping
{
    explicit Bookkeeping(ResettableKeyStore::Factory factory)
        : store(std::make_shared<TransactionKeyStore>(std::move(factory))),
          transaction(std::make_shared<BlockStore::CacheTransaction>(store))
    {
    }
    std::shared_ptr<TransactionKeyStore> store;
    std::shared_ptr<BlockStore::CacheTransaction> transaction;
};

} // namespace CacheTest
