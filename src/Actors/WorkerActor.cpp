#include "Actors/WorkerActor.h"

#include <cstdio>

#include "Common/Logger/Logger.h"

#include "Actors/AsyncFunctionMessage.h"
#include "Actors/MoveOnCopyWrapper.h"
#include "Actors/Query.h"
#include "Common/Exception/Exception.h"

void WorkerActor::OnReceive(std::unique_ptr<Message> message)
{
    auto* query = dynamic_cast<QueryBase*>(message.get());
    if (!query)
        return;
    try
    {
        std::unique_ptr<Message> question = query->GetQuestion();
        auto* function = dynamic_cast<AsyncFunctionMessageBase*>(question.get());
        if (!function)
            VELOR_THROW(InvalidArgumentException("Invalid argument"), "not a function for a worker");
        query->Answer(function->ExecuteAny(), GetHost());
    }
    catch (const std::exception& e)
    {
        query->Reject(CurrentExceptionFix(e));
    }
    catch (...)
    {
        query->Reject(std::make_exception_ptr(MakeExceptionWrapper(
            std::runtime_error("Unknown non-standard error occurred."), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    }
}

void WorkerPoolActor::OnReceive(std::unique_ptr<Message> message)
{
    auto* asQuery = dynamic_cast<QueryBase*>(message.get());
    if (!asQuery)
        return;
    std::unique_ptr<QueryBase> callerQuery(static_cast<QueryBase*>(message.release()));
    std::shared_ptr<ActorRefBase> worker = AcquireChild();
    std::unique_ptr<Message> question = callerQuery->GetQuestion();
    auto promise = std::make_unique<Promise<void>>(std::weak_ptr<ActorRefBase>(worker));
    auto workerQuery = std::make_unique<Query<void>>(GetSelfWeak(), std::move(question), std::move(promise));
    std::shared_ptr<FutureMessage> future = workerQuery->GetFuture();
    MoveOnCopyWrapper<std::unique_ptr<QueryBase>> wrapper(std::move(callerQuery));
    ActorHostBase* host = GetHost();
    future->Then(
        [this, worker, wrapper, host](FutureMessage* done)
        {
            m_idle.push_back(worker);
            std::unique_ptr<QueryBase> caller = wrapper.Take();
            if (!caller)
                return;
            if (done->HasError())
            {
                caller->Reject(done->GetError());
                return;
            }
            done->SetTaken();
            caller->Answer(done->TakeResult(), host);
        });
    worker->Tell(std::move(workerQuery), host);
}

std::shared_ptr<ActorRefBase> WorkerPoolActor::AcquireChild()
{
    if (!m_idle.empty())
    {
        std::shared_ptr<ActorRefBase> worker = m_idle.back();
        m_idle.pop_back();
        return worker;
    }
    const size_t n = GetChildren().size() + 1;
    if (n % 100 == 0)
        LOG_WARNING(GetLogger(), "Too many workers created: ", n);
    char name[32];
    std::snprintf(name, sizeof(name), "WorkerActor%zu", n);
    return CreateChild(name, [] { return new WorkerActor(); });
}
