#pragma once
// Control of the metadata synchronizer: one synchronisation of the local store with the hub, suspension
// and resumption of the periodic synchronisation, and the synchronizer's status (a flag word, 0 from the
// client synchronizer, and the progress in percent).
//
// SyncSchedulerInternal is the scheduler's own timer call, sent to the actor the scheduler runs in.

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
    // Returns when a running synchronisation has been cancelled and has ended.
    virtual void SuspendSync() = 0;
    virtual void ResumeSync() = 0;
    virtual SyncStatus GetCurrentSyncStatus() const = 0;
};

class SyncSchedulerInternal
{
public:
    virtual ~SyncSchedulerInternal() = default;
    virtual void SynchronizeAndReschedule() = 0;
};

template <class Face>
class ActorFaceOf<SynchronizerControl, Face> : public ActorFaceForwarder<SynchronizerControl, Face>
{
public:
    void Synchronize() override { return this->Forward(&SynchronizerControl::Synchronize); }
    void SuspendSync() override { return this->Forward(&SynchronizerControl::SuspendSync); }
    void ResumeSync() override { return this->Forward(&SynchronizerControl::ResumeSync); }
    SynchronizerControl::SyncStatus GetCurrentSyncStatus() const override
    {
        return this->Forward(&SynchronizerControl::GetCurrentSyncStatus);
    }
};
