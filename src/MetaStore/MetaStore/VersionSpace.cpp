#include "MetaStore/MetaStore/VersionSpace.h"

#include "MetaStore/Common/KeyPartition.h"

namespace VersionSpace
{
namespace KeyHelper
{
uint8_t GetState(const ConstBoxedValue& value)
{
    const std::optional<uint8_t> state = value.GetKeyState();
    return state ? *state : ConstBoxedValue::LIVE;
}

Version GetSyncTime(const ConstBoxedKey&, const ConstBoxedValue& value)
{
    const std::optional<Version> time = value.GetSyncTime();
    return time ? *time : Version::Zero;
}

Version GetModTime(const ConstBoxedValue& value)
{
    const std::optional<Version> time = value.GetModTime();
    return time ? *time : Version::Zero;
}

BoxedKey MakeTimeKey(NodeId node)
{
    return BoxedKey::FromUnboxed(KeyPartition::VerModTime, Tuple::Make(uint32_t(node)));
}

BoxedValue MakeTimeValue(const Version& time)
{
    return BoxedValue::FromUnboxed(Tuple::Make(time), nullptr);
}

Version ReadTimeValue(const ConstBoxedValue& value)
{
    return value.Unboxed().Get(0).AsVersion();
}
} // namespace KeyHelper

bool IsLiveKey(const ConstBoxedKey& key, const ConstBoxedValue& value)
{
    return key.GetKeySpace() <= KeyPartition::LAST_APP_VISIBLE && KeyHelper::IsLiveState(value);
}

bool FetchFilter::operator()(const StageIterator& entry) const
{
    const ConstBoxedKey key = entry.GetKey();
    if (key.GetKeySpace() > KeyPartition::LAST_APP_VISIBLE)
        return true;
    const ConstBoxedValue value = entry.GetValue();
    const std::optional<uint8_t> state = value.GetKeyState();
    if (!state || *state == ConstBoxedValue::LIVE)
        return true;
    return m_version < KeyHelper::GetSyncTime(key, value);
}

std::unique_ptr<StageIterator> MakeLiveIterator(std::unique_ptr<StageIterator> lower)
{
    return std::make_unique<FilteredIterator>(std::move(lower), [](const StageIterator& entry)
                                              { return IsLiveKey(entry.GetKey(), entry.GetValue()); });
}

std::unique_ptr<StageReverseIterator> MakeLiveReverseIterator(std::unique_ptr<StageReverseIterator> lower)
{
    return std::make_unique<FilteredReverseIterator>(std::move(lower), [](const StageReverseIterator& entry)
                                                     { return IsLiveKey(entry.GetKey(), entry.GetValue()); });
}
} // namespace VersionSpace
