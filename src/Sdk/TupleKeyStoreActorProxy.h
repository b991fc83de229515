#pragma once
// VelorNativeSdk::TupleKeyStoreActorProxy: a TupleKeyStore for host threads over the volmark's metadata
// key store actor ("GlobalKeystore"). Batch creation, commit, iterator creation and flush are blocking
// calls into the actor (a blocking actor face, Actors/ActorFace.h); a batch is filled and an iterator read
// on the calling thread.
//
// Thread-safe: the actor is looked up on first use under a mutex and kept; a failed lookup is retried
// on the next call, which fails with InitException "Initialization error." meanwhile.

#include <memory>
#include <mutex>

#include "Actors/ActorFace.h"
#include "KeyStore/Common/TupleKeyStore.h"

class ActorRefBase;
class ActorSystem;

namespace VelorNativeSdk
{
class TupleKeyStoreActorProxy : public ActorFace<BlockingCall, TupleKeyStore>
{
public:
    static constexpr const char* ACTOR_NAME = "GlobalKeystore";

    explicit TupleKeyStoreActorProxy(ActorSystem* actorSystem);
    ~TupleKeyStoreActorProxy() override;

    std::shared_ptr<ActorRefBase> GetActor() const;
    std::shared_ptr<ActorRefBase> GetTarget() const override { return GetActor(); }

private:
    ActorSystem* m_actorSystem;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<ActorRefBase> m_actor;
};
} // namespace VelorNativeSdk
