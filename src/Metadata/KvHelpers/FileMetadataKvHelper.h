#pragma once
// FileMetadataKvHelperBase: the one interface through which the file layers reach a file's metadata
// record, whatever the volmark format:
//
//   format  global key       node-local key               local index           value
//   V3      (131, F)         (133, u32 node, F)           none                  24 raw bytes: size,
//                                                                               creation, update (u64 LE)
//   V4+     (2, F, 20)       (2, F, 20, u32 node)         (128, node, F) -> ()  the metadata value of the
//                                                                               format (NodeKvHelper)
//
// V3 keys are fixed-encoded; a V3 value shorter than 24 bytes is refused with KeyValueParseException.

#include <functional>
#include <memory>

#include "Metadata/KvHelpers/NodeKvHelper.h"

using MetadataKeyFilter = std::function<bool(const ConstTuple& key)>;

class FileMetadataKvHelperBase
{
public:
    virtual Tuple CreateKey(const FileId& file) const = 0;
    virtual TupleRange CreateKeyRange() const = 0;
    virtual Tuple CreateLocalKey(NodeId node, const FileId& file) const = 0;
    virtual TupleRange CreateLocalKeyRange(NodeId node) const = 0;
    virtual KeyValue CreateLocalMetadataIndex(const ConstKeyValue& localRecord) const = 0;
    virtual Tuple LocalMetadataKeyFromIndex(const ConstTuple& indexKey) const = 0;
    virtual FileId ParseINodeId(const ConstTuple& key) const = 0;
    virtual bool IsMetadataKey(const ConstTuple& key) const = 0;
    virtual bool IsGlobalMetadataKey(const ConstTuple& key) const = 0;
    virtual bool IsLocalMetadataKey(const ConstTuple& key) const = 0;
    virtual ~FileMetadataKvHelperBase() = default;
    virtual MetadataKeyFilter GetMetadataNotificationFilter() const = 0;
    virtual Tuple CreateValue(const FileMetadata& metadata) const = 0;
    virtual FileMetadata ParseValue(const ConstTuple& value) const = 0;

    // V3::FileMetadataKvHelper below V4, else FileMetadataKvHelper over the facade of the format.
    static std::unique_ptr<FileMetadataKvHelperBase> CreateHelper(VolmarkVersion version);
};

class FileMetadataKvHelper : public FileMetadataKvHelperBase
{
public:
    explicit FileMetadataKvHelper(VolmarkVersion version);

    Tuple CreateKey(const FileId& file) const override;
    TupleRange CreateKeyRange() const override;
    Tuple CreateLocalKey(NodeId node, const FileId& file) const override;
    TupleRange CreateLocalKeyRange(NodeId node) const override;
    KeyValue CreateLocalMetadataIndex(const ConstKeyValue& localRecord) const override;
    Tuple LocalMetadataKeyFromIndex(const ConstTuple& indexKey) const override;
    FileId ParseINodeId(const ConstTuple& key) const override;
    bool IsMetadataKey(const ConstTuple& key) const override;
    bool IsGlobalMetadataKey(const ConstTuple& key) const override;
    bool IsLocalMetadataKey(const ConstTuple& key) const override;
    // Accepts global and node-local metadata keys; keeps the facade alive on its own.
    MetadataKeyFilter GetMetadataNotificationFilter() const override;
    Tuple CreateValue(const FileMetadata& metadata) const override;
    FileMetadata ParseValue(const ConstTuple& value) const override;

private:
    std::shared_ptr<const NodeKvHelper> m_node;
};

namespace V3
{
class FileMetadataKvHelper : public FileMetadataKvHelperBase
{
public:
    static constexpr uint8_t GlobalKeySpace = 131;
    static constexpr uint8_t LocalKeySpace = 133;
    static constexpr size_t ValueSize = 24;

    Tuple CreateKey(const FileId& file) const override;
    TupleRange CreateKeyRange() const override;
    Tuple CreateLocalKey(NodeId node, const FileId& file) const override;
    TupleRange CreateLocalKeyRange(NodeId node) const override;
    // Both throw NotImplementedException "Local metadata index not implemented in V3".
    KeyValue CreateLocalMetadataIndex(const ConstKeyValue& localRecord) const override;
    Tuple LocalMetadataKeyFromIndex(const ConstTuple& indexKey) const override;
    FileId ParseINodeId(const ConstTuple& key) const override;
    bool IsMetadataKey(const ConstTuple& key) const override;
    bool IsGlobalMetadataKey(const ConstTuple& key) const override;
    bool IsLocalMetadataKey(const ConstTuple& key) const override;
    // Only global keys (key space 131): V3 node-local changes raise no notification.
    MetadataKeyFilter GetMetadataNotificationFilter() const override;
    Tuple CreateValue(const FileMetadata& metadata) const override;
    FileMetadata ParseValue(const ConstTuple& value) const override;
};
} // namespace V3
