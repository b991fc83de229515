#pragma once
// The coroutine side of a host: suspends the running coroutine on futures and resumes it when their
// promise messages arrive.
//
// `currentActor` is the resumable actor whose coroutine runs on the calling thread, null when none:
// set for exactly the time one of its coroutines runs, cleared before every switch back to the thread.

#include <cstdint>
#include <memory>

#include "Actors/FutureMessage.h"

class Message;
class ResumableActor;

enum class AwaitType : uint8_t
{
    Any = 0, // resume when one future is delivered
    All = 1, // resume when every future is delivered
};

class ResumableActorHostBase
{
public:
    virtual ~ResumableActorHostBase() = default;
    // Suspends until one future is delivered and returns it.
    virtual std::shared_ptr<FutureMessage> AwaitAny(std::unique_ptr<FutureList> futures) = 0;
    // Suspends until every future is delivered.
    virtual void AwaitAll(std::unique_ptr<FutureList> futures) = 0;
    // The dispatch of a PromiseMessage.
    virtual void ResumeActor(std::unique_ptr<Message> promise) = 0;

    static inline thread_local ResumableActor* currentActor = nullptr;
};
