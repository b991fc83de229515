#include "BlockStore/Cache/PeriodicCallHelper.h"

#include <atomic>

#include "Actors/ExecuteGuarded.h"
#include "Actors/ResumableActor.h"

namespace
{
std::atomic<uint64_t> g_nextSequence{1};
}

PeriodicCallHelper::PeriodicCallHelper(int64_t periodSeconds, std::function<void()> callback)
    : m_period(periodSeconds), m_callback(std::move(callback)), m_sequence(g_nextSequence.fetch_add(1))
{
}

void PeriodicCallHelper::Start()
{
    Run();
}

void PeriodicCallHelper::PeriodicCall(uint64_t sequence)
{
    if (sequence == m_sequence)
        Run();
}

void PeriodicCallHelper::Run()
{
    ExecuteSafe([this] { m_callback(); });
    ResumableActor* actor = CurrentActor();
    auto next = actor->AsyncAfter(actor->GetCurrentPriority(), m_period * 1000, actor->GetSelf(),
                                  &PeriodicCallBase::PeriodicCall, m_sequence);
    (void)next;
}
