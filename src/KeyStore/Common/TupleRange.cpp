#include "KeyStore/Common/TupleRange.h"

#include "Common/Tuple/TupleElementType.h"

KeyRange::KeyRange(const ConstTuple& beginKey, const ConstTuple& endKey)
    : begin(beginKey.ToMemRange()), end(endKey.ToMemRange())
{
}

const TupleRange TupleRange::EntireRange(Tuple::Make(TupleElementMin), Tuple::Make(TupleElementMax));

TupleRange TupleRange::MakeEntireRange(const ConstTuple& prefix)
{
    return TupleRange(Tuple::Combine(prefix, TupleElement(TupleElementMin)),
                      Tuple::Combine(prefix, TupleElement(TupleElementMax)));
}

TupleRange TupleRange::MakeSingleton(Tuple&& key)
{
    const Tuple owned(std::move(key));
    return TupleRange(owned, owned);
}

TupleRange TupleRange::MakeSingleton(const ConstTuple& key)
{
    return TupleRange(key, key);
}

bool TupleRange::operator==(const TupleRange& other) const
{
    return Begin().Compare(other.Begin(), true) == 0 && End().Compare(other.End(), true) == 0;
}

std::string TupleRange::ToString() const
{
    return "{" + Begin().ToPrettyString() + ", " + End().ToPrettyString() + "}";
}

std::ostream& operator<<(std::ostream& os, const TupleRange& range)
{
    return os << range.ToString();
}
