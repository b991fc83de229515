#pragma once
// The metadata store interface as far as the key store facades serve it: stored-procedure calls.
// Faces of an actor serving it: ActorFace<Policy, MetaStoreBase, ...> (Actors/ActorFace.h).

#include "Actors/ActorFaceOf.h"
#include "MetaStore/MetaStore/MetaStoreProcResult.h"
#include "MetaStore/MetaStore/ProcParams.h"

class MetaStoreBase
{
public:
    virtual ~MetaStoreBase() = default;
    virtual MetaStoreProcResult InvokeProc(ProcParams params) = 0;
};

template <class Face> class ActorFaceOf<MetaStoreBase, Face> : public ActorFaceForwarder<MetaStoreBase, Face>
{
public:
    MetaStoreProcResult InvokeProc(ProcParams params) override
    {
        return this->Forward(&MetaStoreBase::InvokeProc, std::move(params));
    }
};
