#pragma once
// FsEntryFinderBase: finds an entry by its id, falling back to its parent's path joined with its name (the
// name decrypted first when given encrypted) when the id alone does not resolve. Made in the file system
// actor's start by its component factory, over the actor's own lookups by id and by path.

#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/FileSystemExtended.h"

class FsEntryFinderBase
{
public:
    virtual ~FsEntryFinderBase() = default;
    virtual FsEntry Find(const GetEntryHintParams& params) = 0;
};
