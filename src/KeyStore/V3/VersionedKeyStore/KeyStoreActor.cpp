#include "KeyStore/V3/VersionedKeyStore/KeyStoreActor.h"

#include "Actors/ActorSystem.h"

namespace V3
{
void KeyStoreActor::OnStop()
{
    m_store->Close(VersionedKeyStore::FlushPolicy::Flush);
    CallableActor::OnStop();
}

void KeyStoreActor::Backup(const boost::filesystem::path& target)
{
    VersionedKeyStore* store = m_store.get();
    Await(GetActorSystem()->RunAsync([store, target] { store->Backup(target); }));
}

KeyStoreActor* BuildKeyStore(const VersionedKeyStoreParams& params)
{
    auto store = std::make_unique<VersionedKeyStore>(params);
    return new KeyStoreActor(std::move(store));
}
} // namespace V3
