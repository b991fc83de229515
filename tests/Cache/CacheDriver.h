#pragma once
// A test driver that changes a cache engine as the requests above it do, one operation at a time:
//
//   W file block version   write a block: map a page (reusing the block's page), save the bytes, then
//                          record the size, lock the page and mark it dirty
//   C file block           write-back done: mark the block's page clean and unlock it unless pinned
//   I file block count     an invalidation that keeps dirty pages
//   P file block           pin a block's page (locked);  U file: unpin the file's pages
//   R pages                grow the cache file
//
// Each operation is drawn from a seeded generator and reported as text, so a parent can replay what a
// killed child finished. Runs on the engine's actor coroutine.

#include <map>
#include <random>
#include <string>
#include <tuple>

#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheObserver.h"

namespace CacheTest
{

constexpr uint64_t DRIVER_PAGE_SIZE = 4096;

FileId DriverFile(uint32_t n);
// The bytes of version `version` of a block: different for every (file, block, version).
std::string BlockBytes(uint32_t file, uint32_t block, uint64_t version);

struct NullObserver : BlockStore::CacheObserver
{
    void OnFileBecameDirty(const FileId&) override {}
    void OnFileBecameClean(const FileId&) override {}
};

struct DriverOp
{
    char kind = 'W';
    uint32_t file = 0, block = 0, count = 0;
    uint64_t version = 0;

    std::string ToText() const;
    static DriverOp FromText(const std::string& text);
};

// What the driver believes: per block its version, dirty and pinned flags.
struct BlockState
{
    uint64_t version = 0;
    bool dirty = false;
    bool pinned = false;
};
using BlockKey = std::pair<uint32_t, uint32_t>;
using DriverModel = std::map<BlockKey, BlockState>;

// Applies a finished operation to the model; `applied` is false for a write that found no page.
void ApplyToModel(DriverModel& model, const DriverOp& op, bool applied);

class CacheDriver
{
public:
    CacheDriver(BlockStore::Cache& cache, uint64_t seed) : m_cache(cache), m_random(seed) {}

    DriverOp Next(uint64_t index);
    // Runs the operation; false when a write found no page to take.
    bool Run(const DriverOp& op);

private:
    BlockStore::Cache& m_cache;
    std::mt19937_64 m_random;
};

// Checks what a reopened cache holds against the model: every dirty block with its bytes, clean blocks
// absent or with their bytes, nothing else; `inFlight` (when set) is the operation the kill interrupted.
// A block that the interrupted write had already rewritten keeps the new bytes: the model learns them.
void CheckAgainstModel(BlockStore::Cache& cache, DriverModel& model, const DriverOp* inFlight);
// The engine's invariants: layouts agree, dirty triples, totals, the allocator's classes partition the pages.
void CheckCacheInvariants(BlockStore::Cache& cache);

} // namespace CacheTest
