#include "Actors/CallableActor.h"

#include "Actors/CallableActorHost.h"
#include "Actors/ExecuteGuarded.h"

void CallableActorBase::UnknownMessageHandler(std::unique_ptr<Message> query)
{
    if (auto* asQuery = dynamic_cast<QueryBase*>(query.get()))
        asQuery->Reject(std::make_exception_ptr(MakeExceptionWrapper(
            NotImplementedException("This operation is not implemented."), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
}

void CallableActorHost::Cancel(std::unique_ptr<Message> message)
{
    const ActorState state = GetState();
    if (state != ActorState::STARTING && state != ActorState::RUNNING)
        return;
    Jump(std::move(message), &CallableActorHost::HandleCancel);
}

void CallableActorHost::HandleCancel(ResumableActorHost* host, std::unique_ptr<Message>& message)
{
    static_cast<CallableActorHost*>(host)->PerformCancel(message.get());
}

void CallableActorHost::PerformCancel(Message* message)
{
    auto* cancel = static_cast<CancelMessage*>(message);
    CancelContext* context = cancel->GetFuture()->GetCancelContext();
    if (!context)
        return;
    context->cancelled = true;
    if (context->handlerCalled || !context->onCancel)
        return;
    context->handlerCalled = true;
    std::function<void()> handler = context->onCancel;
    ExecuteGuarded([&] { handler(); },
                   [this](const std::string& text)
                   { LOG_ERROR(m_logger, "Unhandled exception in actor ", m_name, " during cancel: ", text); },
                   ExceptionDetails::Detailed);
}
