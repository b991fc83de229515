#pragma once
// The page store of the disk data cache: fixed-size pages addressed by page id, opened and closed by the
// engine, grown and shrunk by page count. The file store (CacheStore) keeps them in one local file.
//
// Calling order: the engine makes itself the store's termination policy, then calls Open (or
// OpenForRecovery while it recovers); Save, Load, Resize, Flush and FinalizeUpgrade follow while the store
// is open; Close ends the use of the file, and the store may be opened again afterwards.
//
// All calls come from one actor's coroutines; those that wait suspend the coroutine, never the thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "Actors/FutureRef.h"
#include "BlockStore/Cache/CacheDefinitions.h"
#include "BlockStore/Cache/PageDescriptor.h"
#include "Common/Buffers/Range.h"

class MutableBufferBase;
class TerminationPolicy;

namespace BlockStore
{

// Open, close and resize of a page store.
class CacheStoreControl
{
public:
    virtual ~CacheStoreControl() = default;
};

// Lets the allocator ask how many pages there are.
class CachePageCountProvider
{
public:
    virtual ~CachePageCountProvider() = default;
    virtual uint64_t GetPageCount() const = 0;
};

// Tells whether a page of the bookkeeping fits into the store; the bool says whether the page is dirty.
using CacheStorePageCheckFunction = std::function<bool(const PageDescriptor&, bool)>;

class CacheStoreBase : public CacheStoreControl, public CachePageCountProvider
{
public:
    // Opens the store, making or re-making it when `reset` is set or nothing is there; returns the stored
    // format version (the current one for a new store).
    virtual CacheVersion Open(bool reset) = 0;
    // Opens as Open(false) and returns a check of page descriptors against the page count.
    virtual CacheStorePageCheckFunction OpenForRecovery() = 0;
    // Marks the store closed and closes it; afterwards the page count is 0.
    virtual void Close() = 0;
    // Closes the store without a write, so that the next open finds it as a crash left it.
    virtual void CloseWithoutMarking() = 0;
    // Starts one write of `data` at `offset` in `page` and returns at once; the caller keeps the bytes
    // alive and unchanged until the future completes with the byte count (or the failure).
    virtual FutureRef<uint64_t> Save(uint64_t page, size_t offset, const Range<char>& data) = 0;
    // Reads exactly the buffer's size from `offset` in `page`; returns when the bytes are there.
    virtual void Load(uint64_t page, size_t offset, MutableBufferBase* buffer) = 0;
    // One read of LoadAll; `error` receives what Load would have thrown for it (null when it read).
    struct PageLoad
    {
        uint64_t page = 0;
        size_t offset = 0;
        MutableBufferBase* buffer = nullptr;
        std::exception_ptr error;
    };
    // Every read as Load would do it, all started before any is waited for; returns when each has ended.
    virtual void LoadAll(std::vector<PageLoad>* loads) = 0;
    // False when the last Open found the store not closed.
    virtual bool IsShutdownClean() const = 0;
    // Forces written pages to the storage device.
    virtual void Flush() = 0;
    virtual bool IsPersistent() const = 0;
    // Page count times page size.
    virtual uint64_t GetCapacity() const = 0;
    // Sets the store's size to `pages` pages.
    virtual void Resize(uint64_t pages) = 0;
    // Stamps the store with the current format version.
    virtual void FinalizeUpgrade() = 0;
    virtual void SetTerminationPolicy(TerminationPolicy* policy) = 0;
};

} // namespace BlockStore
