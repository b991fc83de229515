#include "Actors/CoroutineSwitch.h"

#include <cxxabi.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define VELOR_TSAN_FIBERS 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VELOR_ASAN_FIBERS 1
#endif

namespace
{
// The per-thread record of the C++ ABI: the chain of exceptions being handled and the count of those
// thrown and not yet caught.
struct EhGlobals
{
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

// Not inlined and with a volatile barrier: the runtime declares its accessor constant, and a caller must
// not keep the address of one thread's record across a switch to another thread.
__attribute__((noinline)) EhGlobals* CurrentEhGlobals()
{
    asm volatile("" ::: "memory");
    return reinterpret_cast<EhGlobals*>(abi::__cxa_get_globals());
}
} // namespace

namespace CoroutineSwitch
{
ExceptionState TakeExceptionState()
{
    EhGlobals* globals = CurrentEhGlobals();
    ExceptionState state{globals->caughtExceptions, globals->uncaughtExceptions};
    globals->caughtExceptions = nullptr;
    globals->uncaughtExceptions = 0;
    return state;
}

void PutExceptionState(const ExceptionState& state)
{
    EhGlobals* globals = CurrentEhGlobals();
    globals->caughtExceptions = state.caught;
    globals->uncaughtExceptions = state.uncaught;
}

void* CreateFiber()
{
#ifdef VELOR_TSAN_FIBERS
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

void DestroyFiber(void* fiber)
{
#ifdef VELOR_TSAN_FIBERS
    if (fiber)
        __tsan_destroy_fiber(fiber);
#else
    (void)fiber;
#endif
}

void* CurrentFiber()
{
#ifdef VELOR_TSAN_FIBERS
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

void BeforeEnter(void* fiber, void* top, size_t size, void** fakeStack)
{
#ifdef VELOR_ASAN_FIBERS
    __sanitizer_start_switch_fiber(fakeStack, static_cast<char*>(top) - size, size);
#else
    (void)top;
    (void)size;
    (void)fakeStack;
#endif
#ifdef VELOR_TSAN_FIBERS
    __tsan_switch_to_fiber(fiber, 0);
#else
    (void)fiber;
#endif
}

void AfterReturn(void* fakeStack)
{
#ifdef VELOR_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
    (void)fakeStack;
#endif
}

void AfterEnter(void* fakeStack, Origin& origin)
{
#ifdef VELOR_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(fakeStack, &origin.stackBottom, &origin.stackSize);
#else
    (void)fakeStack;
    (void)origin;
#endif
}

void BeforeLeave(const Origin& origin, void** fakeStack)
{
#ifdef VELOR_ASAN_FIBERS
    __sanitizer_start_switch_fiber(fakeStack, origin.stackBottom, origin.stackSize);
#else
    (void)fakeStack;
#endif
#ifdef VELOR_TSAN_FIBERS
    __tsan_switch_to_fiber(origin.fiber, 0);
#else
    (void)origin;
#endif
}
} // namespace CoroutineSwitch
