#pragma once
// The write-back state of one page in the engine's flushing-pages registry; a page without an entry is
// NotFlushing.

#include <cstdint>

namespace BlockStore
{

enum class FlushingState : uint32_t
{
    NotFlushing = 0,       // no write-back of the page is running
    Flushing = 1,          // a back-end update is writing the page to the next stage
    FlushingModified = 2,  // the page was rewritten while its write-back ran
    FlushingDiscarded = 3, // the page was removed, or rewritten by a truncate, while its write-back ran
};

} // namespace BlockStore
