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
// The common frame: the handle's link reference, a count on the link's remove lock, then `body(link)`
// under the catch-all. `invalidHandle` is the text for a null handle.
template <class Handle, class R, class Body>
R WithLink(Handle* handle, const char* invalidHandle, R failure, Body&& body)
{
    if (handle == nullptr)
    {
        SetError(invalidHandle);
        return failure;
    }
    auto link = handle->link.lock();
    if (!link)
    {
        SetError("Not linked to volmark");
        return failure;
    }
    BlockingRemoveLock::Guard guard(link->GetRemoveLock());
    if (!guard.Acquired())
    {
        SetError("Not linked to volmark");
        return failure;
    }
    R result = failure;
    if (!RunGuarded([&] { result = body(*link); }))
        return failure;
    return result;
}

// The frame of the file functions: the body gets the link's table of open files.
template <class R, class Body> R WithFileSystem(velor_volmark* handle, R failure, Body&& body)
{
    return WithLink(handle, "Invalid volmark handle", failure,
                    [&](LinkContext& link) -> R
                    {
                        FileSystem* fileSystem = link.GetFileSystem();
                        if (fileSystem == nullptr)
                        {
                            SetError("Not linked to volmark");
                            return failure;
                        }
                        return body(*fileSystem);
                    });
}

inline std::string Text(const char* text)
{
    return text ? std::string(text) : std::string();
}
} // namespace VelorNativeSdk::Api
