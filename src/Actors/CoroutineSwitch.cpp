#include "Actors/CoroutineSwitch.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define VELOR_TSAN_FIBERS 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VELOR_ASAN_FIBERS 1
#endif

namespace CoroutineSwitch
{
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
