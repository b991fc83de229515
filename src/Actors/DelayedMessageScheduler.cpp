#include "Actors/DelayedMessageScheduler.h"

#include <vector>

#include "Actors/ActorRefBase.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/Message.h"
#include "Actors/Query.h"
#include "Common/Exception/Exception.h"

DelayedMessageScheduler::DelayedMessageScheduler(ThreadingConfig config)
    : m_pool(std::make_unique<ThreadPool>(1, config, true))
{
}

DelayedMessageScheduler::~DelayedMessageScheduler()
{
    Stop();
}

void DelayedMessageScheduler::ScheduleAfter(int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                                            std::unique_ptr<Message> message)
{
    if (milliseconds < 1)
    {
        target->Tell(std::move(message), nullptr);
        return;
    }
    uint64_t id;
    const ActorRefBase* key = target.get();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
        {
            // Nobody would ever deliver it: tell it now.
            target->Tell(std::move(message), nullptr);
            return;
        }
        id = ++m_nextId;
        m_pending.emplace(key, Entry{id, std::move(target), std::move(message)});
    }
    m_pool->EnqueueAfter([this, id, key] { Fire(id, key); }, std::chrono::milliseconds(milliseconds));
}

void DelayedMessageScheduler::Fire(uint64_t id, const ActorRefBase* target)
{
    std::shared_ptr<ActorRefBase> reference;
    std::unique_ptr<Message> message;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto range = m_pending.equal_range(target);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second.id == id)
            {
                reference = std::move(it->second.target);
                message = std::move(it->second.message);
                m_pending.erase(it);
                break;
            }
        }
    }
    // Already flushed when the target stopped.
    if (reference)
        reference->Tell(std::move(message), nullptr);
}

void DelayedMessageScheduler::FlushFor(const ActorRefBase* target)
{
    std::vector<Entry> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto range = m_pending.equal_range(target);
        for (auto it = range.first; it != range.second; ++it)
            due.push_back(std::move(it->second));
        m_pending.erase(range.first, range.second);
    }
    for (Entry& entry : due)
        entry.target->Tell(std::move(entry.message), nullptr);
}

void DelayedMessageScheduler::Stop()
{
    std::vector<Entry> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    m_pool->Stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& pending : m_pending)
            due.push_back(std::move(pending.second));
        m_pending.clear();
    }
    for (Entry& entry : due)
    {
        if (auto* query = dynamic_cast<QueryBase*>(entry.message.get()))
            query->Reject(std::make_exception_ptr(
                MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
        else
            entry.target->Tell(std::move(entry.message), nullptr);
    }
}

size_t DelayedMessageScheduler::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}
