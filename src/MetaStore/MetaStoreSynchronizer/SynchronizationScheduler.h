#pragma once
// Drives the store's synchronizer from inside the actor it runs in (the client metadata store actor):
// one synchronisation at a time, a new one "syncInterval" milliseconds (setting, default 1000) after the
// previous one ended, but only while synchronisation is resumed and the hub heartbeat is alive.
//
//   suspended ──ResumeSync──> resumed ──HeartbeatChanged(true)──> scheduled ──timer──> running ──┐
//       ^                         ^                                                             │
//       └──SuspendSync (cancels a running synchronisation, waits for its end while alive)       │
//                                 └───────────────── SynchronizeAndReschedule ─────────────────┘
//
// Synchronize: InvalidStateException "Metadata synchronization is currently turned off" while suspended;
// a failure is logged as a warning "Synchronization failed: <text>" and rethrown. The timer call
// (SyncSchedulerInternal::SynchronizeAndReschedule) goes to the actor the scheduler was created in, which
// passes it back to the scheduler; nothing cancels it, so an actor that drops its scheduler ignores it.
//
// Created on its actor's coroutine and used only there; it starts suspended with a dead heartbeat. The
// control (the store's synchronizer face) must outlive it.

#include <memory>

#include "Actors/ConditionVariable.h"
#include "Actors/Mutex.h"
#include "Common/Logger/Logger.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"

class ResumableActor;
class Settings;

class SynchronizationScheduler : public SynchronizerControl, public SyncSchedulerInternal
{
public:
    static constexpr const char* SYNC_INTERVAL_SETTING = "syncInterval";
    static constexpr uint64_t DEFAULT_SYNC_INTERVAL_MS = 1000;

    // Runs in the resumable actor current at construction (CurrentActor()).
    SynchronizationScheduler(const Logger* logger, ClientSynchronizerControl* control,
                             std::shared_ptr<const Settings> settings);

    void Synchronize() override;
    void SuspendSync() override;
    void ResumeSync() override;
    SyncStatus GetCurrentSyncStatus() const override;
    void SynchronizeAndReschedule() override;

    void HeartbeatChanged(bool alive);

    bool IsSuspended() const { return m_suspended; }
    bool IsScheduled() const { return m_scheduled; }

private:
    void ScheduleSync();

    Logger m_logger;
    ResumableActor* m_owner;
    ClientSynchronizerControl* m_control;
    std::shared_ptr<const Settings> m_settings;
    Mutex m_mutex;
    ConditionVariable m_syncEnded;
    bool m_suspended = true;
    bool m_heartbeatAlive = false;
    bool m_running = false;
    bool m_scheduled = false;
};
