#pragma once
// FileOriginCache: where the data of the files a file system actor touched most recently live, so that a
// write check costs one lookup. A file the actor creates is recorded Internal; an external file (its data a
// single object of a data store or an HTTP URL) is read-only.
//
//   Applies(version, access, setting)  the check runs below V11, for an access with the write bit (2),
//                                      once "ExternalFilesEnabled" is not Unset (on now, or on once)
//   Lookup(id, isExternal)             a hit moves the id to the front; a miss asks isExternal (the
//                                      layout record), stores the answer and returns it; a failing
//                                      isExternal stores nothing
//   Record(id, origin)                 stores the pair at the front, replacing the id's earlier one
//
// At most CAPACITY (1000) pairs: storing one more evicts the least recently stored or found. Entries of
// deleted files age out. Owned by one actor and used from its coroutine only; no lock.

#include <cstdint>
#include <functional>
#include <optional>

#include "Common/FileId/FileId.h"
#include "Common/Utils/LruMap.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Client/FileSystem.h"
#include "Settings/Setting.h"

namespace FileSystemHelpers
{
enum class FileOrigin : uint8_t
{
    External = 0,
    Internal = 1,
};

class FileOriginCache
{
public:
    static constexpr uint64_t CAPACITY = 1000;

    explicit FileOriginCache(uint64_t capacity = CAPACITY) : m_origins(capacity) {}

    static bool Applies(VolmarkVersion version, DesiredAccess::Type access,
                        Config::OptionalBoolean externalFilesEnabled)
    {
        return version < VolmarkV11 && (access & DesiredAccess::WRITE) != 0 &&
               externalFilesEnabled != Config::OptionalBoolean::Unset;
    }

    void Record(const FileId& id, FileOrigin origin) { m_origins.Put(id, origin); }

    FileOrigin Lookup(const FileId& id, const std::function<bool()>& isExternal)
    {
        auto found = m_origins.Find(id);
        if (found != m_origins.end())
            return found->second;
        const FileOrigin origin = isExternal() ? FileOrigin::External : FileOrigin::Internal;
        m_origins.Put(id, origin);
        return origin;
    }

    // What is stored for the id, without touching its place (for tests and diagnostics).
    std::optional<FileOrigin> Peek(const FileId& id)
    {
        auto found = m_origins.Peek(id);
        if (found == m_origins.end())
            return std::nullopt;
        return found->second;
    }
    uint64_t Size() const { return m_origins.Size(); }

private:
    LruMap<FileId, FileOrigin> m_origins;
};
} // namespace FileSystemHelpers
