#pragma once
// FsEntry: what the file system layers know about one entry (file, directory, link or data stream), as
// the file system actor reports it and directory reads list it. A plain value; copies are deep.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"

struct FsEntry
{
    enum Type : uint8_t
    {
        None = 0,
        File = 1,
        Dir = 2,
        Link = 3,
        DataStream = 4,
    };

    // One extended attribute: its name and value.
    using Attrib = std::pair<std::string, MutableBuffer>;

    LinkId linkId;
    FileId id;
    uint32_t snapshotId = 0;
    std::string name;
    uint64_t size = 0;
    Type type = None;
    bool isRoot = false;
    bool isShare = false;
    uint64_t creationTime = 0; // nanoseconds since the Unix epoch
    uint64_t updateTime = 0;   // nanoseconds since the Unix epoch
    uint32_t unixUid = 0xFFFFFFFF;
    uint32_t unixGid = 0xFFFFFFFF;
    uint32_t unixMode = 0;
    uint32_t windowsAttributes = 0;
    std::vector<Attrib> attributes;
};
