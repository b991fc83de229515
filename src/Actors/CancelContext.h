#pragma once
// The per-call record of a callable actor: lives on the running coroutine's stack from the start of a
// call to its answer. A running method reaches it through ResumableActor::GetCurrentCancelContext(),
// may test `cancelled`, and may install `onCancel` to react to a cancellation (run at most once, on its
// own coroutine, while the call is suspended).

#include <functional>

struct CancelContext
{
    bool cancelled = false;
    bool handlerCalled = false;
    std::function<void()> onCancel;
};
