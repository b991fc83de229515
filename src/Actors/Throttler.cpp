#include "Actors/Throttler.h"

#include <algorithm>
#include <limits>

#include "Actors/RequestDroppedException.h"
#include "Common/Exception/CommonExceptions.h"

namespace
{
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
} // namespace

Throttler::Throttler(ResumableActor* owner, ThrottlerParams params) : m_owner(owner), m_params(params)
{
    // With no credit the rotation would never pick a list again.
    if (m_params.weight == 0)
        throw MakeExceptionWrapper(InvalidArgumentException("Invalid argument"), __PRETTY_FUNCTION__,
                                   "Actors/Throttler", __LINE__, "weight", 0);
    for (WaitListContext& list : m_lists)
        list.credit = m_params.weight;
    m_budget = GetCap();
}

uint64_t Throttler::GetCap() const
{
    return SaturatingAdd(m_params.rateLimit, m_params.cushion);
}

int Throttler::ListOf(MessagePriority priority)
{
    switch (static_cast<int>(priority))
    {
    case 10:
        return 0;
    case 5:
        return 1;
    case 0:
        return 2;
    default:
        return 3;
    }
}

size_t Throttler::GetWaitingCount() const
{
    size_t count = 0;
    for (const WaitListContext& list : m_lists)
        count += list.calls.size();
    return count;
}

void Throttler::TryTell(const ExecParams& params, std::shared_ptr<ActorRefBase> target,
                        std::unique_ptr<QueryMessage> query)
{
    if (m_inFlight < m_params.maxRequests && m_budget >= params.cost)
    {
        if (m_observer)
            m_observer->BeforeCall(query.get());
        ++m_inFlight;
        ++m_sentCalls;
        m_budget -= params.cost;
        target->Tell(std::move(query), nullptr);
        return;
    }
    m_lists[ListOf(params.priority)].calls.push_back(CallContext{std::move(target), std::move(query), params, Now()});
}

bool Throttler::TryTellNext()
{
    if (m_inFlight >= m_params.maxRequests)
        return false;
    if (GetWaitingCount() == 0)
        return false;
    WaitListContext* chosen = nullptr;
    // Terminates: some list is non-empty and every credit reset gives it weight >= 1.
    for (int index = 0; !chosen; index = (index + 1) % LIST_COUNT)
    {
        WaitListContext& list = m_lists[index];
        if (list.calls.empty())
            continue;
        if (list.credit > 0)
            chosen = &list;
        else
            list.credit = m_params.weight;
    }
    CallContext& call = chosen->calls.front();
    if (m_budget < call.params.cost)
        return false;
    --chosen->credit;
    if (call.params.timeout > 0)
    {
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Now() - call.enqueueTime).count();
        if (waited >= call.params.timeout * 1000)
        {
            ++m_droppedCalls;
            m_droppedWait += static_cast<uint64_t>(waited);
            RejectContext(std::make_exception_ptr(MakeExceptionWrapper(RequestDroppedException("Throttler timeout"),
                                                                       "bool Throttler::TryTellNext()",
                                                                       "Actors/Throttler", __LINE__)),
                          chosen->calls.begin(), chosen);
            return true;
        }
        ++m_sentCalls;
        m_sentWait += static_cast<uint64_t>(waited);
    }
    if (m_observer)
        m_observer->BeforeCall(call.query.get());
    m_budget -= call.params.cost;
    ++m_inFlight;
    std::shared_ptr<ActorRefBase> target = std::move(call.target);
    std::unique_ptr<QueryMessage> query = std::move(call.query);
    chosen->calls.pop_front();
    target->Tell(std::move(query), nullptr);
    return true;
}

void Throttler::RejectContext(const std::exception_ptr& error, std::deque<CallContext>::iterator position,
                              WaitListContext* list)
{
    ++m_inFlight;
    std::unique_ptr<QueryMessage> query = std::move(position->query);
    list->calls.erase(position);
    query->Reject(error);
}

void Throttler::RejectWaitList(const std::exception_ptr& error, WaitListContext* list)
{
    while (!list->calls.empty())
        RejectContext(error, list->calls.begin(), list);
}

bool Throttler::RejectFutureFromWaitList(const FutureMessage* future, const std::exception_ptr& error,
                                         WaitListContext* list)
{
    for (auto it = list->calls.begin(); it != list->calls.end(); ++it)
    {
        if (it->query && it->query->GetFuture().get() == future)
        {
            RejectContext(error, it, list);
            return true;
        }
    }
    return false;
}

void Throttler::CallCompleted(FutureMessage* future)
{
    if (m_inFlight > 0)
        --m_inFlight;
    if (m_observer)
        m_observer->OnCallCompletion(future);
    while (TryTellNext())
    {
    }
}

bool Throttler::ClockTick()
{
    const Clock::time_point now = Now();
    const auto elapsed = now - m_lastTick;
    m_lastTick = now;
    const uint64_t cap = GetCap();
    const bool refilling = m_budget < cap;
    if (refilling)
    {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        const unsigned __int128 add = static_cast<unsigned __int128>(m_params.rateLimit) *
                                      static_cast<uint64_t>(std::max<int64_t>(micros, 0)) / 1000000u;
        const unsigned __int128 sum = static_cast<unsigned __int128>(m_budget) + add;
        m_budget = sum > cap ? cap : static_cast<uint64_t>(sum);
    }
    while (TryTellNext())
    {
    }
    if (GetWaitingCount() != 0 || refilling)
    {
        m_lastBusy = now;
        return true;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastBusy).count() < 5000000;
}

void Throttler::SetRateLimit(unsigned long long rateLimit)
{
    if (rateLimit == m_params.rateLimit)
        return;
    m_params.rateLimit = rateLimit;
    m_budget = GetCap();
}

void Throttler::SetMaxRequests(unsigned maxRequests)
{
    m_params.maxRequests = maxRequests;
    while (TryTellNext())
    {
    }
}

void Throttler::Stop()
{
    m_stopped = true;
    FailAll(ActorStoppedException());
}
