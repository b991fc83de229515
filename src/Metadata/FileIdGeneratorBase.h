#pragma once
// FileIdGeneratorBase: where the namespace managers draw the ids of new entries from. An id is a Version:
// this node's id and a counter, so ids of different nodes never meet and a node's own ids never repeat.
//
//   Open()              load the state (once, before any Generate)
//   Close()             save it, so that the next start goes on without a gap
//   Generate(entry)     the id of a new entry (parent and name), FileIdEntry::Empty() for a link id
//   GetNext(id)         the id after `id`; for the nil id the id Generate hands out next
//
// Not thread-safe: the owner (the file system actor) calls it one request at a time.

#include "Common/FileId/FileId.h"

class FileIdGeneratorBase
{
public:
    virtual ~FileIdGeneratorBase() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual FileId Generate(const FileIdEntry& entry) = 0;
    virtual FileId GetNext(const FileId& id) const = 0;
};
