// ReadAsync and WriteAsync: the asynchronous reads and writes of an AsyncFileAccessor as actor futures.
//
// `Task` is the runtime's bridge from a worker thread into an actor's future (AsyncTask<uint64_t>):
// constructed on a resumable actor's thread it binds to that actor; Complete(value) or Fail(error)
// settles it once from any thread; GetFuture() is what the actor awaits. The I/O thread settles the task
// when the transfer has finished, so the actor resumes on its own thread with the byte count or the
// exception of the synchronous call. The caller keeps buffer or data alive and unchanged until then.
//
// Throws IoException "Cannot accept more IOs" at the call when the accessor is not open.
#pragma once

#include <memory>
#include <utility>

#include "FileAccessor/AsyncFileAccessor.h"

template <class Task> auto ReadAsync(AsyncFileAccessor& accessor, uint64_t offset, MutableBufferBase* buffer)
{
    auto task = std::make_shared<Task>();
    accessor.SubmitRead(offset, buffer,
                        [task](uint64_t bytes, std::exception_ptr error)
                        {
                            if (error)
                                task->Fail(error);
                            else
                                task->Complete(std::move(bytes));
                        });
    return task->GetFuture();
}

template <class Task> auto WriteAsync(AsyncFileAccessor& accessor, uint64_t offset, const Range<char>& data)
{
    auto task = std::make_shared<Task>();
    accessor.SubmitWrite(offset, data,
                         [task](uint64_t bytes, std::exception_ptr error)
                         {
                             if (error)
                                 task->Fail(error);
                             else
                                 task->Complete(std::move(bytes));
                         });
    return task->GetFuture();
}
