#pragma once
// AttributeKvHelperBase: the attribute record codec of one volmark format, as the attribute wrapper and the
// namespace managers hold it:
//
//   format  key                                  plain value   encrypted value          data stream
//   V3      (132, F, name, u32 vis), fixed       bytes         bytes IV, bytes cipher    refused
//   V4+     (2, F, 10, name, u32 vis), adaptive  (NodeKvHelper::AttrBase of the format)
//
// AttributeKvHelperWrapper serves V4 and later through the node record facade; V3::AttributeKvHelper
// serves V3. AttributeKvHelperFactory picks one by format.

#include <memory>

#include "Metadata/KvHelpers/NodeKvHelper.h"

class AttributeKvHelperBase
{
public:
    virtual ~AttributeKvHelperBase() = default;
    virtual Tuple MakeAttributeKey(const FsEntryAttribute& attribute) const = 0;
    virtual bool IsAttributeKey(const ConstTuple& key) const = 0;
    virtual TupleRange GetAttributeKeyRange(const FileId& file) const = 0;
    virtual TupleRange GetAttributeKeyRange(const FileId& file, const std::string& name) const = 0;
    virtual Tuple MakeAttributeValue(const MemRange& plain) const = 0;
    virtual Tuple MakeAttributeValue(const std::string& iv, const MemRange& cipher) const = 0;
    virtual Tuple MakeAttributeValue(const FileId& dataStream) const = 0;
    virtual void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                        MemRange* plain) const = 0;
    virtual void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                        FsEntryAttributeValue* out) const = 0;
    virtual void ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const = 0;
    virtual void ParseAttributeValue(const ConstTuple& value, MemRange* plain) const = 0;
    virtual void ParseAttributeValue(const ConstTuple& value, FsEntryAttributeValue* out) const = 0;
};

class AttributeKvHelperWrapper : public AttributeKvHelperBase
{
public:
    explicit AttributeKvHelperWrapper(std::unique_ptr<NodeKvHelper> node) : m_node(std::move(node)) {}

    Tuple MakeAttributeKey(const FsEntryAttribute& attribute) const override
    {
        return NodeKvHelper::AttrBase::MakeKey(attribute);
    }
    bool IsAttributeKey(const ConstTuple& key) const override { return NodeKvHelper::AttrBase::CheckKey(key); }
    TupleRange GetAttributeKeyRange(const FileId& file) const override
    {
        return NodeKvHelper::AttrBase::MakeKeyRange(file);
    }
    TupleRange GetAttributeKeyRange(const FileId& file, const std::string& name) const override
    {
        return NodeKvHelper::AttrBase::MakeKeyRange(file, name);
    }
    Tuple MakeAttributeValue(const MemRange& plain) const override { return NodeKvHelper::AttrBase::MakeValue(plain); }
    Tuple MakeAttributeValue(const std::string& iv, const MemRange& cipher) const override
    {
        return m_node->Attr().MakeValue(iv, cipher);
    }
    Tuple MakeAttributeValue(const FileId& dataStream) const override { return m_node->Attr().MakeValue(dataStream); }
    void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                MemRange* plain) const override
    {
        m_node->Attr().ParseKeyValue(key, value, attribute, plain);
    }
    void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                FsEntryAttributeValue* out) const override
    {
        m_node->Attr().ParseKeyValue(key, value, attribute, out);
    }
    void ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const override
    {
        NodeKvHelper::AttrBase::ParseKey(key, attribute);
    }
    void ParseAttributeValue(const ConstTuple& value, MemRange* plain) const override
    {
        NodeKvHelper::AttrBase::ParseValue(value, plain);
    }
    void ParseAttributeValue(const ConstTuple& value, FsEntryAttributeValue* out) const override
    {
        m_node->Attr().ParseValue(value, out);
    }

private:
    std::unique_ptr<NodeKvHelper> m_node;
};

namespace V3
{
class AttributeKvHelper : public AttributeKvHelperBase
{
public:
    static constexpr uint8_t KeySpace = 132;

    Tuple MakeAttributeKey(const FsEntryAttribute& attribute) const override;
    bool IsAttributeKey(const ConstTuple& key) const override;
    TupleRange GetAttributeKeyRange(const FileId& file) const override;
    TupleRange GetAttributeKeyRange(const FileId& file, const std::string& name) const override;
    Tuple MakeAttributeValue(const MemRange& plain) const override;
    Tuple MakeAttributeValue(const std::string& iv, const MemRange& cipher) const override;
    // VolmarkVersionException "Datastreams are not supported in volmark versions < V9".
    Tuple MakeAttributeValue(const FileId& dataStream) const override;
    void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                MemRange* plain) const override;
    void ParseAttributeKeyValue(const ConstTuple& key, const ConstTuple& value, FsEntryAttribute* attribute,
                                FsEntryAttributeValue* out) const override;
    void ParseAttributeKey(const ConstTuple& key, FsEntryAttribute* attribute) const override;
    void ParseAttributeValue(const ConstTuple& value, MemRange* plain) const override;
    void ParseAttributeValue(const ConstTuple& value, FsEntryAttributeValue* out) const override;
};
} // namespace V3

class AttributeKvHelperFactory
{
public:
    static std::unique_ptr<AttributeKvHelperBase> CreateHelper(VolmarkVersion version);
};
