#include "Actors/Message.h"

#include "Actors/ActorHostBase.h"
#include "Actors/ActorNames.h"
#include "Actors/ActorRefBase.h"
#include "Actors/ActorState.h"
#include "Actors/CallableActorHost.h"
#include "Actors/PromiseMessage.h"
#include "Actors/Query.h"
#include "Actors/ResumableActorHostBase.h"

void Message::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    host->ProcessMessage(std::move(self));
}

void StartMessage::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    host->StartActor(std::move(self));
}

void StopMessage::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    host->StopActor(std::move(self));
}

void ChildStoppedMessage::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    host->ChildStopped(std::move(self));
}

void ActorStoppedMessage::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    host->ActorStopped(std::move(self));
}

void PromiseMessage::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    // Promises are only sent to resumable hosts; elsewhere there is nobody to resume.
    if (ResumableActorHostBase* resumable = host->AsResumableActorHostBase())
        resumable->ResumeActor(std::move(self));
}

void CancelMessage::Dispatch(ActorHostBase* host, std::unique_ptr<Message> self)
{
    if (CallableActorHostBase* callable = host->AsCallableActorHostBase())
        callable->Cancel(std::move(self));
}

const char* ActorStateName(ActorState state)
{
    static const char* const names[] = {"UNDEFINED", "INITIAL", "STARTING", "RUNNING", "STOPPING", "STOPPED"};
    const auto value = static_cast<uint8_t>(state);
    return value <= 5 ? names[value] : names[0];
}

std::ostream& operator<<(std::ostream& os, ActorState state)
{
    return os << ActorStateName(state);
}

std::string MakeRemoteActorName(const std::string& volmarkId, const std::string& actorName, const std::string& scheme)
{
    return scheme + "://" + volmarkId + "/" + volmarkId + "/" + actorName;
}

std::string MakeDirectServerActorName(const std::string& volmarkId, const std::string& actorName)
{
    return "actor.direct://local/" + volmarkId + "/" + actorName;
}

void FutureMessage::Complete(std::unique_ptr<Message> result)
{
    m_result = std::move(result);
    m_ready.store(true, std::memory_order_release);
}

void FutureMessage::Fail(std::exception_ptr error)
{
    m_error = std::move(error);
    m_ready.store(true, std::memory_order_release);
}

void FutureMessage::Cancel()
{
    std::shared_ptr<ActorRefBase> target = m_target.lock();
    if (!target)
        return;
    target->Tell(std::make_unique<CancelMessage>(shared_from_this()), nullptr);
}

void FutureMessage::Then(CompleteCallback continuation)
{
    if (IsReadyAndDelivered())
        continuation(this);
    else
        m_continuation = std::move(continuation);
}

QueryMessage::QueryMessage(const std::weak_ptr<ActorRefBase>& sender, std::unique_ptr<Message> question,
                           std::unique_ptr<PromiseMessage> promise)
    : Sender(sender.lock()), m_question(std::move(question)), m_promise(std::move(promise))
{
    if (m_promise)
    {
        m_future = m_promise->GetFuture();
        if (m_question)
        {
            const MessagePriority priority = m_question->GetPriority();
            m_promise->SetPriority(GetHigherPriority(priority));
            m_future->SetPriority(priority);
        }
    }
}

MessagePriority QueryMessage::GetPriority() const
{
    return m_question ? m_question->GetPriority() : MessagePriority::Normal;
}

void QueryMessage::Answer(std::unique_ptr<Message> reply, ActorHostBase* answeringHost)
{
    if (m_settled || !m_promise)
        return;
    m_settled = true;
    SetCancelContext(nullptr);
    m_promise->GetFuture()->Complete(std::move(reply));
    if (std::shared_ptr<ActorRefBase> sender = GetSender())
        sender->Tell(std::move(m_promise), answeringHost);
}

void QueryMessage::Reject(std::exception_ptr error)
{
    if (m_settled || !m_promise)
        return;
    m_settled = true;
    SetCancelContext(nullptr);
    m_promise->GetFuture()->Fail(std::move(error));
    if (std::shared_ptr<ActorRefBase> sender = GetSender())
        sender->Tell(std::move(m_promise), nullptr);
}

bool QueryMessage::IsOwnedBy(const std::weak_ptr<ActorRefBase>& owner)
{
    std::shared_ptr<ActorRefBase> sender = GetSender();
    if (!sender)
        return false;
    std::shared_ptr<ActorRefBase> locked = owner.lock();
    return locked && locked == sender;
}

void QueryMessage::SetCancelContext(CancelContext* context)
{
    if (m_promise)
        m_promise->GetFuture()->SetCancelContext(context);
}

std::shared_ptr<FutureMessage> QueryMessage::GetFuture() const
{
    return m_future;
}
