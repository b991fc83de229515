#include "BlockStore/Common/BlockBufferAllocator.h"

#include <boost/lockfree/stack.hpp>

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{

class BlockBufferAllocator::Pool
{
public:
    Pool() : stack(INITIAL_POOL_NODES) {}
    boost::lockfree::stack<char*> stack;
};

BlockBufferAllocator::BlockBufferAllocator(uint64_t blockSize)
    : m_blockSize(blockSize), m_pool(std::make_unique<Pool>())
{
}

BlockBufferAllocator::~BlockBufferAllocator()
{
    char* buffer = nullptr;
    while (m_pool->stack.pop(buffer))
        delete[] buffer;
}

void BlockBufferAllocator::SetBlockSize(uint64_t blockSize)
{
    if (blockSize == GetBlockSize())
        return;
    // Pooled buffers have the old size; none may be handed out again.
    char* buffer = nullptr;
    while (m_pool->stack.pop(buffer))
    {
        m_pooled.fetch_sub(1, std::memory_order_relaxed);
        delete[] buffer;
    }
    m_blockSize.store(blockSize, std::memory_order_relaxed);
}

char* BlockBufferAllocator::Allocate()
{
    char* buffer = nullptr;
    if (m_pool->stack.pop(buffer))
        m_pooled.fetch_sub(1, std::memory_order_relaxed);
    else
        buffer = new char[GetRawBufferSize()];
    const int32_t inUse = m_inUse.fetch_add(1, std::memory_order_relaxed) + 1;
    if (inUse % WARNING_STEP == 0)
        LOG_WARNING(Singleton<Logging>::Instance().GetRootLogger(), "Too many buffers allocated: ", inUse);
    return buffer;
}

void BlockBufferAllocator::Release(char* buffer) noexcept
{
    if (buffer == nullptr)
        return;
    m_pooled.fetch_add(1, std::memory_order_relaxed);
    // push allocates a stack node only when the node free list is empty; should that fail the buffer is
    // freed instead of kept.
    bool pushed = false;
    try
    {
        pushed = m_pool->stack.push(buffer);
    }
    catch (...)
    {
    }
    if (!pushed)
    {
        m_pooled.fetch_sub(1, std::memory_order_relaxed);
        delete[] buffer;
    }
    m_inUse.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace BlockStore
