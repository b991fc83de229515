// The scheduled operations: the operation wrapper, the throttled and direct attempts, the trace events and
// the outer failure handler, and every operation of ObjectStore and HttpObjectStore built from them.

#include <atomic>
#include <optional>

#include "Common/Logger/FunctionName.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "DevSupport/EventTracer.h"
#include "ObjectStore/Common/HttpText.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"

namespace
{

// Call ids of the traced operations of every scheduler of the process; the first is 1.
std::atomic<uint64_t> g_nextCallId{0};

// The entry event when it is built (tracer present, tracing on, tracer started) and, at the end of the
// scope, however it ends, the exit event with the elapsed microseconds. Nothing at the exit when nothing
// was traced at the entry.
class OperationTrace
{
public:
    template <class... Args>
    OperationTrace(EventTracer* tracer, const std::string& entered, const std::string& exited, const Args&... args)
    {
        if (!tracer || !tracer->IsActive())
            return;
        m_tracer = tracer;
        m_exited = &exited;
        m_callId = ++g_nextCallId;
        m_start = std::chrono::steady_clock::now();
        tracer->Trace(m_callId, entered, args...);
    }
    ~OperationTrace()
    {
        if (m_tracer)
            m_tracer->Trace(m_callId, *m_exited,
                            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::steady_clock::now() - m_start)
                                                      .count()));
    }
    OperationTrace(const OperationTrace&) = delete;
    OperationTrace& operator=(const OperationTrace&) = delete;

private:
    EventTracer* m_tracer = nullptr;
    const std::string* m_exited = nullptr;
    uint64_t m_callId = 0;
    std::chrono::steady_clock::time_point m_start{};
};

// The operation's trace names, built once from the signature of the function it stands in.
#define VELOR_SCHEDULER_TRACE(...)                                                                                     \
    static const std::string traceEntered = GetShortName(GetFunctionNameFromSignature(__PRETTY_FUNCTION__));           \
    static const std::string traceExited = traceEntered + " exited";                                                   \
    OperationTrace trace(m_eventTracer, traceEntered, traceExited __VA_OPT__(, ) __VA_ARGS__)

template <class R> class ResultHolder
{
public:
    template <class F> void Run(F& f) { m_value.emplace(f()); }
    R Take() { return std::move(*m_value); }

private:
    std::optional<R> m_value;
};

template <> class ResultHolder<void>
{
public:
    template <class F> void Run(F& f) { f(); }
    void Take() {}
};

struct EmptyFunctor
{
    template <class... Args> void operator()(Args&&...) const {}
};

} // namespace

template <class Call, class Completion>
auto ObjectStoreScheduler::AwaitExecute(const char* name, OperationKind kind, ObjectStoreRetryStrategy retryChoice,
                                        Call&& call, OperationStats* stats, Completion&& completion) -> decltype(call())
{
    using R = decltype(call());
    const bool retrying = retryChoice != ObjectStoreRetryStrategy::NoRetry;
    const uint64_t generation = m_connectionGeneration;
    if (retrying)
        ++m_operationsInFlight;
    if (stats)
        ++stats->scheduled;

    OperationOutcome outcome = OperationOutcome::Success;
    bool countsForConnection = true;
    std::exception_ptr failure;
    ResultHolder<R> result;
    try
    {
        if (retrying)
        {
            auto loop = [&] {
                return m_retryStrategy.AwaitExecute(name, kind, stats, call,
                                                    [&] { completion(OperationOutcome::Failure); });
            };
            result.Run(loop);
        }
        else
        {
            result.Run(call);
        }
    }
    catch (const ObjectStoreOperationCancelledException&)
    {
        outcome = OperationOutcome::Cancelled;
        failure = std::current_exception();
    }
    catch (const HttpStoreException&)
    {
        countsForConnection = false;
        outcome = OperationOutcome::Failure;
        failure = std::current_exception();
    }
    catch (const ObjectStoreException& e)
    {
        countsForConnection = m_retryPolicy->IsRetriable(e);
        outcome = OperationOutcome::Failure;
        failure = std::current_exception();
    }
    catch (...)
    {
        outcome = OperationOutcome::Failure;
        failure = std::current_exception();
    }

    // The exit step, also after a failure. It runs outside the handlers above because the completion and
    // the connection report raise events, whose handlers may throw.
    if (retrying)
        --m_operationsInFlight;
    if (stats)
    {
        if (outcome == OperationOutcome::Success)
            ++stats->requests;
        else if (outcome == OperationOutcome::Failure)
            ++stats->failed;
        else
            ++stats->canceled;
        --stats->scheduled;
    }
    if (outcome == OperationOutcome::Success || (retrying && countsForConnection))
    {
        m_lastCompletionTime = m_clock->Now();
        if (m_connectionUp)
            UpdateConnectionState(outcome, generation);
    }
    completion(outcome);
    if (failure)
        std::rethrow_exception(failure);
    return result.Take();
}

template <class Method, class... Args>
auto ObjectStoreScheduler::AwaitThrottled(Throttler* throttler, bool* madeAttempt, uint64_t cost, Method method,
                                          Args&&... args) -> typename MethodTraits<Method>::Result
{
    const bool reattempt = *madeAttempt;
    *madeAttempt = true;
    // A call costs at most what the byte bucket can hold: a dearer call (an object larger than rate plus
    // burst) would otherwise never be sent and would hold back every call behind it.
    const Throttler::ExecParams params{reattempt ? MessagePriority::High : MessagePriority::Normal,
                                       std::min<uint64_t>(cost, throttler->GetCap()), 0};
    auto future = throttler->Async(params, {}, m_backEnd, method, std::forward<Args>(args)...);
    if (CancelContext* context = GetCurrentCancelContext())
    {
        std::weak_ptr<Throttler> weakThrottler = throttler->shared_from_this();
        std::weak_ptr<FutureMessage> weakFuture = future;
        context->onCancel = [weakThrottler, weakFuture]
        {
            const std::shared_ptr<Throttler> waiting = weakThrottler.lock();
            const std::shared_ptr<FutureMessage> pending = weakFuture.lock();
            if (waiting && pending)
                waiting->Fail(pending.get(), ObjectStoreOperationCancelledException());
        };
        if (context->cancelled && !context->handlerCalled)
        {
            context->handlerCalled = true;
            context->onCancel();
        }
    }
    return Await(future);
}

void ObjectStoreScheduler::LogOperationFailure(const char* name, const std::string& argument,
                                               const std::exception_ptr& error) const
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const ObjectStoreInaccessibleException&)
    {
    }
    catch (const ObjectStoreOperationCancelledException&)
    {
    }
    catch (const ObjectStoreException& e)
    {
        if (m_errorLogger)
            m_errorLogger->Log(LogLevel::Error,
                               std::string("Operation ") + name + " raised: " + GetExceptionShortWhat(e), argument);
    }
    catch (...)
    {
        LOG_ERROR(GetLogger(), name, " for ", argument,
                  " raised an unexpected exception: ", GetExceptionMessage(error, "", ExceptionDetails::Detailed));
    }
}

// Runs `body` and passes what leaves it through the outer failure handler of operation `name`.
#define VELOR_WITH_FAILURE_LOG(name, argument, body)                                                                   \
    try                                                                                                                \
    {                                                                                                                  \
        body;                                                                                                          \
    }                                                                                                                  \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        LogOperationFailure(name, argument, std::current_exception());                                                 \
        throw;                                                                                                         \
    }

MemRange ObjectStoreScheduler::GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                                         uint64_t offset, GetObjectOptions options)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket, key, static_cast<uint64_t>(buffer->Size()), offset);
    StartRateLimiter();
    bool madeAttempt = false;
    MemRange range;
    VELOR_WITH_FAILURE_LOG("GetObject", key,
                           range = AwaitExecute(
                               "GetObject", OperationKind::GetObject, options.retryStrategy,
                               [&]
                               {
                                   return AwaitThrottled(m_getThrottler.get(), &madeAttempt, buffer->Size(),
                                                         &ObjectStore::GetObject, bucket, key, buffer, offset, options);
                               },
                               &m_performance.getObject,
                               [this](OperationOutcome outcome) { OnGetCompleted(outcome); }));
    m_performance.totalGetBytes += range.Size();
    return range;
}

void ObjectStoreScheduler::PutObject(const std::string& bucket, const std::string& key, MemRange data,
                                     ObjectStoreRetryStrategy retryStrategy)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket, key, static_cast<uint64_t>(data.Size()));
    DEBUG_POINT(DebugPointNames::ObjectStoreSchedulerPutObject);
    StartRateLimiter();
    bool madeAttempt = false;
    VELOR_WITH_FAILURE_LOG("PutObject", key,
                           AwaitExecute(
                               "PutObject", OperationKind::PutObject, retryStrategy,
                               [&]
                               {
                                   return AwaitThrottled(m_putThrottler.get(), &madeAttempt, data.Size(),
                                                         &ObjectStore::PutObject, bucket, key, data, retryStrategy);
                               },
                               &m_performance.putObject,
                               [this](OperationOutcome outcome) { OnPutCompleted(outcome); }));
    m_performance.totalPutBytes += data.Size();
}

ObjectInfo ObjectStoreScheduler::HeadObject(const std::string& bucket, const std::string& key)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket, key);
    ObjectInfo info;
    VELOR_WITH_FAILURE_LOG(
        "HeadObject", key,
        info = AwaitExecute(
            "HeadObject", OperationKind::HeadObject, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::HeadObject, bucket, key); }, nullptr,
            EmptyFunctor()));
    return info;
}

void ObjectStoreScheduler::DeleteObject(const std::string& bucket, const std::string& key)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket, key);
    VELOR_WITH_FAILURE_LOG(
        "DeleteObject", key,
        AwaitExecute(
            "DeleteObject", OperationKind::DeleteObject, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::DeleteObject, bucket, key); },
            &m_performance.deleteObject, EmptyFunctor()));
}

bool ObjectStoreScheduler::BucketExists(const std::string& bucket, const std::string& objectPrefix)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket);
    bool exists = false;
    VELOR_WITH_FAILURE_LOG(
        "BucketExists", bucket,
        exists = AwaitExecute(
            "BucketExists", OperationKind::BucketExists, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::BucketExists, bucket, objectPrefix); },
            nullptr, EmptyFunctor()));
    return exists;
}

void ObjectStoreScheduler::CreateBucket(const std::string& bucket, const std::string& objectPrefix)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket);
    VELOR_WITH_FAILURE_LOG(
        "CreateBucket", bucket,
        AwaitExecute(
            "CreateBucket", OperationKind::CreateBucket, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::CreateBucket, bucket, objectPrefix); },
            nullptr, EmptyFunctor()));
}

void ObjectStoreScheduler::EmptyBucket(const std::string& bucket)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket);
    VELOR_WITH_FAILURE_LOG("EmptyBucket", bucket,
                           AwaitExecute(
                               "EmptyBucket", OperationKind::EmptyBucket, ObjectStoreRetryStrategy::RetryUntilTimeout,
                               [&]
                               { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::EmptyBucket, bucket); },
                               nullptr, EmptyFunctor()));
}

void ObjectStoreScheduler::DeleteBucket(const std::string& bucket, const std::string& objectPrefix)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket);
    VELOR_WITH_FAILURE_LOG(
        "DeleteBucket", bucket,
        AwaitExecute(
            "DeleteBucket", OperationKind::DeleteBucket, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::DeleteBucket, bucket, objectPrefix); },
            nullptr, EmptyFunctor()));
}

std::vector<ObjectInfo> ObjectStoreScheduler::ListObjects(const std::string& bucket, const std::string& prefix,
                                                          ListObjectsContext* context)
{
    CheckFilesystemState();
    VELOR_SCHEDULER_TRACE(bucket, prefix, context ? context->marker : std::string());
    std::vector<ObjectInfo> entries;
    VELOR_WITH_FAILURE_LOG(
        "ListObjects", bucket,
        entries = AwaitExecute(
            "ListObjects", OperationKind::ListObjects, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::ListObjects, bucket, prefix, context); },
            &m_performance.listObjects, EmptyFunctor()));
    m_performance.totalListEntries += entries.size();
    return entries;
}

MemRange ObjectStoreScheduler::GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                                         BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options)
{
    CheckHttpStoreState();
    const std::string stripped(StripQueryParams(url));
    VELOR_SCHEDULER_TRACE(stripped, static_cast<uint64_t>(buffer->Size()), offset);
    StartRateLimiter();
    bool madeAttempt = false;
    MemRange range;
    VELOR_WITH_FAILURE_LOG(
        "GetObject", stripped,
        range = AwaitExecute(
            "GetObject", OperationKind::HttpGetObject, options.retryStrategy,
            [&]
            {
                return AwaitThrottled(m_getThrottler.get(), &madeAttempt, buffer->Size(), &HttpObjectStore::GetObject,
                                      url, expectedChecksum, buffer, offset, options);
            },
            &m_performance.getObject, [this](OperationOutcome outcome) { OnGetCompleted(outcome); }));
    m_performance.totalGetBytes += range.Size();
    return range;
}

HeadObjectResult ObjectStoreScheduler::HeadObject(const std::string& url)
{
    CheckHttpStoreState();
    const std::string stripped(StripQueryParams(url));
    VELOR_SCHEDULER_TRACE(stripped);
    StartRateLimiter();
    bool madeAttempt = false;
    HeadObjectResult result;
    VELOR_WITH_FAILURE_LOG(
        "HeadObject", stripped,
        result = AwaitExecute(
            "HeadObject", OperationKind::HttpHeadObject, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&] { return AwaitThrottled(m_getThrottler.get(), &madeAttempt, 0, &HttpObjectStore::HeadObject, url); },
            nullptr, EmptyFunctor()));
    return result;
}

HttpFileSizeResult ObjectStoreScheduler::FetchHttpFileSize(const std::string& url)
{
    CheckHttpStoreState();
    const std::string stripped(StripQueryParams(url));
    VELOR_SCHEDULER_TRACE(stripped);
    StartRateLimiter();
    bool madeAttempt = false;
    HttpFileSizeResult result;
    VELOR_WITH_FAILURE_LOG(
        "FetchHttpFileSize", stripped,
        result = AwaitExecute(
            "FetchHttpFileSize", OperationKind::FetchHttpFileSize, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [&]
            { return AwaitThrottled(m_getThrottler.get(), &madeAttempt, 0, &HttpObjectStore::FetchHttpFileSize, url); },
            nullptr, EmptyFunctor()));
    return result;
}

void ObjectStoreScheduler::CheckConnectionState()
{
    if (!m_connectionUp)
        return;
    try
    {
        AwaitExecute(
            "Ping", OperationKind::Ping, ObjectStoreRetryStrategy::RetryUntilTimeout,
            [this] {
                return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::BucketExists, m_bucketName, m_objectPrefix);
            },
            nullptr, EmptyFunctor());
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(GetLogger(), "InternalErrorException: ", GetExceptionInnerWhat(e));
    }
    catch (...)
    {
        // The probe only reports how the call ended; the state machine has heard of it already.
    }
}
