#pragma once
// FileNodeManagerExtended: the file node manager as the file store uses it, FileStore::FileNodeManagerBase
// plus all records of one file.
//
//   AllMetadataRecords  localRecords    the local records of every node found, in key order (one inline)
//                       globalMetadata  the global record
//                       externalMetadata  base pointer type and size, kept in the global record
//
// The effective metadata of a file on this node is this node's local record whole when there is one,
// else the global record; the two are never merged field by field.

#include <optional>

#include <boost/container/small_vector.hpp>

#include "Common/BasicTypes/Version.h"
#include "Metadata/FileNodeManagerBase.h"

struct MetadataRecord
{
    NodeId nodeId = 0;
    FileMetadata metadata;

    bool operator==(const MetadataRecord& other) const = default;
};

class FileNodeManagerExtended : public FileStore::FileNodeManagerBase
{
public:
    struct AllMetadataRecords
    {
        boost::container::small_vector<MetadataRecord, 1> localRecords;
        FileMetadata globalMetadata;
        ExternalFileMetadata externalMetadata;

        bool operator==(const AllMetadataRecords& other) const = default;
    };

    virtual std::optional<AllMetadataRecords> GetAllMetadataRecords(const FileId& fileId) = 0;
};
