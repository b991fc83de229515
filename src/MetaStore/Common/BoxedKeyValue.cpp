#include "MetaStore/Common/BoxedKeyValue.h"

BoxedKeyValue BoxedKeyValue::FromBoxed(const ConstBoxedKey& key, const ConstBoxedValue& value)
{
    return BoxedKeyValue(BoxedKey::FromBoxed(key), BoxedValue::FromBoxed(value));
}

BoxedKeyValue BoxedKeyValue::FromBoxed(const ConstTuple& key, const ConstTuple& value)
{
    return BoxedKeyValue(BoxedKey::FromBoxed(key), BoxedValue::FromBoxed(value));
}

BoxedKeyValue BoxedKeyValue::FromBoxed(BoxedKey&& key, BoxedValue&& value)
{
    return BoxedKeyValue(std::move(key), std::move(value));
}

BoxedKeyValue BoxedKeyValue::FromUnboxed(uint8_t partition, const ConstTuple& applicationKey,
                                         const ConstTuple& applicationValue, const BoxedKeyValue* old)
{
    return BoxedKeyValue(BoxedKey::FromUnboxed(partition, applicationKey),
                         BoxedValue::FromUnboxed(applicationValue, old ? &old->value : nullptr));
}

uint64_t BoxedKeyValue::GetBoxedSize() const
{
    return key.Boxed().Size() + value.Boxed().Size();
}

std::string BoxedKeyValue::ToPrettyString(const ConstBoxedKey& key, const ConstBoxedValue& value)
{
    return key.ToPrettyString() + " -> " + value.ToPrettyString();
}

std::ostream& operator<<(std::ostream& os, const BoxedKeyValue& pair)
{
    return os << pair.ToPrettyString();
}
