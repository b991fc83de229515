#pragma once
// HandleProvider: hands out small numeric handles, always the lowest free one.
//
// Slot i holds i while handle i is in use and all bits set while it is free. Not thread-safe: a provider
// belongs to one thread or actor at a time.

#include <cstdint>
#include <vector>

using Handle = uint64_t;

class HandleProvider
{
public:
    // The lowest free handle, or a new one at the end of the table.
    Handle Provide();
    // Frees the handle; throws InvalidArgumentException "Non existing handle: <n>" for an unknown or free one.
    void Invalidate(Handle handle);
    // As Invalidate, but returns false instead of throwing.
    bool InvalidateSafe(Handle handle);
    bool IsValid(Handle handle) const;

private:
    static constexpr uint64_t kFree = ~uint64_t(0);
    std::vector<uint64_t> m_slots;
};
