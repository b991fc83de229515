#pragma once
// BlockStore::BlockBufferAllocator: the pool of raw block buffers shared by every stage of one volmark's
// block chain. A raw buffer is AUX_SIZE (1024) bytes of aux area followed by blockSize data bytes.
//
//   Allocate():  pop the pool (or new[] when it is empty) -> in-use + 1 -> warn at every 2000th in use
//   Release(p):  pooled + 1 -> push p -> in-use - 1
//
// The pool is a lock-free LIFO stack whose head is a tagged pointer (ABA-safe); its node free list starts
// with room for 100 nodes and grows on demand. Buffers are never freed while the allocator lives, so a
// steady stream of blocks allocates nothing after warm-up; nothing is cleared.
//
// Thread-safety: Allocate and Release may run on any threads at once. SetBlockSize must run before any
// buffer is taken (it frees the pooled buffers of the old size and must not race with Allocate).
// The allocator must outlive every buffer taken from it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace BlockStore
{

class BlockBufferAllocator
{
public:
    static constexpr size_t AUX_SIZE = 1024;
    static constexpr size_t INITIAL_POOL_NODES = 100;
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

    int32_t GetInUseCount() const { return m_inUse.load(std::memory_order_relaxed); }
    int32_t GetPooledCount() const { return m_pooled.load(std::memory_order_relaxed); }

private:
    class Pool;

    std::atomic<uint64_t> m_blockSize;
    std::atomic<int32_t> m_inUse{0};
    std::atomic<int32_t> m_pooled{0};
    std::unique_ptr<Pool> m_pool;
};

} // namespace BlockStore
