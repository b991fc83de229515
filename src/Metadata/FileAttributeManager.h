#pragma once
// FileAttributeManager: the extended attributes of files and directories, one record each
//
//   (2, file, 10, name, u32 visibility) -> value (embedded and encrypted, or a data stream id)
//
// One name may be stored under several visibilities; a node sees the records MatchVisibility admits for
// its id and its system class (AttributeVisibility.h). SetAttribute writes in one batch the record of the
// name under the target visibility and deletes the name's other visible records; records of other names
// are not touched, so an attribute write conflicts only with writes of the same name. Flags of a write:
// Create (bit 0: refuse an existing name), Replace (bit 1: refuse a missing one), WriteInPlace (bit 2);
// of a read: LimitToBuffer (bit 0).
//
// Operations that filter by visibility need this node's id: "Node ID is not set - it's required for
// attribute visibility filtering.". No state, no lock: called on the file system actor.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "Metadata/AttributeVisibility.h"
#include "Metadata/FsNotification.h"
#include "Metadata/Helpers/AttributeValueHelpers.h"

class FileAttributeKvHelperWrapperBase;

struct SetAttrParams
{
    static constexpr uint32_t Create = 1;
    static constexpr uint32_t Replace = 2;
    static constexpr uint32_t WriteInPlace = 4;
    std::string name;
    AttributeVisibility visibility = AttributeVisibilities::FromName;
    uint32_t flags = 0;
    uint64_t position = 0;
};

struct GetAttrParams
{
    static constexpr uint32_t LimitToBuffer = 1;
    std::string name;
    uint32_t flags = 0;
    uint64_t position = 0;
};

struct SetAttrResult
{
    FileId file;
    bool existed = false;
};

struct RemoveAttrOutcome
{
    FileId file;
    bool removed = false;
};

struct ListAttrElem
{
    std::string name;
    uint64_t size = 0;
};
using ListAttrResult = std::vector<ListAttrElem>;

struct FsEntryAttributeData
{
    std::string name;
    AttributeVisibility visibility = 0;
    MutableBuffer value;
};

class FileAttributeManager
{
public:
    struct SetAttributeHints
    {
        std::optional<std::string> path;
    };

    FileAttributeManager(TupleKeyStore* store, const FileAttributeKvHelperWrapperBase* codec,
                         std::unique_ptr<SystemVisibilityProvider> visibility,
                         std::unique_ptr<DataStreamReaderBase> reader, std::unique_ptr<DataStreamWriterBase> writer,
                         NodeId node);

    ListAttrResult ListAttributes(const FileId& file) const;
    bool GetAttribute(const LinkId& link, const FileId& file, const GetAttrParams& params, MutableBuffer* out) const;
    std::vector<FsEntryAttributeData> GetAttributes(const LinkId& link, const FileId& file) const;
    SetAttrResult SetAttribute(const LinkId& link, const FileId& file, const SetAttrParams& params,
                               const MemRange& value, const SetAttributeHints& hints) const;
    std::vector<SetAttrResult> SetAttributes(const LinkId& link, const FileId& file,
                                             const std::vector<FsEntryAttributeData>& attributes,
                                             const SetAttributeHints& hints) const;
    RemoveAttrOutcome RemoveAttribute(const FileId& file, const std::string& name) const;
    void RemoveAll(const FileId& file) const;
    FsNotifications OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) const;

    AttributeVisibility GetVisibility(const std::string& name, AttributeVisibility requested) const;

private:
    std::unique_ptr<TupleIterator> MakeAttributeKeyRangeIterator(const FileId& file, const std::string& name) const;
    // The stored value a write replaces, as far as the write needs it: decrypted for a write in place only.
    void ReadPreviousValue(const ConstTuple& value, const LinkId& link, uint32_t flags,
                           std::variant<MutableBuffer, FileId>* previous) const;
    bool IsVisible(AttributeVisibility stored) const;
    void CheckNodeId() const;

    TupleKeyStore* m_store;
    std::unique_ptr<SystemVisibilityProvider> m_visibility;
    const FileAttributeKvHelperWrapperBase* m_codec;
    std::unique_ptr<DataStreamReaderBase> m_reader;
    std::unique_ptr<DataStreamWriterBase> m_writer;
    NodeId m_node;
};
