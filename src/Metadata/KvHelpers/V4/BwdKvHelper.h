#pragma once
// V4::BwdKvHelper: backward path entry values of format V4, which keeps one key per entry:
//
//   0 bytes encrypted name   1 bytes encrypted entry key   2 u8 FsEntry::Type

#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace V4
{
class BwdKvHelper : public NodeKvHelper::BwdBase
{
public:
    struct MakeValueParams : MakeValueParamsBase
    {
        MakeValueParams(const MemRange& name_, const MemRange& entryKey_, FsEntry::Type type_)
            : MakeValueParamsBase(name_, type_), entryKey(entryKey_)
        {
        }
        MemRange entryKey;
    };
    struct ParseValueParams : ParseValueParamsBase
    {
        ParseValueParams(BasicMutableBuffer* name_, BasicMutableBuffer* entryKey_)
            : ParseValueParamsBase(name_), entryKey(entryKey_)
        {
        }
        BasicMutableBuffer* entryKey;
    };

    Tuple MakeValue(const MakeValueParamsBase& params) const override;
    // Name and entry key; the type is read with ParseType.
    void ParseValue(const ConstTuple& value, ParseValueParamsBase* params) const override;
    FsEntry::Type ParseType(const ConstTuple& value) const override;
};
} // namespace V4
