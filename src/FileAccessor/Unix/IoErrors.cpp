#include "FileAccessor/Unix/IoErrors.h"

#include <cerrno>
#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

std::exception_ptr HandleIoError(const std::string& message, int errorNumber)
{
    if (errorNumber == 0)
        return std::make_exception_ptr(
            MakeExceptionWrapper(IoException(message), __PRETTY_FUNCTION__, __FILE__, __LINE__));
    char buffer[256];
    // GNU strerror_r returns the text (possibly not in `buffer`).
    const std::string text = message + ": " + strerror_r(errorNumber, buffer, sizeof(buffer)) + ".";
    if (errorNumber == ENOSPC)
        return std::make_exception_ptr(
            MakeExceptionWrapper(NotEnoughDiskSpaceException(text), __PRETTY_FUNCTION__, __FILE__, __LINE__));
    return std::make_exception_ptr(MakeExceptionWrapper(IoException(text), __PRETTY_FUNCTION__, __FILE__, __LINE__));
}

void RaiseIoError(const std::string& message, int errorNumber)
{
    std::rethrow_exception(HandleIoError(message, errorNumber));
}

void RaiseIoError(const std::string& message)
{
    RaiseIoError(message, errno);
}
