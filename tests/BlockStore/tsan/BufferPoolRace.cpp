// The block buffer pool's lock-free stack under ThreadSanitizer: eight threads take and give back buffers
// from one small pool, each writing its owner tag into every buffer it holds, so a buffer handed out twice
// shows as another thread's tag (and as a race report). The counters end at zero buffers in use.
// Exit code 0 when no buffer was handed out twice and the counters add up; ThreadSanitizer's own reports
// fail the run through its exit code.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "BlockStore/Common/BlockBufferAllocator.h"

int main()
{
    BlockStore::BlockBufferAllocator allocator(64);
    std::atomic<int> doubleHandOuts{0};
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                std::vector<char*> held;
                for (uint64_t round = 0; round < 20000; ++round)
                {
                    char* raw = allocator.Allocate();
                    const uint64_t tag = (t << 32) | round;
                    std::memcpy(raw, &tag, sizeof(tag));
                    held.push_back(raw);
                    // Hold up to seven buffers at once, so that pops and pushes of the threads interleave.
                    if (held.size() > round % 7)
                    {
                        for (char* p : held)
                        {
                            uint64_t seen = 0;
                            std::memcpy(&seen, p, sizeof(seen));
                            if ((seen >> 32) != t)
                                ++doubleHandOuts;
                            allocator.Release(p);
                        }
                        held.clear();
                    }
                }
                for (char* p : held)
                    allocator.Release(p);
            });
    }
    for (auto& thread : threads)
        thread.join();
    const int inUse = allocator.GetInUseCount();
    const int pooled = allocator.GetPooledCount();
    std::printf("buffers handed out twice: %d, in use: %d, pooled: %d\n", doubleHandOuts.load(), inUse, pooled);
    return doubleHandOuts.load() == 0 && inUse == 0 && pooled > 0 ? 0 : 1;
}
