#pragma once
// ExecuteWithAwaitingCleanup(body, cleanup, logger): runs the body, then the cleanup exactly once, and
// returns the body's result or rethrows the body's exception unchanged. The cleanup may await other actors
// (it releases locks or handles held for the body), so it never runs inside an exception handler: a
// failing body's exception is captured, the handler is left, the cleanup runs, and the captured exception
// is rethrown.
//
//   body returns, cleanup returns    the body's result
//   body returns, cleanup throws     the body's result; the cleanup's failure logged at error level
//   body throws,  cleanup returns    the body's exception
//   body throws,  cleanup throws     the body's exception; the cleanup's failure logged at error level
//
// A cleanup failure neither replaces the body's exception nor fails a body that succeeded. Runs on the
// caller's coroutine; no lock.
//
// ExecuteWithCleanupOnFailure(body, cleanup, logger): the same, but the cleanup runs only when the body
// throws (it undoes what the body did half-way):
//
//   body returns                     the body's result; no cleanup
//   body throws,  cleanup returns    the body's exception
//   body throws,  cleanup throws     the body's exception; the cleanup's failure logged at error level
//
// RunCleanup(cleanup, logger) runs one step of a cleanup on its own: its failure is logged at error level
// and goes no further, so the next step still runs.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"

namespace FileSystemHelpers
{
template <class Cleanup> void RunCleanup(const Cleanup& cleanup, const Logger& logger) noexcept
{
    try
    {
        cleanup();
    }
    catch (...)
    {
        try
        {
            LOG_ERROR(logger, "Cleanup failed: ",
                      GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
        }
        catch (...)
        {
        }
    }
}

template <class Body, class Cleanup>
std::invoke_result_t<const Body&> ExecuteWithAwaitingCleanup(const Body& body, const Cleanup& cleanup,
                                                             const Logger& logger)
{
    using Result = std::invoke_result_t<const Body&>;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>)
    {
        try
        {
            body();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        RunCleanup(cleanup, logger);
        if (failure)
            std::rethrow_exception(failure);
    }
    else
    {
        std::optional<Result> result;
        try
        {
            result.emplace(body());
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        RunCleanup(cleanup, logger);
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

template <class Body, class Cleanup>
std::invoke_result_t<const Body&> ExecuteWithCleanupOnFailure(const Body& body, const Cleanup& cleanup,
                                                              const Logger& logger)
{
    std::exception_ptr failure;
    try
    {
        return body();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Out of the handler: the cleanup may await.
    RunCleanup(cleanup, logger);
    std::rethrow_exception(failure);
}
} // namespace FileSystemHelpers
