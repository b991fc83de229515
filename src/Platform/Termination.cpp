#include "Platform/Termination.h"

#include <atomic>
#include <mutex>

#include "Platform/DefaultLogger.h"

namespace
{

struct TerminationState
{
    std::recursive_mutex mutex; // serialises requests: one runs, the others wait for it
    bool done = false;
    bool running = false; // a request from inside the handler returns at once
    std::string reason;
    std::atomic<bool> withError{false};
    TerminationHandler handler;
};

TerminationState& State()
{
    static TerminationState* state = new TerminationState; // lives until exit, never destroyed early
    return *state;
}

void DoRequest(const std::string& reason)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.done || state.running)
        return;
    if (!reason.empty())
        LOG_INFO(PlatformDetail::DefaultLogger(), "Terminating on ", reason);
    if (state.handler)
    {
        state.running = true;
        try
        {
            state.handler(reason, state.withError.load());
        }
        catch (...)
        {
            // The request stays open: a later one tries again.
            state.running = false;
            throw;
        }
        state.running = false;
    }
    state.reason = reason;
    state.done = true;
}

} // namespace

void RequestTermination(const std::string& reason)
{
    DoRequest(reason);
}

void RequestTerminationWithError(const std::string& reason)
{
    State().withError = true;
    DoRequest(reason);
}

TerminationHandler SetTerminationHandler(TerminationHandler handler)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    std::swap(state.handler, handler);
    return handler;
}

bool IsTerminationRequested()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.done;
}

bool IsTerminationRequestedWithError()
{
    return State().withError.load();
}

std::string GetTerminationReason()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.reason;
}

void ResetTerminationRequest()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.done = false;
    state.reason.clear();
    state.withError = false;
}
