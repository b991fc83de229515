#pragma once
// Helpers of the stages' error paths.

#include <exception>

#include "Common/Exception/Exception.h"

namespace BlockStore
{

// Appends values to the details of a wrapped exception that is being handled, before it is thrown on with
// `throw;`. An exception that was not wrapped is left as it is.
template <class... Args> void AddExceptionDetails(std::exception& e, const Args&... args)
{
    if (auto* details = dynamic_cast<ExceptionDetails*>(&e))
        details->Add(args...);
}

// The short text (message and details) of an exception.
inline std::string ExceptionText(const std::exception& e)
{
    return GetExceptionShortWhat(e);
}

} // namespace BlockStore
