#pragma once
// Sanitizer bookkeeping around coroutine switches. Without sanitizers every function is empty.
//
// ThreadSanitizer needs to know which fiber runs on which stack; AddressSanitizer needs the bounds of
// the stack switched to. A host records the fiber and stack bounds of the side that jumped into its
// coroutine, so that the coroutine can announce the switch back.

#include <cstddef>

namespace CoroutineSwitch
{
struct Origin
{
    void* fiber = nullptr;
    const void* stackBottom = nullptr;
    size_t stackSize = 0;
};

// Creates / destroys the sanitizer fiber bound to a coroutine stack (null without thread sanitizer).
void* CreateFiber();
void DestroyFiber(void* fiber);

// On the side that jumps into a coroutine running on [top - size, top) with `fiber`.
void BeforeEnter(void* fiber, void* top, size_t size, void** fakeStack);
void AfterReturn(void* fakeStack);
// Inside the coroutine, right after it was entered or resumed: records where it came from.
void AfterEnter(void* fakeStack, Origin& origin);
// Inside the coroutine, before it jumps back to `origin`.
void BeforeLeave(const Origin& origin, void** fakeStack);
// The fiber currently running on this thread (null without thread sanitizer).
void* CurrentFiber();

// The C++ runtime keeps the exceptions being handled, and the count of those in flight, per thread. A
// coroutine that suspends inside a handler must take that state with it: another call may catch on the
// same thread meanwhile, and it may resume on another worker. The side that jumps into a coroutine takes
// its own state off the thread before the jump and puts it back after; the coroutine does the same around
// its suspension, so each side always sees only its own handlers.
struct ExceptionState
{
    void* caught = nullptr;
    unsigned int uncaught = 0;
};
// Returns the current thread's state and leaves it empty.
ExceptionState TakeExceptionState();
// Installs `state` as the current thread's.
void PutExceptionState(const ExceptionState& state);
} // namespace CoroutineSwitch
