#include "BlockStore/Common/BlockBufferAllocator.h"

#include <new>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{

// The pool's header in front of every raw buffer; buffer users never see it.
struct alignas(16) BlockBufferAllocator::Node
{
    std::atomic<Node*> next{nullptr};
    // Pooled buffers from this node down while it is pooled; fixed from its push to its pop, since the
    // nodes below it stay put meanwhile.
    std::atomic<uint32_t> depth{0};
};

namespace
{
constexpr uint64_t kAddressBits = 48;
constexpr uint64_t kAddressMask = (uint64_t(1) << kAddressBits) - 1;
constexpr size_t kHeader = 16;
static_assert(sizeof(std::atomic<void*>) + sizeof(std::atomic<uint32_t>) <= kHeader);

uint64_t Tagged(void* node, uint64_t tagged)
{
    const uint64_t tag = (tagged >> kAddressBits) + 1;
    return (tag << kAddressBits) | reinterpret_cast<uint64_t>(node);
}
} // namespace

char* BlockBufferAllocator::BufferOf(Node* node)
{
    return reinterpret_cast<char*>(node) + kHeader;
}

BlockBufferAllocator::Node* BlockBufferAllocator::NodeOf(char* buffer)
{
    return reinterpret_cast<Node*>(buffer - kHeader);
}

uint32_t BlockBufferAllocator::DepthOf(uint64_t head)
{
    // A head node read here may be taken meanwhile; its header stays readable (see Pop).
    const Node* node = reinterpret_cast<const Node*>(head & kAddressMask);
    return node ? node->depth.load(std::memory_order_relaxed) : 0;
}

uint32_t BlockBufferAllocator::PooledCount() const
{
    return DepthOf(m_head.load(std::memory_order_acquire));
}

BlockBufferAllocator::BlockBufferAllocator(uint64_t blockSize) : m_blockSize(blockSize) {}

BlockBufferAllocator::~BlockBufferAllocator()
{
    FreeAll();
}

void BlockBufferAllocator::FreeAll()
{
    while (Node* node = Pop())
    {
        m_allocated.fetch_sub(1, std::memory_order_relaxed);
        node->~Node();
        ::operator delete(node, std::align_val_t(alignof(Node)));
    }
}

void BlockBufferAllocator::SetBlockSize(uint64_t blockSize)
{
    if (blockSize == GetBlockSize())
        return;
    // Pooled buffers have the old size; none may be handed out again.
    FreeAll();
    m_blockSize.store(blockSize, std::memory_order_relaxed);
}

BlockBufferAllocator::Node* BlockBufferAllocator::Pop()
{
    uint64_t head = m_head.load(std::memory_order_acquire);
    for (;;)
    {
        Node* node = reinterpret_cast<Node*>(head & kAddressMask);
        if (!node)
            return nullptr;
        // The node may be taken meanwhile; its header stays readable (nodes are freed only by FreeAll,
        // which no other thread runs at the same time) and the tag makes the exchange fail then.
        Node* next = node->next.load(std::memory_order_relaxed);
        if (m_head.compare_exchange_weak(head, Tagged(next, head), std::memory_order_acquire,
                                         std::memory_order_acquire))
            return node;
    }
}

void BlockBufferAllocator::Push(Node* node)
{
    // Acquire: the head node's depth is read, written by the thread that pushed it.
    uint64_t head = m_head.load(std::memory_order_acquire);
    do
    {
        node->next.store(reinterpret_cast<Node*>(head & kAddressMask), std::memory_order_relaxed);
        node->depth.store(DepthOf(head) + 1, std::memory_order_relaxed);
    } while (
        !m_head.compare_exchange_weak(head, Tagged(node, head), std::memory_order_acq_rel, std::memory_order_acquire));
}

char* BlockBufferAllocator::Allocate()
{
    Node* node = Pop();
    uint32_t inUse = 0;
    if (node)
    {
        // The pool below the popped node is what stays pooled.
        inUse = m_allocated.load(std::memory_order_relaxed) - (node->depth.load(std::memory_order_relaxed) - 1);
    }
    else
    {
        void* memory = ::operator new(kHeader + GetRawBufferSize(), std::align_val_t(alignof(Node)));
        if ((reinterpret_cast<uint64_t>(memory) & ~kAddressMask) != 0)
        {
            ::operator delete(memory, std::align_val_t(alignof(Node)));
            VELOR_THROW(InternalErrorException("Block buffer address beyond 48 bits"));
        }
        node = new (memory) Node;
        inUse = m_allocated.fetch_add(1, std::memory_order_relaxed) + 1 - PooledCount();
    }
    if (static_cast<int32_t>(inUse) > 0 && static_cast<int32_t>(inUse) % WARNING_STEP == 0)
        LOG_WARNING(Singleton<Logging>::Instance().GetRootLogger(), "Too many buffers allocated: ", inUse);
    return BufferOf(node);
}

void BlockBufferAllocator::Release(char* buffer) noexcept
{
    if (buffer == nullptr)
        return;
    Push(NodeOf(buffer));
}

} // namespace BlockStore
