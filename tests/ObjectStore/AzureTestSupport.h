#pragma once
// Shared pieces of the Azure store tests: a store actor behind a blocking face, and the provider
// configuration of a local blob service.

#include <memory>
#include <string>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "ObjectStore/Azure/AzureBlobClient.h"
#include "ObjectStore/AzureStore/AzureStore.h"

using AzureStoreFace = ActorFace<BlockingCall, ObjectStore, ObjectStoreConfig, RemoteCacheControl>;

// The emulator's account at `blobEndpoint` ("http://127.0.0.1:<port>/devstoreaccount1"), or another key.
inline ObjectStoreProviderConfig LocalAzureConfig(const std::string& blobEndpoint,
                                                  const std::string& key = Azure::StorageAccount::DEVELOPMENT_KEY)
{
    ObjectStoreProviderConfig config;
    config.provider = "azure";
    config.endpoint = blobEndpoint;
    config.useHttps = false;
    config.credentials = ObjectStoreIamCredentials{Azure::StorageAccount::DEVELOPMENT_ACCOUNT, key};
    return config;
}

class AzureStoreHarness
{
public:
    explicit AzureStoreHarness(const ObjectStoreProviderConfig& config,
                               AzureStore::StorageType type = AzureStore::StorageType::Cloud,
                               VolmarkVersion version = VolmarkV7, bool sasRenewal = false)
    {
        m_actor =
            m_system.CreateActorOf("AzureStore", [=] { return new AzureStore(version, type, config, sasRenewal); });
        store = std::make_unique<AzureStoreFace>(m_actor);
    }
    ~AzureStoreHarness()
    {
        store.reset();
        m_system.Destroy(30);
    }

    ActorSystem m_system;
    std::shared_ptr<ActorRefBase> m_actor;
    std::unique_ptr<AzureStoreFace> store;
};
