// The asynchronous face of the file accessors: reads and writes that run on the
// accessor's own I/O threads and report through a completion.
//
//   AsyncFileDataAccessor  SubmitRead, SubmitWrite (completion callbacks)
//   AsyncFileAccessor    = control + asynchronous data   -> MakeAsyncFileAccessor()
//
// The caller keeps the buffer or data alive and unchanged until the completion
// has run: nothing is copied on the way. Every accepted I/O completes exactly
// once, with its byte count or with the exception of the synchronous call,
// also when the accessor is closed or destroyed meanwhile.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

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
};

class AsyncFileAccessor : public FileControlAccessor, public AsyncFileDataAccessor
{
};

std::unique_ptr<AsyncFileAccessor> MakeAsyncFileAccessor();
