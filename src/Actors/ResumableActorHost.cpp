#include "Actors/ResumableActorHost.h"

#include <boost/context/detail/fcontext.hpp>

#include <algorithm>

#include "Actors/ActorStoppedException.h"
#include "Actors/ActorSystem.h"
#include "Actors/CoroutineSwitch.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/PromiseMessage.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"

namespace ctx = boost::context::detail;

struct ResumableActorHost::Job
{
    std::unique_ptr<Message> message;
    Handler handler = nullptr;
};

struct ResumableActorHost::SuspendedFuncDependency
{
    std::unique_ptr<FutureList> futures;
    AwaitType type = AwaitType::Any;
};

struct ResumableActorHost::SuspendedFunc
{
    std::unique_ptr<FutureList> futures;
    AwaitType type = AwaitType::Any;
    std::unique_ptr<StackContext> stack;
    void* context = nullptr;
    std::unique_ptr<ProfileScope> scope;
    std::list<std::unique_ptr<SuspendedFunc>>::iterator position;
    // Futures of the list not delivered yet (each counted once).
    size_t pending = 0;

    ~SuspendedFunc()
    {
        if (futures)
            for (const auto& future : *futures)
                if (future->GetWaiter() == this)
                    future->SetWaiter(nullptr);
        scope.reset();
        stack.reset();
        futures.reset();
    }
};

namespace
{
// What the thread side hands to the idle coroutine with a new job.
struct Entry
{
    ResumableActorHost* host;
    void* job;
};

} // namespace

// The body of every coroutine; it never returns. Friend of the host.
struct ResumableActorHostTrampoline
{
    static void Run(ctx::transfer_t transfer)
    {
        for (;;)
        {
            auto* entry = static_cast<Entry*>(transfer.data);
            ResumableActorHost* host = entry->host;
            host->m_returnContext = transfer.fctx;
            CoroutineSwitch::AfterEnter(host->m_coroutineFake, host->m_origin);
            // Moved onto this stack: the thread side's job record is gone once the job suspends.
            ResumableActorHost::Job job = std::move(*static_cast<ResumableActorHost::Job*>(entry->job));
            ResumableActor* actor = host->GetResumableActor();
            ResumableActorHostBase::currentActor = actor;
            try
            {
                job.handler(host, job.message);
            }
            catch (const ActorStoppedException&)
            {
            }
            catch (const std::exception& e)
            {
                LOG_FATAL(Singleton<Logging>::Instance().GetRootLogger(), ResumableActorHost::UNHANDLED_EXCEPTION_TEXT,
                          host->GetName(), "\n - Exception message: ", e.what());
            }
            catch (...)
            {
                // Nothing may leave a coroutine's entry function.
                LOG_FATAL(Singleton<Logging>::Instance().GetRootLogger(), ResumableActorHost::UNHANDLED_EXCEPTION_TEXT,
                          host->GetName(), "\n - Exception message: unknown type");
            }
            job.message.reset();
            ResumableActorHostBase::currentActor = nullptr;
            CoroutineSwitch::BeforeLeave(host->m_origin, &host->m_coroutineFake);
            transfer = ctx::jump_fcontext(host->m_returnContext, nullptr);
        }
    }
};

ResumableActorHost::ResumableActorHost(std::unique_ptr<Actor> actor, Dispatcher* dispatcher, const std::string& name,
                                       std::weak_ptr<ActorRefBase> parent)
    : ActorHost(std::move(actor), dispatcher, name, std::move(parent))
{
    m_runningEvent = std::make_unique<NotificationEvent>(GetResumableActor(), false);
    NewIdleCoroutine();
}

ResumableActorHost::~ResumableActorHost()
{
    StackContextPool::ReturnStack(std::move(m_stack));
    m_runningEvent.reset();
    // Parked calls that never ended: their stacks are freed, not pooled (their frames are abandoned).
    m_suspended.clear();
}

ResumableActor* ResumableActorHost::GetResumableActor() const
{
    return static_cast<ResumableActor*>(m_actor.get());
}

void ResumableActorHost::NewIdleCoroutine()
{
    m_stack = StackContextPool::BorrowStack();
    m_context = ctx::make_fcontext(m_stack->top, m_stack->size, &ResumableActorHostTrampoline::Run);
}

void ResumableActorHost::Jump(std::unique_ptr<Message> message, Handler handler)
{
    // Costs nothing (no allocation) while profiling is off.
    std::unique_ptr<ProfileScope> scope;
    if (ProfileManager::enabled.load(std::memory_order_relaxed))
        scope = std::make_unique<ProfileScope>(GetProfiler());
    Job job{std::move(message), handler};
    Entry entry{this, &job};
    ResumableActor* saved = currentActor;
    m_origin.fiber = CoroutineSwitch::CurrentFiber();
    void* fake = nullptr;
    const CoroutineSwitch::ExceptionState threadExceptions = CoroutineSwitch::TakeExceptionState();
    CoroutineSwitch::BeforeEnter(m_stack->fiber, m_stack->top, m_stack->size, &fake);
    ctx::transfer_t back = ctx::jump_fcontext(m_context, &entry);
    CoroutineSwitch::AfterReturn(fake);
    CoroutineSwitch::PutExceptionState(threadExceptions);
    currentActor = saved;
    if (back.data)
    {
        auto* request = static_cast<SuspendedFuncDependency*>(back.data);
        std::unique_ptr<SuspendedFuncDependency> owned(
            new SuspendedFuncDependency{std::move(request->futures), request->type});
        CreateFunctionContext(std::move(owned), back.fctx, std::move(scope));
    }
    else
    {
        m_context = back.fctx;
    }
    scope.reset();
    AfterSwitch();
}

std::shared_ptr<FutureMessage> ResumableActorHost::Suspend(std::unique_ptr<FutureList> futures, AwaitType type)
{
    ResumableActor* actor = GetResumableActor();
    SuspendedFuncDependency request{std::move(futures), type};
    const MessagePriority priority = actor->GetCurrentPriority();
    CancelContext* cancelContext = actor->GetCurrentCancelContext();
    currentActor = nullptr;
    // This call's handlers travel with it; the thread it leaves gets its own back from the jumping side.
    const CoroutineSwitch::ExceptionState ownExceptions = CoroutineSwitch::TakeExceptionState();
    CoroutineSwitch::BeforeLeave(m_origin, &m_coroutineFake);
    ctx::transfer_t resumed = ctx::jump_fcontext(m_returnContext, &request);
    m_returnContext = resumed.fctx;
    CoroutineSwitch::AfterEnter(m_coroutineFake, m_origin);
    CoroutineSwitch::PutExceptionState(ownExceptions);
    currentActor = actor;
    actor->SetCurrentPriority(priority);
    actor->SetCurrentCancelContext(cancelContext);
    if (GetState() == ActorState::STOPPED)
        throw MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__, GetName());
    auto* promise = static_cast<PromiseMessage*>(resumed.data);
    return promise ? promise->GetFuture() : nullptr;
}

std::shared_ptr<FutureMessage> ResumableActorHost::AwaitAny(std::unique_ptr<FutureList> futures)
{
    return Suspend(std::move(futures), AwaitType::Any);
}

void ResumableActorHost::AwaitAll(std::unique_ptr<FutureList> futures)
{
    Suspend(std::move(futures), AwaitType::All);
}

void ResumableActorHost::CreateFunctionContext(std::unique_ptr<SuspendedFuncDependency> request, void* suspendedContext,
                                               std::unique_ptr<ProfileScope> scope)
{
    auto func = std::make_unique<SuspendedFunc>();
    func->futures = std::move(request->futures);
    func->type = request->type;
    func->stack = std::move(m_stack);
    func->context = suspendedContext;
    func->scope = std::move(scope);
    SuspendedFunc* raw = func.get();
    for (const auto& future : *raw->futures)
        if (future->GetWaiter() != raw)
        {
            future->SetWaiter(raw);
            ++raw->pending;
        }
    m_suspended.push_back(std::move(func));
    raw->position = std::prev(m_suspended.end());
    if (m_suspended.size() % 1000 == 0)
        LOG_WARNING(m_logger, m_name, " has too many suspended calls: ", m_suspended.size());
    NewIdleCoroutine();
}

void ResumableActorHost::ResumeActor(std::unique_ptr<Message> promise)
{
    auto* promiseMessage = static_cast<PromiseMessage*>(promise.get());
    std::shared_ptr<FutureMessage> future = promiseMessage->GetFuture();
    future->SetDelivered();
    if (future->GetContinuation())
        Jump(std::make_unique<PromiseMessage>(future), &ResumableActorHost::HandleThen);
    auto* waiter = static_cast<SuspendedFunc*>(future->GetWaiter());
    if (!waiter)
        return;
    // Delivered futures leave the wait by losing their waiter; a count avoids searching the list.
    future->SetWaiter(nullptr);
    --waiter->pending;
    if (waiter->type == AwaitType::All && waiter->pending != 0)
        return;
    ResumeSuspended(waiter, promiseMessage);
    AfterSwitch();
}

void ResumableActorHost::ResumeSuspended(SuspendedFunc* waiter, Message* promise)
{
    for (const auto& future : *waiter->futures)
        if (future->GetWaiter() == waiter)
            future->SetWaiter(nullptr);
    waiter->futures->clear();
    waiter->pending = 0;
    std::swap(waiter->stack, m_stack);
    std::swap(waiter->context, m_context);
    ResumableActor* saved = currentActor;
    m_origin.fiber = CoroutineSwitch::CurrentFiber();
    void* fake = nullptr;
    const CoroutineSwitch::ExceptionState threadExceptions = CoroutineSwitch::TakeExceptionState();
    CoroutineSwitch::BeforeEnter(m_stack->fiber, m_stack->top, m_stack->size, &fake);
    ctx::transfer_t back = ctx::jump_fcontext(m_context, promise);
    CoroutineSwitch::AfterReturn(fake);
    CoroutineSwitch::PutExceptionState(threadExceptions);
    currentActor = saved;
    m_context = back.fctx;
    std::swap(waiter->stack, m_stack);
    std::swap(waiter->context, m_context);
    if (back.data)
    {
        auto* request = static_cast<SuspendedFuncDependency*>(back.data);
        waiter->futures = std::move(request->futures);
        waiter->type = request->type;
        for (const auto& future : *waiter->futures)
            if (future->GetWaiter() != waiter)
            {
                future->SetWaiter(waiter);
                ++waiter->pending;
            }
        return;
    }
    DisposeFunctionContext(waiter);
    if (GetState() == ActorState::STOPPED)
        ActorStoppedInternal(nullptr);
}

void ResumableActorHost::DisposeFunctionContext(SuspendedFunc* waiter)
{
    StackContextPool::ReturnStack(std::move(waiter->stack));
    m_suspended.erase(waiter->position);
}

void ResumableActorHost::AfterSwitch()
{
    if (m_draining || m_suspended.empty() || GetState() != ActorState::STOPPED)
        return;
    // The actor has stopped: its parked calls would otherwise wait for answers that may never come and
    // hold back the stop report. Each resumes into ActorStoppedException and unwinds.
    m_draining = true;
    for (int pass = 0; pass < 3 && !m_suspended.empty() && GetState() == ActorState::STOPPED; ++pass)
    {
        for (auto it = m_suspended.begin(); it != m_suspended.end();)
        {
            auto next = std::next(it);
            ResumeSuspended(it->get(), nullptr);
            it = next;
        }
    }
    m_draining = false;
    if (!m_suspended.empty())
        LOG_WARNING(m_logger, "Actor ", m_name, " stopped with ", m_suspended.size(),
                    " calls that keep waiting after being told to end");
}

void ResumableActorHost::StartActor(std::unique_ptr<Message> message)
{
    Jump(std::move(message), &ResumableActorHost::HandleStart);
}

void ResumableActorHost::StopActor(std::unique_ptr<Message> message)
{
    Jump(std::move(message), &ResumableActorHost::HandleStop);
}

void ResumableActorHost::ProcessMessage(std::unique_ptr<Message> message)
{
    const ActorState state = GetState();
    if (state != ActorState::STARTING && state != ActorState::RUNNING)
    {
        ProcessDeadLetter(std::move(message));
        return;
    }
    Jump(std::move(message), &ResumableActorHost::HandleProcessMessage);
}

void ResumableActorHost::HandleStart(ResumableActorHost* host, std::unique_ptr<Message>& message)
{
    host->PerformStart();
}

void ResumableActorHost::HandleStop(ResumableActorHost* host, std::unique_ptr<Message>& message)
{
    host->PerformStop();
}

void ResumableActorHost::HandleProcessMessage(ResumableActorHost* host, std::unique_ptr<Message>& message)
{
    host->m_actor->OnReceive(std::move(message));
}

void ResumableActorHost::HandleThen(ResumableActorHost* host, std::unique_ptr<Message>& message)
{
    host->PerformThen(message);
}

void ResumableActorHost::PerformThen(std::unique_ptr<Message>& promise)
{
    std::shared_ptr<FutureMessage> future = static_cast<PromiseMessage*>(promise.get())->GetFuture();
    ResumableActor* actor = GetResumableActor();
    actor->SetCurrentPriority(future->GetPriority());
    // Run once: the continuation's captures are released as soon as it has run.
    FutureMessage::CompleteCallback continuation = future->TakeContinuation();
    if (continuation)
        ExecuteGuarded([&] { continuation(future.get()); },
                       [this](const std::string& text)
                       { LOG_ERROR(m_logger, "Exception thrown in future->Then for '", m_name, "': ", text); },
                       ExceptionDetails::Detailed);
    actor->SetCurrentPriority(MessagePriority::Normal);
}

void ResumableActorHost::ActorStoppedInternal(std::unique_ptr<Message> message)
{
    if (!m_suspended.empty())
        return;
    ActorHost::ActorStoppedInternal(std::move(message));
}

void ResumableActorHost::DoStartActor()
{
    try
    {
        ActorHost::DoStartActor();
    }
    catch (...)
    {
        SetState(ActorState::STOPPED);
        m_runningEvent->Signal();
        throw;
    }
    m_runningEvent->Signal();
}

void ResumableActorHost::AwaitRunningState()
{
    if (!m_runningEvent->IsSignalled() || m_startWaiters != 0)
    {
        // Waiters are woken through the mailbox in the order they subscribed; a call that comes while
        // earlier ones are still to be woken subscribes too (a signalled event answers through the
        // mailbox as well), so it runs after them.
        ++m_startWaiters;
        try
        {
            if (m_runningEvent->IsSignalled())
                GetResumableActor()->Await(m_runningEvent->Subscribe());
            else
                m_runningEvent->Await();
        }
        catch (...)
        {
            --m_startWaiters;
            throw;
        }
        --m_startWaiters;
    }
    if (GetState() != ActorState::RUNNING)
        throw MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__, GetName());
}

void ResumableActorHost::DoStopActor()
{
    try
    {
        AwaitRunningState();
    }
    catch (const ActorStoppedException&)
    {
        // The start failed: the actor is stopped already.
        SetState(ActorState::STOPPED);
        return;
    }
    ActorHost::DoStopActor();
}
