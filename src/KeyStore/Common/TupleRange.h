#pragma once
// A KeyRange whose bounds are encoded tuples (both inclusive; an empty end has no upper bound).

#include <ostream>
#include <string>

#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"

class TupleRange : public KeyRange
{
public:
    TupleRange() = default;
    TupleRange(const ConstTuple& beginKey, const ConstTuple& endKey) : KeyRange(beginKey, endKey) {}

    // (__min__) .. (__max__): every key.
    static const TupleRange EntireRange;
    // prefix + __min__ .. prefix + __max__: every key that extends the prefix.
    static TupleRange MakeEntireRange(const ConstTuple& prefix);
    // Exactly one key.
    static TupleRange MakeSingleton(Tuple&& key);
    static TupleRange MakeSingleton(const ConstTuple& key);

    ConstTuple Begin() const { return ConstTuple(begin.Data(), begin.Size()); }
    ConstTuple End() const { return ConstTuple(end.Data(), end.Size()); }

    // Equal bounds under the case-sensitive tuple order.
    bool operator==(const TupleRange& other) const;
    bool operator!=(const TupleRange& other) const { return !(*this == other); }
    // "{" begin ", " end "}" in the tuples' pretty forms.
    std::string ToString() const;
};

std::ostream& operator<<(std::ostream& os, const TupleRange& range);
