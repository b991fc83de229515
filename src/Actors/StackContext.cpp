#include "Actors/StackContext.h"

#include <sys/mman.h>
#include <unistd.h>

#include <boost/lockfree/stack.hpp>
#include <new>

#include "Actors/CoroutineSwitch.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace
{
size_t PageSize()
{
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}
} // namespace

StackContext::~StackContext()
{
    if (top)
    {
        const size_t guard = PageSize();
        ::munmap(static_cast<char*>(top) - size - guard, size + guard);
    }
    CoroutineSwitch::DestroyFiber(fiber);
}

void StackContext::Allocate()
{
    const size_t guard = PageSize();
    void* block = ::mmap(nullptr, STACK_SIZE + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        VELOR_THROW(std::bad_alloc());
    // The lowest page faults on access: an overflowing coroutine dies at once instead of writing past
    // its stack into other memory.
    if (::mprotect(block, guard, PROT_NONE) != 0)
    {
        ::munmap(block, STACK_SIZE + guard);
        VELOR_THROW(std::bad_alloc());
    }
    size = STACK_SIZE;
    top = static_cast<char*>(block) + guard + STACK_SIZE;
    fiber = CoroutineSwitch::CreateFiber();
}

struct StackContextPool::Impl
{
    boost::lockfree::stack<StackContext*> stacks{static_cast<size_t>(INITIAL_COUNT)};
};

StackContextPool::StackContextPool() : m_impl(std::make_unique<Impl>())
{
    for (int32_t i = 0; i < INITIAL_COUNT; ++i)
    {
        auto stack = std::make_unique<StackContext>();
        stack->Allocate();
        m_impl->stacks.push(stack.release());
    }
    m_allocated.store(INITIAL_COUNT);
}

namespace
{
// Set once the process-wide pool has been destroyed at exit; hosts that end later free their stacks.
std::atomic<bool> g_poolDestroyed{false};
} // namespace

StackContextPool::~StackContextPool()
{
    if (this == &Instance())
        g_poolDestroyed.store(true);
    StackContext* stack = nullptr;
    while (m_impl->stacks.pop(stack))
        delete stack;
}

std::unique_ptr<StackContext> StackContextPool::Borrow()
{
    StackContext* stack = nullptr;
    if (m_impl->stacks.pop(stack))
        return std::unique_ptr<StackContext>(stack);
    auto fresh = std::make_unique<StackContext>();
    fresh->Allocate();
    const int32_t count = m_allocated.fetch_add(1) + 1;
    if (count % WARNING_STEP == 0)
        LOG_WARNING(Singleton<Logging>::Instance().GetRootLogger(), "Too many stacks allocated: ", count);
    return fresh;
}

void StackContextPool::Return(std::unique_ptr<StackContext> stack)
{
    if (stack)
        m_impl->stacks.push(stack.release());
}

StackContextPool& StackContextPool::Instance()
{
    static StackContextPool pool;
    return pool;
}

std::unique_ptr<StackContext> StackContextPool::BorrowStack()
{
    if (g_poolDestroyed.load())
    {
        auto stack = std::make_unique<StackContext>();
        stack->Allocate();
        return stack;
    }
    return Instance().Borrow();
}

void StackContextPool::ReturnStack(std::unique_ptr<StackContext> stack)
{
    // After the pool is gone the stack is simply freed.
    if (!g_poolDestroyed.load())
        Instance().Return(std::move(stack));
}

namespace
{
// Built when the library is loaded, so the first coroutines of the process allocate nothing.
[[maybe_unused]] StackContextPool& g_stackPoolAtLoad = StackContextPool::Instance();
} // namespace
