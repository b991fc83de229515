#pragma once
// The bridge from a worker thread (an I/O pool, a library callback) into the future of a resumable actor.
//
//   auto task = std::make_shared<AsyncTask<uint64_t>>();   // on the actor's coroutine: binds to it
//   pool.Post([task] { task->Complete(Work()); });          // any thread, once
//   uint64_t n = CurrentActor()->Await(task->GetFuture());  // resumes with the value or rethrows
//
// Construction binds the task to the resumable actor whose coroutine runs on the calling thread (else
// InternalErrorException "Async/Await call outside the context of a resumable actor.") and creates the
// promise with its future (FutureRef<T>). Complete(value) or Fail(error) stores the outcome in the future
// and sends the promise to the bound actor, whose host resumes the await on the actor's own thread. The
// first settlement wins; later ones do nothing. A task destroyed unsettled fails its future with
// OperationCancelledException "The asynchronous task ended without a result.", so no await waits for ever.
// When the actor has gone meanwhile the promise is dropped. Complete, Fail and the destructor may run on
// any thread, GetFuture only on the bound actor's.

#include <atomic>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "Actors/ActorRefBase.h"
#include "Actors/FutureRef.h"
#include "Actors/PromiseMessage.h"
#include "Actors/ResultMessage.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

template <class T> class AsyncTask
{
public:
    AsyncTask()
        : m_actor(CurrentActor()->GetSelfWeak()),
          m_promise(std::make_unique<Promise<T>>(std::weak_ptr<ActorRefBase>())), m_future(m_promise->GetTypedFuture())
    {
    }
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;
    ~AsyncTask()
    {
        if (!m_settled.load(std::memory_order_acquire))
            Fail(std::make_exception_ptr(
                MakeExceptionWrapper(OperationCancelledException("The asynchronous task ended without a result."),
                                     __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    }

    const FutureRef<T>& GetFuture() const { return m_future; }

    template <class U = T, std::enable_if_t<!std::is_void_v<U>, int> = 0> void Complete(U&& value)
    {
        if (!m_settled.exchange(true, std::memory_order_acq_rel))
            Send([&](FutureMessage& future)
                 { future.Complete(std::make_unique<ResultMessage<T>>(std::forward<U>(value))); });
    }
    template <class U = T, std::enable_if_t<std::is_void_v<U>, int> = 0> void Complete()
    {
        if (!m_settled.exchange(true, std::memory_order_acq_rel))
            Send([](FutureMessage& future) { future.Complete(std::make_unique<ResultMessage<void>>()); });
    }
    void Fail(std::exception_ptr error)
    {
        if (!m_settled.exchange(true, std::memory_order_acq_rel))
            Send([&](FutureMessage& future) { future.Fail(std::move(error)); });
    }

private:
    template <class Settle> void Send(Settle&& settle)
    {
        std::unique_ptr<PromiseMessage> promise = std::move(m_promise);
        settle(*promise->GetFuture());
        if (std::shared_ptr<ActorRefBase> actor = m_actor.lock())
            actor->Tell(std::move(promise), nullptr);
    }

    std::weak_ptr<ActorRefBase> m_actor;
    std::unique_ptr<Promise<T>> m_promise;
    FutureRef<T> m_future;
    std::atomic<bool> m_settled{false};
};
