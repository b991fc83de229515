#include "FileAccessor/AsyncFileAccessor.h"

#include "Actors/AsyncTask.h"

namespace
{
// A completion that settles `task` with the byte count or the error.
IoCompletion Settling(std::shared_ptr<AsyncTask<uint64_t>> task)
{
    return [task = std::move(task)](uint64_t bytes, std::exception_ptr error)
    {
        if (error)
            task->Fail(std::move(error));
        else
            task->Complete(std::move(bytes));
    };
}
} // namespace

FutureRef<uint64_t> AsyncFileDataAccessor::ReadAsync(uint64_t offset, MutableBufferBase* buffer)
{
    auto task = std::make_shared<AsyncTask<uint64_t>>();
    SubmitRead(offset, buffer, Settling(task));
    return task->GetFuture();
}

FutureRef<uint64_t> AsyncFileDataAccessor::WriteAsync(uint64_t offset, const Range<char>& data)
{
    auto task = std::make_shared<AsyncTask<uint64_t>>();
    SubmitWrite(offset, data, Settling(task));
    return task->GetFuture();
}
