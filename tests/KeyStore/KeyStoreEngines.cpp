#include "KeyStoreEngines.h"

#include "KeyStore/Common/AsyncFlushKeyStoreWrapper.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStoreActors.h"

namespace
{
void PlainFlush(KeyStore& store)
{
    store.Flush();
}
} // namespace

std::vector<EngineFactory> AllByteEngines()
{
    std::vector<EngineFactory> engines;
    engines.push_back({"Memory",
                       [](const boost::filesystem::path&)
                       { return std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()); },
                       PlainFlush});
    engines.push_back({"LMDB",
                       [](const boost::filesystem::path& directory)
                       {
                           auto store = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(),
                                                                    LMDBStore::DEFAULT_ENV_FLAGS);
                           store->Open(directory, PersistentKeyStore::ResourcePolicy::Reuse);
                           return store;
                       },
                       PlainFlush});
    engines.push_back({"AsyncFlushLMDB",
                       [](const boost::filesystem::path& directory)
                       {
                           auto wrapper = std::make_shared<AsyncFlushKeyStoreWrapper>(std::make_shared<LMDBStore>(
                               std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS));
                           wrapper->Open(directory, PersistentKeyStore::ResourcePolicy::Reuse);
                           return wrapper;
                       },
                       [](KeyStore& store) { RunInActor(TestRunner(), [&store] { store.Flush(); }); }});
    return engines;
}
