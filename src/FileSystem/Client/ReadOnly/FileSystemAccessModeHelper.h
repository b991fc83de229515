#pragma once
// FileSystemAccessModeHelper: the access mode the file system actor was built with, and what a later
// change request does. A change never switches the running engine over in place:
//
//   RequestFileSystemAccessMode(m)   forced mode: logged and ignored; same mode: nothing; otherwise the
//                                    data cache's backend writes are switched (ReadWrite: on; ReadOnly:
//                                    off, then the metadata synchronised) and the engine's termination is
//                                    requested with the reason "FileSystemAccessMode change: <mode>": the
//                                    new mode applies from the next start
//
// The stored mode never changes. The termination goes through the process-wide request of
// Platform/Termination.h, which the host handles; the library never ends or signals its host. Owned by the
// file system actor and called from its coroutine; the callbacks may suspend it. A failing callback's
// error leaves the request unchanged, and no termination is requested.

#include <functional>

#include "Common/Logger/Logger.h"
#include "FileSystem/Client/ReadOnly/FileSystemAccessMode.h"

class FileSystemAccessModeHelper
{
public:
    struct Interface
    {
        std::function<void()> enableBackendWrites;
        std::function<void()> disableBackendWrites;
        std::function<void()> syncMetadata;
        const Logger* logger = nullptr;

        // InvalidStateException "The current state is not valid for this operation." unless every callback
        // and the logger are set.
        void Validate() const;
    };

    FileSystemAccessModeHelper(FileSystemAccessMode mode, const Interface& callbacks);

    // ReadWrite for 0 and 2, ReadOnly for 1 and 3; InvalidStateException "Unknown FileSystemAccessMode".
    FileSystemAccessMode GetFileSystemAccessMode() const;
    void RequestFileSystemAccessMode(FileSystemAccessMode requested);

private:
    void ChangeBackendWriteMode(FileSystemAccessMode mode);

    FileSystemAccessMode m_mode;
    Interface m_callbacks;
};
