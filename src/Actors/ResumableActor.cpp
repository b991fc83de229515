#include "Actors/ResumableActor.h"

#include "Actors/ActorHostBase.h"
#include "Common/Exception/CommonExceptions.h"

ResumableActorHostBase* ResumableActor::GetResumableHost() const
{
    ActorHostBase* host = GetHost();
    ResumableActorHostBase* resumable = host ? host->AsResumableActorHostBase() : nullptr;
    if (!resumable)
        VELOR_THROW(InternalErrorException("Async/Await call outside the context of a resumable actor."));
    return resumable;
}

void ResumableActor::SuspendOn(const std::shared_ptr<FutureMessage>& future) const
{
    auto list = std::make_unique<FutureList>();
    list->push_back(future);
    GetResumableHost()->AwaitAny(std::move(list));
}

std::unique_ptr<Message> ResumableActor::Await(std::shared_ptr<FutureMessage> future) const
{
    if (!future->IsReadyAndDelivered())
        SuspendOn(future);
    future->SetTaken();
    if (future->HasError())
        std::rethrow_exception(future->GetError());
    return future->TakeResult();
}

void ResumableActor::AwaitFor(MessagePriority priority, int64_t milliseconds) const
{
    auto promise = std::make_unique<PromiseMessage>(GetSelfWeak());
    promise->SetPriority(priority);
    std::shared_ptr<FutureMessage> future = promise->GetFuture();
    future->SetPriority(priority);
    future->Complete(nullptr);
    std::shared_ptr<ActorRefBase> self = GetSelf();
    if (!self)
        VELOR_THROW(InternalErrorException("Async/Await call outside the context of a resumable actor."));
    ScheduleMessageAfter(milliseconds, std::move(self), std::move(promise));
    Await(future);
}

ResumableActor* CurrentActor()
{
    ResumableActor* actor = ResumableActorHostBase::currentActor;
    if (!actor)
        VELOR_THROW(InternalErrorException("Async/Await call outside the context of a resumable actor."));
    return actor;
}
