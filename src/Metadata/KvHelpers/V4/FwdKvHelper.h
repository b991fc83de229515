#pragma once
// V4::FwdKvHelper: forward path entry values of format V4:
//
//   0 bytes encrypted name   1 FileId   2 u8 FsEntry::Type   3 bytes encrypted entry key
//   4 bytes link path, or empty element   5 u8 shared
//
// The entry's one key stands where later formats keep the forward key; there are no backward keys. The
// link id of an entry is its file id.

#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/V4/BwdKvHelper.h"

namespace V4
{
class FwdKvHelper : public NodeKvHelper::FwdBase
{
public:
    struct MakeValueParams : MakeValueParamsBase
    {
        MakeValueParams(const MemRange& name_, const FileId& fileId_, FsEntry::Type type_, const MemRange& entryKey_,
                        const MemRange& linkPath_, bool shared_)
            : MakeValueParamsBase(name_, fileId_, type_, linkPath_, shared_), entryKey(entryKey_)
        {
        }
        MemRange entryKey;
    };
    struct ParseValueParams : ParseValueParamsBase
    {
        ParseValueParams(BasicMutableBuffer* name_, FileId* fileId_, FsEntry::Type* type_,
                         BasicMutableBuffer* entryKey_, BasicMutableBuffer* linkPath_, bool* shared_)
            : ParseValueParamsBase(name_, nullptr, fileId_, type_, linkPath_, shared_), entryKey(entryKey_)
        {
        }
        BasicMutableBuffer* entryKey;
    };

    FwdKvHelper() : m_bwd(std::make_unique<V4::BwdKvHelper>()) {}

    Tuple MakeValue(const MakeValueParamsBase& params) const override;
    bool ParseShared(const ConstTuple& value) const override;
    void ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const override;
    void ParseValueCommon(const ConstTuple& value, ParseValueParamsBase* params) const override;
    KeyValue ToBwdKeyValue(const ConstKeyValue& forward) const override;
    void SetShared(Tuple* value, bool shared) const override;
    LinkId ParseLinkId(const ConstTuple& value) const override;
    FileId ParseINodeId(const ConstTuple& value) const override;

private:
    void Parse(const ConstTuple& value, const ParseValueParamsBase& base, BasicMutableBuffer* entryKey) const;

    std::unique_ptr<V4::BwdKvHelper> m_bwd;
};
} // namespace V4
