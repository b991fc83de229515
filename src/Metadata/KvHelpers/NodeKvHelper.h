#pragma once
// NodeKvHelper: the codecs of the node key space (files, directories and their links) of formats V4 and
// later, one codec per record kind, chosen per volmark format by CreateHelper.
//
// Key spaces of the metadata key store (element 0 of every key, a u8):
//
//   1    layout garbage records (V4+)          64   directory listing records
//   2    node records (V4+; V3: layout)        128  local metadata index (V4+)
//   3    V3 path records                       131  V3 global file metadata
//   4    statistics                            132  V3 attributes
//   15   user activity                         133  V3 node-local file metadata
//   18   external files (V9+)
//
// Node keys: (u8 2, version element id, u8 sub-space, ...):
//
//   sub  id (element 1)      record                  further elements
//   10   FileId of the file  attribute               string name, u32 visibility
//   16   FileId of the file  base pointer            -
//   20   FileId of the file  file metadata           - (global) or u32 node id (node-local)
//   25   FileId of the file  link reference          LinkId of the link
//   30   LinkId of child     backward path entry     LinkId of the parent, 8-byte name HMAC prefix
//   40   LinkId of parent    forward path entry      name HMAC (byte range, whole)
//
// So the records of one file (10..25) lie together, in that order, as do the backward entries of one link
// and the forward entries of one directory. Keys are the same in every format from V4 on; values differ
// per format generation (the codecs in V4::, V6::, V8::, V10:: and the unqualified newest ones).
//
// Every parser checks the element count, kinds and fixed lengths of what it reads and throws
// KeyValueParseException with the parser's label and the failed check; the key tests (CheckKey,
// CheckGlobalKey, CheckLocalKey) answer false for keys of any other shape. Codecs are immutable after
// construction and hold no locks: any thread may use one facade.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Common/BasicTypes/Version.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/KeyValue.h"
#include "KeyStore/Common/TupleRange.h"
#include "Metadata/FileMetadata.h"
#include "Metadata/FsEntryAttribute.h"
#include "ObjectLayout/LayoutInfo.h"

class MetaRefKvHelper;
class RangeKvHelperBase;

class NodeKvHelper
{
public:
    static constexpr uint8_t KeySpace = 2;
    static constexpr uint8_t AttrSubSpace = 10;
    static constexpr uint8_t BasePointerSubSpace = 16;
    static constexpr uint8_t MetaSubSpace = 20;
    static constexpr uint8_t MetaRefSubSpace = 25;
    static constexpr uint8_t BwdSubSpace = 30;
    static constexpr uint8_t FwdSubSpace = 40;
    static constexpr uint8_t LocalMetaIndexKeySpace = 128;
    // Length of the name HMAC prefix kept in a backward key, and the least a forward key's HMAC holds.
    static constexpr size_t HmacPrefixSize = 8;
    static constexpr size_t IvSize = 12;

    // Entry names are encrypted under an IV taken from the name's HMAC: the first 8 bytes followed by zeros.
    class Hmac
    {
    public:
        // Exactly 12 bytes: the first 8 bytes of `hmac` (KeyValueParseException when shorter), then 4 zeros.
        static std::string ToIv(const MemRange& hmac);
        // The prefix padded with zeros to 12 bytes; a prefix of 12 bytes or more is returned whole.
        static std::string PrefixToIv(const MemRange& prefix);
    };

    // ---- attributes (sub-space 10) -----------------------------------------------------------------------
    class AttrBase
    {
    public:
        virtual ~AttrBase() = default;
        // The encrypted value: (bytes IV, bytes cipher) up to V10; (u8 0, (IV, cipher)) from V11.
        virtual Tuple MakeValue(const std::string& iv, const MemRange& cipher) const = 0;
        // The data stream value (u8 1, (FileId)); VolmarkVersionException before V11.
        virtual Tuple MakeValue(const FileId& dataStream) const = 0;
        virtual void ParseValue(const ConstTuple& value, FsEntryAttributeValue* out) const = 0;

        // Element 0 is 2 and element 2 is 10.
        static bool CheckKey(const ConstTuple& key);
        // (2, file, 10, string name, u32 visibility).
        static Tuple MakeKey(const FsEntryAttribute& attribute);
        static TupleRange MakeKeyRange(const FileId& file);
        static TupleRange MakeKeyRange(const FileId& file, const std::string& name);
        // The unencrypted value: one byte range.
        static Tuple MakeValue(const MemRange& plain);
        static void ParseKey(const ConstTuple& key, FsEntryAttribute* out);
        static void ParseValue(const ConstTuple& value, MemRange* plain);
        // The value is parsed only when it is not empty.
        void ParseKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                           MemRange* plain) const;
        void ParseKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                           FsEntryAttributeValue* out) const;

    protected:
        // (IV, cipher) with the IV 12 bytes long, or both empty.
        static EmbeddedAttributeValue ParseEmbedded(const ConstTuple& pair, const char* label);
    };

    // ---- base pointers (sub-space 16) --------------------------------------------------------------------
    class BasePointerBase
    {
    public:
        virtual ~BasePointerBase() = default;
        virtual bool CheckKey(const ConstTuple& key) const = 0;
        virtual Tuple MakeKey(const FileId& file) const = 0;
        virtual ObjectLayout::BasePointer ParseValue(const ConstTuple& value) const = 0;
        virtual Tuple MakeValue(const ObjectLayout::BasePointer& pointer) const = 0;
        // The data store to inode index record of a single-object base pointer record, else an empty pair.
        virtual KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const = 0;
    };

    // ---- file metadata (sub-space 20, local index in key space 128) ----------------------------------------
    class MetaBase
    {
    public:
        virtual ~MetaBase() = default;
        virtual Tuple MakeExternalMetadataValue(const ObjectLayout::BasePointer& pointer,
                                                const ExternalFileMetadata& metadata) const = 0;
        // A partial value that keeps the other parts of the stored value.
        virtual Tuple MakeMetaValue(const FileMetadata& metadata) const = 0;
        virtual FileMetadata ParseMetaValue(const ConstTuple& value) const = 0;
        virtual uint8_t ParseBasePointerTypeValue(const ConstTuple& value) const = 0;
        virtual ObjectLayout::BasePointer ParseBasePointerValue(const ConstTuple& value) const = 0;
        virtual ExternalFileMetadata ParseExternalMetaValue(const ConstTuple& value) const = 0;
        virtual ObjectLayout::Info ParseLayoutInfoValue(const ConstTuple& value) const = 0;
        // Replaces the file metadata of a whole value in place.
        virtual void SetMetaValue(Tuple* value, const FileMetadata& metadata) const = 0;
        virtual KeyValue ToDataStoreToINodeIdIndexKeyValue(const ConstKeyValue& record) const = 0;

        // More than 2 elements, element 0 is 2 and element 2 is 20.
        static bool CheckKey(const ConstTuple& key);
        // CheckKey and exactly 3 elements.
        static bool CheckGlobalKey(const ConstTuple& key);
        // CheckKey and more than 3 elements.
        static bool CheckLocalKey(const ConstTuple& key);
        static FileId ParseINodeId(const ConstTuple& key);
        // The node id of a node-local key (element 3), 0 for a key of fewer than 4 elements.
        static uint32_t ParseClientId(const ConstTuple& key);

        static Tuple MakeGlobalMetaKey(const FileId& file);
        static Tuple MakeLocalMetaKey(NodeId node, const FileId& file);
        // The node-local key an index key (128, node, file) points to; empty for a key of another space.
        static Tuple MakeLocalMetaKey(const ConstTuple& indexKey);
        // (128, node, file) -> () for a node-local record; an empty pair for any other key.
        static KeyValue MakeLocalMetaIndex(const ConstKeyValue& localRecord);
        static TupleRange MakeLocalMetaIndexRange(NodeId node);
        // The global key to the global key followed by a max element.
        static TupleRange MakeMetaRange(const FileId& file);

        // (pointer sub-tuple, any-suffix).
        static Tuple MakeRootPointerValue(const ObjectLayout::Pointer& pointer);
        // Absent for a value without elements or whose element 0 is an empty element.
        static std::optional<ObjectLayout::Pointer> ParseRootPointerValue(const ConstTuple& value);
        static std::optional<ObjectLayout::Pointer> ParseRootPointerElement(const TupleElement& element);
        // The pointer sub-tuple itself: UUID, u8 type, [u32, u32 for types 1..3], version, u8 noData.
        static Tuple MakePointerTuple(const ObjectLayout::Pointer& pointer);
        static ObjectLayout::Pointer ParsePointerTuple(const ConstTuple& tuple, const char* label);
    };

    // ---- backward path entries (sub-space 30) ------------------------------------------------------------
    class BwdBase
    {
    public:
        struct MakeValueParamsBase
        {
            MakeValueParamsBase(const MemRange& name_, FsEntry::Type type_) : name(name_), type(type_) {}
            virtual ~MakeValueParamsBase() = default;
            MemRange name;
            FsEntry::Type type;
        };
        struct ParseValueParamsBase
        {
            explicit ParseValueParamsBase(BasicMutableBuffer* name_) : name(name_) {}
            virtual ~ParseValueParamsBase() = default;
            BasicMutableBuffer* name;
        };

        virtual ~BwdBase() = default;
        virtual Tuple MakeValue(const MakeValueParamsBase& params) const = 0;
        virtual void ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const = 0;
        virtual FsEntry::Type ParseType(const ConstTuple& value) const = 0;

        // Element 0 is 2 and element 2 is 30.
        static bool CheckKey(const ConstTuple& key);
        static TupleRange MakeKeyRange(const LinkId& child);
        // Element 3 (the parent) into `parent`, element 1 (the child) into `child`, the 8-byte HMAC prefix
        // into `hmacPrefix`; null pointers skip their element.
        static void ParseKey(const ConstTuple& key, LinkId* parent, LinkId* child, BasicMutableBuffer* hmacPrefix);
        static LinkId ParseParentLinkId(const ConstTuple& key);
        static LinkId ParseChildLinkId(const ConstTuple& key);
        static MutableBuffer ParseEncryptedEntryName(const ConstTuple& value);
    };

    // Backward values of formats V6 and later: (name, u8 type, forward key, directory backward key or
    // empty element, parent backward key).
    class BwdBaseV6Plus : public BwdBase
    {
    public:
        struct MakeValueParams : MakeValueParamsBase
        {
            MakeValueParams(const MemRange& name_, FsEntry::Type type_, const MemRange& fwdKey_,
                            const std::optional<MemRange>& dirBwdKey_, const MemRange& parentBwdKey_)
                : MakeValueParamsBase(name_, type_), fwdKey(fwdKey_), dirBwdKey(dirBwdKey_), parentBwdKey(parentBwdKey_)
            {
            }
            MemRange fwdKey;
            std::optional<MemRange> dirBwdKey;
            MemRange parentBwdKey;
        };
        struct ParseValueParams : ParseValueParamsBase
        {
            ParseValueParams(BasicMutableBuffer* name_, FsEntry::Type* type_, BasicMutableBuffer* fwdKey_,
                             std::optional<MutableBuffer>* dirBwdKey_, BasicMutableBuffer* parentBwdKey_)
                : ParseValueParamsBase(name_), type(type_), fwdKey(fwdKey_), dirBwdKey(dirBwdKey_),
                  parentBwdKey(parentBwdKey_)
            {
            }
            FsEntry::Type* type;
            BasicMutableBuffer* fwdKey;
            std::optional<MutableBuffer>* dirBwdKey;
            BasicMutableBuffer* parentBwdKey;
        };

        Tuple MakeValue(const MakeValueParamsBase& params) const override;
        void ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const override;
        FsEntry::Type ParseType(const ConstTuple& value) const override;

        Tuple MakeValue(const MemRange& name, FsEntry::Type type, const MemRange& fwdKey,
                        const std::optional<MemRange>& dirBwdKey, const MemRange& parentBwdKey) const;
        void ParseValue(const ConstTuple& value, BasicMutableBuffer* name, FsEntry::Type* type,
                        BasicMutableBuffer* fwdKey, std::optional<MutableBuffer>* dirBwdKey,
                        BasicMutableBuffer* parentBwdKey) const;
    };

    // ---- forward path entries (sub-space 40) -------------------------------------------------------------
    class FwdBase
    {
    public:
        struct MakeValueParamsBase
        {
            MakeValueParamsBase(const MemRange& name_, const FileId& fileId_, FsEntry::Type type_,
                                const MemRange& linkPath_, bool shared_)
                : name(name_), fileId(fileId_), type(type_), linkPath(linkPath_), shared(shared_)
            {
            }
            virtual ~MakeValueParamsBase() = default;
            MemRange name;
            FileId fileId;
            FsEntry::Type type;
            MemRange linkPath;
            bool shared;
        };
        struct ParseValueParamsBase
        {
            ParseValueParamsBase(BasicMutableBuffer* name_, LinkId* linkId_, FileId* fileId_, FsEntry::Type* type_,
                                 BasicMutableBuffer* linkPath_, bool* shared_)
                : name(name_), linkId(linkId_), fileId(fileId_), type(type_), linkPath(linkPath_), shared(shared_)
            {
            }
            virtual ~ParseValueParamsBase() = default;
            BasicMutableBuffer* name;
            LinkId* linkId;
            FileId* fileId;
            FsEntry::Type* type;
            BasicMutableBuffer* linkPath;
            bool* shared;
        };

        virtual ~FwdBase() = default;
        virtual Tuple MakeValue(const MakeValueParamsBase& params) const = 0;
        virtual bool ParseShared(const ConstTuple& value) const = 0;
        virtual void ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const = 0;
        // Only the outputs of the base record.
        virtual void ParseValueCommon(const ConstTuple& value, ParseValueParamsBase* params) const = 0;
        // The backward record of a forward record; an empty pair for any other key.
        virtual KeyValue ToBwdKeyValue(const ConstKeyValue& forward) const = 0;
        virtual void SetShared(Tuple* value, bool shared) const = 0;
        virtual LinkId ParseLinkId(const ConstTuple& value) const = 0;
        virtual FileId ParseINodeId(const ConstTuple& value) const = 0;

        // Element 0 is 2 and element 2 is 40.
        static bool CheckKey(const ConstTuple& key);
        // (2, parent, 40): the prefix of a directory's forward entries.
        static Tuple MakeKey(const LinkId& parent);
        static Tuple MakeKey(const LinkId& parent, const MemRange& hmac);
        static TupleRange MakeKeyRange(const LinkId& parent);
        static TupleRange MakeKeyRange(const LinkId& parent, const MemRange& hmac);
        static void ParseKey(const ConstTuple& key, LinkId* parent, BasicMutableBuffer* hmac);
        static LinkId ParseParentLinkId(const ConstTuple& key);
        static std::string ParseIv(const ConstTuple& key);
        // The entry type, element 2 of a forward value of any format.
        static FsEntry::Type ParseType(const ConstTuple& value);
        // (2, child, 30, parent, first 8 HMAC bytes); an empty tuple when the key is no forward key.
        Tuple ToBwdKeyOnly(const ConstKeyValue& forward) const;
    };

    // Forward values of formats V6 and later: (name, ids, u8 type, forward key, directory backward key or
    // empty element, parent backward key, link path or empty element, u8 shared). The ids are a sub-tuple
    // (LinkId, FileId) from V11 on and a bare FileId up to V10, where the link id equals the file id.
    class FwdBaseV6Plus : public FwdBase
    {
    public:
        struct MakeValueParams : MakeValueParamsBase
        {
            MakeValueParams(const MemRange& name_, const LinkId& linkId_, const FileId& fileId_, FsEntry::Type type_,
                            const MemRange& fwdKey_, const std::optional<MemRange>& dirBwdKey_,
                            const MemRange& parentBwdKey_, const MemRange& linkPath_, bool shared_)
                : MakeValueParamsBase(name_, fileId_, type_, linkPath_, shared_), fwdKey(fwdKey_),
                  dirBwdKey(dirBwdKey_), parentBwdKey(parentBwdKey_), linkId(linkId_)
            {
            }
            MemRange fwdKey;
            std::optional<MemRange> dirBwdKey;
            MemRange parentBwdKey;
            LinkId linkId;
        };
        struct ParseValueParams : ParseValueParamsBase
        {
            ParseValueParams(BasicMutableBuffer* name_, LinkId* linkId_, FileId* fileId_, FsEntry::Type* type_,
                             BasicMutableBuffer* fwdKey_, std::optional<MutableBuffer>* dirBwdKey_,
                             BasicMutableBuffer* parentBwdKey_, BasicMutableBuffer* linkPath_, bool* shared_)
                : ParseValueParamsBase(name_, linkId_, fileId_, type_, linkPath_, shared_), fwdKey(fwdKey_),
                  dirBwdKey(dirBwdKey_), parentBwdKey(parentBwdKey_)
            {
            }
            BasicMutableBuffer* fwdKey;
            std::optional<MutableBuffer>* dirBwdKey;
            BasicMutableBuffer* parentBwdKey;
        };

        Tuple MakeValue(const MakeValueParamsBase& params) const override;
        bool ParseShared(const ConstTuple& value) const override;
        void ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const override;
        void ParseValueCommon(const ConstTuple& value, ParseValueParamsBase* params) const override;
        KeyValue ToBwdKeyValue(const ConstKeyValue& forward) const override;
        void SetShared(Tuple* value, bool shared) const override;
        LinkId ParseLinkId(const ConstTuple& value) const override;
        FileId ParseINodeId(const ConstTuple& value) const override;

        Tuple MakeValue(const MemRange& name, const LinkId& linkId, const FileId& fileId, FsEntry::Type type,
                        const MemRange& fwdKey, const std::optional<MemRange>& dirBwdKey, const MemRange& parentBwdKey,
                        const MemRange& linkPath, bool shared) const;
        void ParseValue(const ConstTuple& value, BasicMutableBuffer* name, LinkId* linkId, FileId* fileId,
                        FsEntry::Type* type, BasicMutableBuffer* fwdKey, std::optional<MutableBuffer>* dirBwdKey,
                        BasicMutableBuffer* parentBwdKey, BasicMutableBuffer* linkPath, bool* shared) const;

    protected:
        // `linkIdSubTuple`: element 1 is (LinkId, FileId) (V11 on) rather than a bare FileId (V6..V10).
        FwdBaseV6Plus(bool linkIdSubTuple, std::unique_ptr<BwdBaseV6Plus> bwd);

    private:
        void ParseAll(const ConstTuple& value, const ParseValueParams* full, const ParseValueParamsBase& base,
                      const char* label) const;

        bool m_linkIdSubTuple;
        std::unique_ptr<BwdBaseV6Plus> m_bwd;
    };

    NodeKvHelper(std::unique_ptr<AttrBase> attr, std::unique_ptr<BasePointerBase> basePointer,
                 std::unique_ptr<MetaBase> meta, std::unique_ptr<BwdBase> bwd, std::unique_ptr<FwdBase> fwd,
                 std::unique_ptr<MetaRefKvHelper> metaRef, std::unique_ptr<RangeKvHelperBase> range);
    virtual ~NodeKvHelper();

    // The codecs of one volmark format: V10:: attribute, base pointer and range codecs up to V10; V6::, V8::,
    // V10:: metadata codecs up to V6, V8, V10; V4::, V10:: path codecs up to V4, V10; the newest above.
    static std::unique_ptr<NodeKvHelper> CreateHelper(VolmarkVersion version);

    // Every key of the node space.
    static TupleRange MakeKeyRange();
    // Element 1 of a node key.
    static FileId ParseINodeId(const ConstTuple& key);

    const AttrBase& Attr() const { return *m_attr; }
    const BasePointerBase& BasePointer() const { return *m_basePointer; }
    const MetaBase& Meta() const { return *m_meta; }
    const BwdBase& Bwd() const { return *m_bwd; }
    const FwdBase& Fwd() const { return *m_fwd; }
    const MetaRefKvHelper& MetaRef() const { return *m_metaRef; }
    const RangeKvHelperBase& Range() const { return *m_range; }

private:
    // Destroyed in reverse: the range codec (which points at the others) first.
    std::unique_ptr<AttrBase> m_attr;
    std::unique_ptr<BasePointerBase> m_basePointer;
    std::unique_ptr<MetaBase> m_meta;
    std::unique_ptr<BwdBase> m_bwd;
    std::unique_ptr<FwdBase> m_fwd;
    std::unique_ptr<MetaRefKvHelper> m_metaRef;
    std::unique_ptr<RangeKvHelperBase> m_range;
};
