#include "MetaStore/MetaStoreSynchronizer/SynchronizationScheduler.h"

#include "Actors/ExecuteGuarded.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/ScopeExit.h"
#include "Settings/Settings.h"

SynchronizationScheduler::SynchronizationScheduler(const Logger* logger, ClientSynchronizerControl* control,
                                                   std::shared_ptr<const Settings> settings)
    : m_logger(logger ? *logger : Logger("SynchronizationScheduler")), m_owner(CurrentActor()), m_control(control),
      m_settings(std::move(settings)), m_mutex(m_owner)
{
}

void SynchronizationScheduler::Synchronize()
{
    MutexGuard guard(m_mutex);
    if (m_suspended)
        VELOR_THROW(InvalidStateException("Metadata synchronization is currently turned off"));
    m_running = true;
    ScopeExit finished(
        [this]
        {
            m_running = false;
            if (m_suspended)
                m_syncEnded.NotifyAll();
        });
    try
    {
        m_control->Synchronize();
    }
    catch (...)
    {
        LOG_WARNING(m_logger, "Synchronization failed: ", GetExceptionMessage(std::current_exception()));
        throw;
    }
}

void SynchronizationScheduler::SuspendSync()
{
    if (m_suspended)
        return;
    LOG_INFO(m_logger, "Suspending sync...");
    m_suspended = true;
    if (m_running)
    {
        m_control->CancelSync();
        // Without a heartbeat the running synchronisation may wait on the hub for long; it ends on its own.
        while (m_running && m_heartbeatAlive)
            m_syncEnded.Await();
    }
    LOG_INFO(m_logger, "Sync suspended.");
}

void SynchronizationScheduler::ResumeSync()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    LOG_INFO(m_logger, "Sync resumed.");
    ScheduleSync();
}

SynchronizerControl::SyncStatus SynchronizationScheduler::GetCurrentSyncStatus() const
{
    return m_control->GetCurrentSyncStatus();
}

void SynchronizationScheduler::HeartbeatChanged(bool alive)
{
    m_heartbeatAlive = alive;
    if (!alive)
        m_syncEnded.NotifyAll();
    else
        ScheduleSync();
}

void SynchronizationScheduler::SynchronizeAndReschedule()
{
    m_scheduled = false;
    ExecuteSafe([this] { Synchronize(); });
    ScheduleSync();
}

void SynchronizationScheduler::ScheduleSync()
{
    if (m_suspended || !m_heartbeatAlive || m_scheduled)
        return;
    const std::shared_ptr<ActorRefBase> self = m_owner->GetSelf();
    if (!self)
        return;
    uint64_t interval = DEFAULT_SYNC_INTERVAL_MS;
    if (m_settings)
        interval = m_settings->GetSetting(SYNC_INTERVAL_SETTING, Poco::Dynamic::Var(DEFAULT_SYNC_INTERVAL_MS))
                       .convert<uint64_t>();
    m_scheduled = true;
    m_owner->AsyncAfter(m_owner->GetCurrentPriority(), static_cast<int64_t>(interval), self,
                        &SyncSchedulerInternal::SynchronizeAndReschedule);
}
