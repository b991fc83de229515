#pragma once
// Runs a callable and keeps its exceptions from escaping where nobody can handle them.
//
//   ExecuteGuarded(f, onError(exception_ptr), level)   f(), or onError(error); an InternalErrorException
//                                                      is first logged at error level
//   ExecuteGuarded(f, onError(string), level)          onError("*** " + the exception's text at level)
//   ExecuteSafe(f)                                     f(), or a value-initialised result, the text
//                                                      logged at debug level
//   ExecuteGuardedAndRethrow(f, logAsError)            logs "*** " + the detailed text (error or debug
//                                                      level) and rethrows the same exception
//
// Logging goes through the root logger and is skipped when its level does not admit the line.

#include <exception>
#include <functional>
#include <string>
#include <type_traits>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"

namespace ActorsDetail
{
const Logger& RootLogger();
void LogInternalError(const InternalErrorException& e);
} // namespace ActorsDetail

template <class F, class OnError>
auto ExecuteGuarded(const F& f, const OnError& onError, ExceptionDetails::Level level)
    -> std::enable_if_t<std::is_invocable_v<const OnError&, const std::exception_ptr&>, std::invoke_result_t<const F&>>
{
    using R = std::invoke_result_t<const F&>;
    std::function<R(const std::exception_ptr&)> handler(onError);
    std::exception_ptr error;
    try
    {
        return f();
    }
    catch (const InternalErrorException& e)
    {
        ActorsDetail::LogInternalError(e);
        error = std::current_exception();
    }
    catch (...)
    {
        error = std::current_exception();
    }
    return handler(error);
}

template <class F, class OnError>
auto ExecuteGuarded(const F& f, const OnError& onError, ExceptionDetails::Level level)
    -> std::enable_if_t<std::is_invocable_v<const OnError&, const std::string&> &&
                            !std::is_invocable_v<const OnError&, const std::exception_ptr&>,
                        std::invoke_result_t<const F&>>
{
    using R = std::invoke_result_t<const F&>;
    std::function<R(const std::string&)> handler(onError);
    return ExecuteGuarded(
        f,
        [&handler, level](const std::exception_ptr& error)
        { return handler(GetExceptionMessage(error, "*** ", level)); },
        level);
}

template <class F> auto ExecuteSafe(const F& f) -> std::invoke_result_t<const F&>
{
    using R = std::invoke_result_t<const F&>;
    return ExecuteGuarded(
        f,
        [](const std::string& text) -> R
        {
            LOG_DEBUG(ActorsDetail::RootLogger(), text);
            if constexpr (!std::is_void_v<R>)
                return R{};
        },
        ExceptionDetails::Detailed);
}

template <class F> auto ExecuteGuardedAndRethrow(const F& f, bool logAsError) -> std::invoke_result_t<const F&>
{
    using R = std::invoke_result_t<const F&>;
    return ExecuteGuarded(
        f,
        [logAsError](const std::exception_ptr& error) -> R
        {
            const Logger& root = ActorsDetail::RootLogger();
            const LogLevel level = logAsError ? LogLevel::Error : LogLevel::Debug;
            if (root.IsEnabled(level))
                root.LogUnconditional(level, GetExceptionMessage(error, "*** ", ExceptionDetails::Detailed));
            std::rethrow_exception(error);
        },
        ExceptionDetails::Detailed);
}
