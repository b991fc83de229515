#pragma once
// Control of the metadata synchronizer: one synchronisation of the local store with the hub, and the
// synchronizer's status (a flag word, 0 from the client synchronizer, and the progress in percent).

#include <cstdint>

#include "Actors/ActorFaceOf.h"

class SynchronizerControl
{
public:
    struct SyncStatus
    {
        uint32_t flags = 0;
        uint32_t progress = 100;
    };

    virtual ~SynchronizerControl() = default;
    // Returns when the synchronisation has finished.
    virtual void Synchronize() = 0;
};

template <class Face>
class ActorFaceOf<SynchronizerControl, Face> : public ActorFaceForwarder<SynchronizerControl, Face>
{
public:
    void Synchronize() override { return this->Forward(&SynchronizerControl::Synchronize); }
};
