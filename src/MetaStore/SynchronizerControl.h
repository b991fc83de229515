#pragma once
// Control of the metadata synchronizer: one synchronisation of the local store with the hub.

#include "Actors/ActorFaceOf.h"

class SynchronizerControl
{
public:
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
