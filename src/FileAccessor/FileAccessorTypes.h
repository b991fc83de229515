// Open modes and policies of local data files, as callers pass them.
#pragma once

#include <cstdint>

enum class FileAccessMode : int32_t
{
    ReadWrite = 0,
    ReadOnly = 1,
};

enum class IoFlushPolicy : int32_t
{
    WriteThrough = 0, // every write is synchronous (O_SYNC)
    Buffered = 1,     // writes reach the disk on Flush or at the system's discretion
};

enum class IoDataPolicy : int32_t
{
    NoCache = 0, // keep the file's data out of the page cache
    Cached = 1,  // ordinary cached I/O
};
