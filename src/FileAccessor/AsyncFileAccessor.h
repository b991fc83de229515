// The asynchronous face of the file accessors: reads and writes that run on the
// accessor's own I/O threads and report through a completion or an actor future.
//
//   AsyncFileDataAccessor  SubmitRead, SubmitWrite (completion callbacks)
//                          ReadAsync, WriteAsync  (FutureRef<uint64_t> of the calling actor)
//   AsyncFileAccessor    = control + asynchronous data   -> MakeAsyncFileAccessor()
//
// The caller keeps the buffer or data alive and unchanged until the completion
// has run (or the future is delivered): nothing is copied on the way. Every
// accepted I/O completes exactly once, with its byte count or with the exception
// of the synchronous call, also when the accessor is closed or destroyed meanwhile.
//
// ReadAsync and WriteAsync run on a resumable actor's coroutine (else
// InternalErrorException "Async/Await call outside the context of a resumable
// actor."): the I/O thread settles the future, and the actor's await resumes on
// the actor's own thread with the byte count or the exception.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "Actors/FutureRef.h"
#include "FileAccessor/FileAccessor.h"

// Called once on an I/O thread: the byte count, or a non-null error.
using IoCompletion = std::function<void(uint64_t bytes, std::exception_ptr error)>;

class AsyncFileDataAccessor
{
public:
    virtual ~AsyncFileDataAccessor() = default;
    // Throw IoException "Cannot accept more IOs" when the accessor is not open.
    virtual void SubmitRead(uint64_t offset, MutableBufferBase* buffer, IoCompletion completion) = 0;
    virtual void SubmitWrite(uint64_t offset, const Range<char>& data, IoCompletion completion) = 0;

    // The same I/Os as futures delivered to the calling actor; "Cannot accept more IOs" at the call.
    virtual FutureRef<uint64_t> ReadAsync(uint64_t offset, MutableBufferBase* buffer);
    virtual FutureRef<uint64_t> WriteAsync(uint64_t offset, const Range<char>& data);
};

class AsyncFileAccessor : public FileControlAccessor, public AsyncFileDataAccessor
{
};

std::unique_ptr<AsyncFileAccessor> MakeAsyncFileAccessor();
