#pragma once
// One stored entry: a BoxedKey and a BoxedValue, both owned. A default pair (empty key, empty value) is the
// end-of-data mark of generators and stage iterators.
// Text form: key " -> " value.

#include <cstdint>
#include <ostream>
#include <string>

#include "MetaStore/Common/BoxedKey.h"
#include "MetaStore/Common/BoxedValue.h"

class BoxedKeyValue
{
public:
    BoxedKeyValue() = default;
    BoxedKeyValue(BoxedKey&& k, BoxedValue&& v) : key(std::move(k)), value(std::move(v)) {}

    static BoxedKeyValue FromBoxed(const ConstBoxedKey& key, const ConstBoxedValue& value);
    static BoxedKeyValue FromBoxed(const ConstTuple& key, const ConstTuple& value);
    static BoxedKeyValue FromBoxed(BoxedKey&& key, BoxedValue&& value);
    // The key boxed into `partition`; the value with the bookkeeping of old's value when old is given.
    static BoxedKeyValue FromUnboxed(uint8_t partition, const ConstTuple& applicationKey,
                                     const ConstTuple& applicationValue, const BoxedKeyValue* old);

    // Stored bytes of key and value; BadValueException when either is bad.
    uint64_t GetBoxedSize() const;

    std::string ToPrettyString() const { return ToPrettyString(key, value); }
    static std::string ToPrettyString(const ConstBoxedKey& key, const ConstBoxedValue& value);

    BoxedKey key;
    BoxedValue value;
};

std::ostream& operator<<(std::ostream& os, const BoxedKeyValue& pair);
