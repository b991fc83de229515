#pragma once
// Tells messages to actors after a delay: one thread (a ThreadPool of one worker) with a steady-clock
// timer per pending message. There is no handle to cancel a scheduled message; an actor that no longer
// wants it ignores it on arrival.
//
// Nothing scheduled is lost silently: when an actor stops, the messages still pending for it are told
// at once (FlushFor: a sleeping coroutine wakes, a query becomes a dead letter and is rejected), and
// Stop tells every pending message at once, rejecting queries with ActorStoppedException.
//
// Thread-safety: every operation may be called from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Actors/ThreadPool.h"

class ActorRefBase;
class Message;

class DelayedMessageScheduler
{
public:
    explicit DelayedMessageScheduler(ThreadingConfig config);
    ~DelayedMessageScheduler();

    // Below 1 ms the message is told at once, on the calling thread.
    void ScheduleAfter(int64_t milliseconds, std::shared_ptr<ActorRefBase> target, std::unique_ptr<Message> message);
    // Tells at once every pending message whose target is `target`.
    void FlushFor(const ActorRefBase* target);
    // Stops the timer thread and tells every pending message at once (queries are rejected). A second
    // call does nothing; later ScheduleAfter calls tell at once.
    void Stop();
    size_t GetPendingCount() const;

private:
    struct Entry
    {
        uint64_t id;
        std::shared_ptr<ActorRefBase> target;
        std::unique_ptr<Message> message;
    };

    void Fire(uint64_t id, const ActorRefBase* target);

    mutable std::mutex m_mutex;
    std::unordered_multimap<const ActorRefBase*, Entry> m_pending;
    uint64_t m_nextId = 0;
    bool m_stopped = false;
    std::unique_ptr<ThreadPool> m_pool;
};
