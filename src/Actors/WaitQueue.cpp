#include "Actors/WaitQueue.h"

#include "Actors/ResumableActor.h"

namespace ActorsDetail
{
std::unique_ptr<PromiseMessage> MakeWaiterPromise(ResumableActor* actor)
{
    return std::make_unique<Promise<void>>(actor ? actor->GetSelfWeak() : std::weak_ptr<ActorRefBase>());
}

void WakeWaiter(ResumableActor* actor, std::unique_ptr<PromiseMessage> promise)
{
    promise->GetFuture()->Complete(nullptr);
    if (actor)
        if (std::shared_ptr<ActorRefBase> self = actor->GetSelf())
            self->Tell(std::move(promise), nullptr);
}

void FailWaiter(ResumableActor* actor, std::unique_ptr<PromiseMessage> promise, std::exception_ptr error)
{
    promise->GetFuture()->Fail(std::move(error));
    if (actor)
        if (std::shared_ptr<ActorRefBase> self = actor->GetSelf())
            self->Tell(std::move(promise), nullptr);
}

void AwaitWaiter(const std::shared_ptr<FutureMessage>& future)
{
    CurrentActor()->Await(future);
}
} // namespace ActorsDetail
