#include "ObjectStore/Azure/AzureLowLevelHelper.h"

#include <cstring>
#include <mutex>

#include "Actors/AsyncTask.h"
#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/Azure/AzureBlobClient.h"

namespace
{
const Logger& AzureLogger()
{
    static const Logger logger("Azure");
    return logger;
}

template <class T> using Answer = std::function<void(AsyncTask<T>&, Azure::BlobOutcome&)>;

// Settles `task` from `outcome` on the shared pool (or here without one); exactly once.
template <class T>
void ProcessResult(const std::shared_ptr<AsyncTask<T>>& task, Azure::BlobOutcome&& outcome, const Answer<T>& answer)
{
    try
    {
        if (outcome.cancelled)
            VELOR_THROW(ObjectStoreOperationCancelledException());
        if (!outcome.success)
            throw AzureLowLevelHelper::MakeException(outcome);
        answer(*task, outcome);
    }
    catch (const AzureException& e)
    {
        task->Fail(std::make_exception_ptr(MakeExceptionWrapper(e, __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    }
    catch (const ObjectStoreOperationCancelledException&)
    {
        task->Fail(std::current_exception());
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(AzureLogger(), "Unknown Azure exception occurred: ", e.what());
        task->Fail(std::current_exception());
    }
    catch (...)
    {
        LOG_ERROR(AzureLogger(), "Unknown Azure exception occurred: not a std::exception");
        task->Fail(std::current_exception());
    }
}

template <class T> Azure::AzureBlobClient::Done Settle(std::shared_ptr<AsyncTask<T>> task, Answer<T> answer)
{
    return [task = std::move(task), answer = std::move(answer)](Azure::BlobOutcome&& outcome)
    { ProcessResult<T>(task, std::move(outcome), answer); };
}

template <class T> Answer<T> AnswerVoid()
{
    return [](AsyncTask<T>& task, Azure::BlobOutcome&) { task.Complete(); };
}

Answer<bool> AnswerBool()
{
    return [](AsyncTask<bool>& task, Azure::BlobOutcome& outcome) { task.Complete(bool(outcome.boolValue)); };
}

Azure::AzureBlobClient::Continue ContinueUnlessCancelled(const AzureLowLevelHelper::Token& token)
{
    if (!token || !token->CanBeCancelled())
        return {};
    return [state = token->GetState()] { return !state->load(std::memory_order_relaxed); };
}
} // namespace

void AzureLowLevelHelper::InitApi(unsigned threads)
{
    static std::once_flag initAzureSdk;
    static unsigned initialSize = 0;
    std::call_once(initAzureSdk,
                   [threads]
                   {
                       Azure::AnswerPool::Init(threads);
                       initialSize = threads;
                   });
    if (initialSize != threads)
        VELOR_THROW(InternalErrorException("The Azure SDK thread pool is not resizable!"), initialSize, threads);
}

AzureException AzureLowLevelHelper::MakeException(const Azure::BlobOutcome& outcome)
{
    std::string details = outcome.errorMessage;
    if (!details.empty())
        details += "; ";
    details += outcome.failureText + "; http error code: " + std::to_string(outcome.statusCode);
    std::optional<std::error_condition> inner;
    if (outcome.curlCode != 0)
    {
        const int error = static_cast<int>(outcome.osErrno);
        const std::error_code code(error, std::generic_category());
        details += "; inner code: " + std::to_string(error) + "; error category: " + code.category().name() +
                   "; additional details: " + code.message() +
                   "; response present: " + (outcome.responsePresent ? "1" : "0");
        inner = code.default_error_condition();
    }
    return AzureException(outcome.errorCode, details, static_cast<uint32_t>(outcome.statusCode), inner);
}

ObjectInfo AzureLowLevelHelper::CreateObjectInfo(const std::string& name, int64_t lastModifiedSeconds, int64_t size)
{
    return ObjectInfo{name, ObjectTime(std::chrono::seconds(lastModifiedSeconds)),
                      static_cast<uint64_t>(std::max<int64_t>(0, size))};
}

FutureRef<bool> AzureLowLevelHelper::ContainerExistsAsync(const Client& client, const std::string& container,
                                                          Token token)
{
    auto task = std::make_shared<AsyncTask<bool>>();
    FutureRef<bool> future = task->GetFuture();
    client.ContainerExists(container, ContinueUnlessCancelled(token), Settle<bool>(std::move(task), AnswerBool()));
    return future;
}

FutureRef<bool> AzureLowLevelHelper::CreateContainerAsync(const Client& client, const std::string& container)
{
    auto task = std::make_shared<AsyncTask<bool>>();
    FutureRef<bool> future = task->GetFuture();
    client.CreateContainer(container, Settle<bool>(std::move(task), AnswerBool()));
    return future;
}

FutureRef<void> AzureLowLevelHelper::DeleteContainerAsync(const Client& client, const std::string& container)
{
    auto task = std::make_shared<AsyncTask<void>>();
    FutureRef<void> future = task->GetFuture();
    client.DeleteContainer(container, Settle<void>(std::move(task), AnswerVoid<void>()));
    return future;
}

FutureRef<MemRange> AzureLowLevelHelper::GetBlobAsync(const Client& client, const std::string& container,
                                                      const std::string& blob, BasicMutableBuffer* buffer,
                                                      uint64_t offset, Token token)
{
    auto task = std::make_shared<AsyncTask<MemRange>>();
    FutureRef<MemRange> future = task->GetFuture();
    if (buffer->Size() == 0)
    {
        task->Complete(MemRange(buffer->Data(), 0));
        return future;
    }
    client.GetBlob(container, blob, buffer->MutableData(), buffer->Size(), offset, ContinueUnlessCancelled(token),
                   Settle<MemRange>(std::move(task), [buffer](AsyncTask<MemRange>& t, Azure::BlobOutcome& outcome)
                                    { t.Complete(MemRange(buffer->Data(), outcome.bytes)); }));
    return future;
}

FutureRef<void> AzureLowLevelHelper::PutBlobAsync(const Client& client, const std::string& container,
                                                  const std::string& blob, MemRange data, Token token)
{
    auto task = std::make_shared<AsyncTask<void>>();
    FutureRef<void> future = task->GetFuture();
    client.PutBlob(container, blob, data.Data(), data.Size(), ContinueUnlessCancelled(token),
                   Settle<void>(std::move(task), AnswerVoid<void>()));
    return future;
}

FutureRef<ObjectInfo> AzureLowLevelHelper::BlobPropertiesAsync(const Client& client, const std::string& container,
                                                               const std::string& blob, Token token)
{
    auto task = std::make_shared<AsyncTask<ObjectInfo>>();
    FutureRef<ObjectInfo> future = task->GetFuture();
    client.GetBlobProperties(
        container, blob, ContinueUnlessCancelled(token),
        Settle<ObjectInfo>(
            std::move(task), [blob](AsyncTask<ObjectInfo>& t, Azure::BlobOutcome& outcome)
            { t.Complete(CreateObjectInfo(blob, outcome.properties.lastModifiedSeconds, outcome.properties.size)); }));
    return future;
}

FutureRef<void> AzureLowLevelHelper::DeleteBlobAsync(const Client& client, const std::string& container,
                                                     const std::string& blob, Token token)
{
    auto task = std::make_shared<AsyncTask<void>>();
    FutureRef<void> future = task->GetFuture();
    client.DeleteBlob(container, blob, ContinueUnlessCancelled(token),
                      Settle<void>(std::move(task), AnswerVoid<void>()));
    return future;
}

FutureRef<std::vector<ObjectInfo>> AzureLowLevelHelper::ListBlobsAsync(const Client& client,
                                                                       const std::string& container,
                                                                       const std::string& prefix,
                                                                       ListObjectsContext* context, Token token)
{
    using Page = std::vector<ObjectInfo>;
    auto task = std::make_shared<AsyncTask<Page>>();
    FutureRef<Page> future = task->GetFuture();
    client.ListBlobs(container, prefix, context ? context->marker : std::string(), ContinueUnlessCancelled(token),
                     Settle<Page>(std::move(task),
                                  [context](AsyncTask<Page>& t, Azure::BlobOutcome& outcome)
                                  {
                                      Page page;
                                      page.reserve(outcome.items.size());
                                      for (Azure::BlobItem& item : outcome.items)
                                          page.push_back(CreateObjectInfo(std::move(item.name),
                                                                          item.lastModifiedSeconds, item.size));
                                      // The flag follows the marker, not the item count.
                                      if (context)
                                      {
                                          context->truncated = !outcome.nextMarker.empty();
                                          context->marker = outcome.nextMarker;
                                      }
                                      t.Complete(std::move(page));
                                  }));
    return future;
}
