#pragma once
// The frame of the exported functions that work inside a linked volmark: handle test, link reference,
// remove lock, then the body under the catch-all. The body returns the function's result; it reports its
// own argument errors with SetError and the failure value.

#include "Sdk/Api/Handles.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/BlockingRemoveLock.h"
#include "Sdk/FileSystem.h"
#include "Sdk/LinkContext.h"

namespace VelorNativeSdk::Api
{
template <class R, class Body>
R WithFileSystem(velor_volmark* handle, R failure, Body&& body)
{
    if (handle == nullptr)
    {
        SetError("Invalid volmark handle");
        return failure;
    }
    auto link = handle->link.lock();
    if (!link)
    {
        SetError("Not linked to volmark");
        return failure;
    }
    BlockingRemoveLock::Guard guard(link->GetRemoveLock());
    FileSystem* fileSystem = guard.Acquired() ? link->GetFileSystem() : nullptr;
    if (fileSystem == nullptr)
    {
        SetError("Not linked to volmark");
        return failure;
    }
    R result = failure;
    if (!RunGuarded([&] { result = body(*fileSystem); }))
        return failure;
    return result;
}

inline std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}
} // namespace VelorNativeSdk::Api
