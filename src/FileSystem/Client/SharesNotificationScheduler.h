#pragma once
// SharesNotificationScheduler: absorbs changes of the user's share list so that a burst collapses into one
// and processing never runs twice at the same time.
//
//   ScheduleSharesUpdate(list)  the list replaces any pending change (an older update or a reset)
//   ScheduleSharesRefresh()     a reset (re-apply the current list) unless a change is pending already
//   ProcessScheduledUpdates()   runs pending changes one at a time until none is left; a call made while a run
//                               is going on returns at once and the running loop takes the new change
//   AwaitUpdatesProcessed()     returns once every change scheduled before the call has been processed
//
// A ticket of the barrier is taken when a change starts pending; changes merged into it share that ticket,
// which is released once the change has run, also when the target throws. A run whose target throws logs
// the error and goes on until nothing is pending, then rethrows the first error: no change is left pending
// with an open ticket, so no waiter hangs and the newest list is always applied.
//
// Lives on the file system actor and is used only by its coroutines; the target's calls may suspend.

#include <cstdint>
#include <optional>
#include <vector>

#include "Actors/Barrier.h"
#include "Common/Logger/Logger.h"
#include "Metadata/ShareAccess.h"

class ResumableActor;

// The callbacks the scheduler runs.
class SharesNotificationScheduable
{
public:
    virtual void ProcessScheduledShares(const std::vector<ShareAccess>& shares) = 0;
    virtual void ProcessScheduledReset() = 0;

protected:
    ~SharesNotificationScheduable() = default;
};

class SharesNotificationScheduler : private Logger
{
public:
    class AccessChangedAbsorber
    {
    public:
        struct SharesChange
        {
            enum Type : uint32_t
            {
                Update = 0,
                Reset = 1,
                Nothing = 2,
            };
            Type type = Update;
            std::optional<std::vector<ShareAccess>> shares;
        };

        // Replaces the pending change.
        void DoScheduleChange(SharesChange::Type type, std::optional<std::vector<ShareAccess>> shares);
        // Takes the pending change, leaving Nothing behind; false when none is pending.
        bool PullScheduledShares(SharesChange* out);
        bool IsPending() const { return m_pending; }

    private:
        SharesChange::Type m_type = SharesChange::Update;
        std::optional<std::vector<ShareAccess>> m_shares;
        bool m_pending = false;
    };

    SharesNotificationScheduler(ResumableActor* owner, SharesNotificationScheduable* target);

    void ScheduleSharesUpdate(const std::vector<ShareAccess>& shares);
    void ScheduleSharesRefresh();
    void ProcessScheduledUpdates();
    void AwaitUpdatesProcessed();

    bool IsProcessing() const { return m_processing; }
    size_t GetOpenTicketCount() const { return m_barrier.GetOpenTicketCount(); }

private:
    bool m_processing = false;
    AccessChangedAbsorber m_absorber;
    SharesNotificationScheduable* m_target;
    unsigned long long m_ticket = 0;
    Barrier m_barrier;
};
