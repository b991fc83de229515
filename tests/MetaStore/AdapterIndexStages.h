#pragma once
// The two lowest stages of a metadata store over a key store, as the cache tests use them: the adapter
// stage and the index stage above it, registered, initialised and open. The caller closes the store before
// it drops the stages.

#include <memory>
#include <tuple>

#include "KeyStore/Common/KeyStore.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"

namespace MetaStoreTest
{
inline std::tuple<std::unique_ptr<MetaStore>, std::shared_ptr<MetaStoreAdapter>, std::shared_ptr<MetaStoreIndex>>
OpenAdapterIndexStages(Logger* logger, std::shared_ptr<KeyStore> keyStore)
{
    MetaStoreParams params;
    params.keyStore = keyStore;
    auto metaStore = std::make_unique<MetaStore>(params);
    auto adapter = std::make_shared<MetaStoreAdapter>(logger, std::move(keyStore), false);
    auto index = std::make_shared<MetaStoreIndex>(logger);
    metaStore->RegisterStage(adapter);
    metaStore->RegisterStage(index);
    metaStore->Init();
    metaStore->Open();
    return {std::move(metaStore), std::move(adapter), std::move(index)};
}
} // namespace MetaStoreTest
