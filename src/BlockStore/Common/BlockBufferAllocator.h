#pragma once
// BlockStore::BlockBufferAllocator: the pool of raw block buffers shared by every stage of one volmark's
// block chain. A raw buffer is AUX_SIZE (1024) bytes of aux area followed by blockSize data bytes.
//
//   Allocate():  pop the pool (or allocate when it is empty) -> in-use + 1 (pooled - 1 for a pooled one)
//                -> warn at every 2000th in use
//   Release(p):  push p -> in-use - 1, pooled + 1
//
// The pool is a lock-free LIFO stack whose head is a tagged pointer (ABA-safe: a 16-bit tag above the 48
// address bits changes with every push and pop). Its nodes are the buffers themselves: each raw buffer
// sits behind a small header that only the pool touches, holding the link to the next free buffer and the
// node's depth (the number of pooled buffers from it down, itself included), so taking and giving back a
// buffer allocates nothing and costs one compare-and-swap. The counters cost nothing more: the pooled
// count is the depth of the head node, and the in-use count is the number of buffers ever allocated (which
// changes only when the pool is empty or freed) minus the pooled count. While other threads take and give
// back buffers, both counts are a recent value rather than an exact one; they are exact when the pool is
// idle. Buffers are never freed while the allocator lives (a pop may read the header of a buffer another
// thread just took), so a steady stream of blocks allocates nothing after warm-up; nothing is cleared.
//
// Thread-safety: Allocate and Release may run on any threads at once. SetBlockSize must run before any
// buffer is taken (it frees the pooled buffers of the old size and must not race with Allocate).
// The allocator must outlive every buffer taken from it.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace BlockStore
{

class BlockBufferAllocator
{
public:
    static constexpr size_t AUX_SIZE = 1024;
    static constexpr int32_t WARNING_STEP = 2000;

    explicit BlockBufferAllocator(uint64_t blockSize = 0);
    ~BlockBufferAllocator();
    BlockBufferAllocator(const BlockBufferAllocator&) = delete;
    BlockBufferAllocator& operator=(const BlockBufferAllocator&) = delete;

    void SetBlockSize(uint64_t blockSize);
    uint64_t GetBlockSize() const { return m_blockSize.load(std::memory_order_relaxed); }
    // Bytes of every raw buffer: AUX_SIZE + block size.
    size_t GetRawBufferSize() const { return AUX_SIZE + static_cast<size_t>(GetBlockSize()); }

    // A raw buffer of GetRawBufferSize() bytes, not cleared. An allocation failure propagates and leaves
    // the counters unchanged.
    char* Allocate();
    // Gives a buffer of this allocator back. Never fails.
    void Release(char* buffer) noexcept;

    int32_t GetInUseCount() const
    {
        return static_cast<int32_t>(m_allocated.load(std::memory_order_relaxed) - PooledCount());
    }
    int32_t GetPooledCount() const { return static_cast<int32_t>(PooledCount()); }

private:
    struct Node;

    static char* BufferOf(Node* node);
    static Node* NodeOf(char* buffer);
    static uint32_t DepthOf(uint64_t head);
    uint32_t PooledCount() const;
    Node* Pop();
    void Push(Node* node);
    void FreeAll();

    std::atomic<uint64_t> m_blockSize;
    // Buffers allocated and not yet freed: in use plus pooled.
    std::atomic<uint32_t> m_allocated{0};
    // Tagged head of the free stack: tag in the top 16 bits, node address below.
    std::atomic<uint64_t> m_head{0};
};

} // namespace BlockStore
