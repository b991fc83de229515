#pragma once
// Coroutine stacks of resumable hosts.
//
//   StackContext       one stack: STACK_SIZE usable bytes, with a PROT_NONE guard page below them, so
//                      that an overflow faults at once instead of corrupting the memory next to it
//   StackContextPool   a lock-free stack of StackContexts shared by every resumable host of the process;
//                      starts with 128 stacks (8 MiB), allocates more on demand without limit and logs
//                      "Too many stacks allocated: " at every 2000th; stacks are reused, never freed
//                      while the pool lives; the pool is destroyed at exit
//
// Layout of one allocation (addresses grow upwards; the stack grows downwards from `top`):
//
//   [ guard page, PROT_NONE ][ STACK_SIZE bytes of stack ............................ ] <- top
//
// Thread-safety: Borrow and Return are lock-free and may run on any thread at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class StackContext
{
public:
    static constexpr size_t STACK_SIZE = 65536;

    StackContext() = default;
    StackContext(const StackContext&) = delete;
    StackContext& operator=(const StackContext&) = delete;
    ~StackContext();

    // Maps the stack with its guard page; std::bad_alloc (wrapped) when the memory is not available.
    void Allocate();

    // Usable bytes (STACK_SIZE once allocated).
    size_t size = 0;
    // One past the highest usable byte; null before Allocate.
    void* top = nullptr;
    // The thread sanitizer's fiber bound to this stack (null in other builds).
    void* fiber = nullptr;
};

class StackContextPool
{
public:
    static constexpr int32_t INITIAL_COUNT = 128;
    static constexpr int32_t WARNING_STEP = 2000;

    StackContextPool();
    StackContextPool(const StackContextPool&) = delete;
    StackContextPool& operator=(const StackContextPool&) = delete;
    ~StackContextPool();

    std::unique_ptr<StackContext> Borrow();
    void Return(std::unique_ptr<StackContext> stack);

    // Stacks allocated so far (the initial ones included).
    int32_t GetAllocated() const { return m_allocated.load(); }

    // The process-wide pool, built when the library is loaded and destroyed at exit.
    static StackContextPool& Instance();
    // Borrow from / return to the process-wide pool; after it was destroyed at exit, stacks are allocated
    // and freed directly, so hosts that end late in the exit sequence stay safe.
    static std::unique_ptr<StackContext> BorrowStack();
    static void ReturnStack(std::unique_ptr<StackContext> stack);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<int32_t> m_allocated{0};
};
