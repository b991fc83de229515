#include "FileSystem/Client/SharesNotificationScheduler.h"

#include <exception>

#include "Common/Exception/Exception.h"

void SharesNotificationScheduler::AccessChangedAbsorber::DoScheduleChange(
    SharesChange::Type type, std::optional<std::vector<ShareAccess>> shares)
{
    m_type = type;
    m_shares = std::move(shares);
    m_pending = true;
}

bool SharesNotificationScheduler::AccessChangedAbsorber::PullScheduledShares(SharesChange* out)
{
    if (!m_pending)
        return false;
    out->type = m_type;
    out->shares = std::move(m_shares);
    m_pending = false;
    m_type = SharesChange::Nothing;
    m_shares.reset();
    return true;
}

SharesNotificationScheduler::SharesNotificationScheduler(ResumableActor* owner, SharesNotificationScheduable* target)
    : Logger("SharesNotificationScheduler"), m_target(target), m_barrier(owner)
{
}

void SharesNotificationScheduler::ScheduleSharesUpdate(const std::vector<ShareAccess>& shares)
{
    if (!m_absorber.IsPending())
        m_ticket = m_barrier.Acquire();
    m_absorber.DoScheduleChange(AccessChangedAbsorber::SharesChange::Update, shares);
    ProcessScheduledUpdates();
}

void SharesNotificationScheduler::ScheduleSharesRefresh()
{
    // A pending change re-applies the list anyway; it covers the reset.
    if (!m_absorber.IsPending())
    {
        m_ticket = m_barrier.Acquire();
        m_absorber.DoScheduleChange(AccessChangedAbsorber::SharesChange::Reset, std::nullopt);
    }
    ProcessScheduledUpdates();
}

void SharesNotificationScheduler::ProcessScheduledUpdates()
{
    if (m_processing)
        return;
    m_processing = true;
    std::exception_ptr firstError;
    AccessChangedAbsorber::SharesChange change;
    while (m_absorber.PullScheduledShares(&change))
    {
        const unsigned long long ticket = m_ticket;
        try
        {
            if (change.type == AccessChangedAbsorber::SharesChange::Update)
                m_target->ProcessScheduledShares(change.shares ? *change.shares : std::vector<ShareAccess>());
            else
                m_target->ProcessScheduledReset();
        }
        catch (const std::exception& e)
        {
            // Changes scheduled meanwhile still run: their waiters must not hang on an open ticket.
            LOG_ERROR(*this, "Processing a share change failed: ", e.what());
            if (!firstError)
                firstError = std::current_exception();
        }
        catch (...)
        {
            LOG_ERROR(*this, "Processing a share change failed");
            if (!firstError)
                firstError = std::current_exception();
        }
        m_barrier.Release(ticket);
    }
    m_processing = false;
    if (firstError)
        std::rethrow_exception(firstError);
}

void SharesNotificationScheduler::AwaitUpdatesProcessed()
{
    m_barrier.Await();
}
