#include "MetaStore/MetaStore/PartialValue.h"

#include <vector>

#include "Common/Tuple/TupleElementIterator.h"
#include "Common/Tuple/TupleElementType.h"

namespace PartialValue
{
namespace
{
std::vector<TupleElement> Elements(const ConstTuple& tuple)
{
    std::vector<TupleElement> elements;
    for (TupleElementIterator it(tuple); it.IsValid(); ++it)
        elements.push_back(it.Get());
    return elements;
}

Tuple Build(const std::vector<TupleElement>& elements)
{
    size_t size = 0;
    for (const TupleElement& element : elements)
        size += TupleElementProto::NeededSize<Tuple::Adaptive>(element);
    Tuple tuple;
    tuple.ExpandBuffer(size);
    for (const TupleElement& element : elements)
        tuple.PutAdaptive(element);
    return tuple;
}

bool IsAny(const TupleElement& element)
{
    return element.GetType() == TupleElementType::Any;
}

bool IsSuffix(const TupleElement& element)
{
    return element.GetType() == TupleElementType::AnySuffix;
}
} // namespace

bool HasMarkers(const ConstTuple& value)
{
    for (TupleElementIterator it(value); it.IsValid(); ++it)
    {
        const TupleElement element = it.Get();
        if (IsAny(element) || IsSuffix(element))
            return true;
    }
    return false;
}

Tuple Materialize(const ConstTuple& stored, const ConstTuple& partial)
{
    const std::vector<TupleElement> base = Elements(stored);
    std::vector<TupleElement> result;
    result.reserve(base.size());
    size_t i = 0;
    for (TupleElementIterator it(partial); it.IsValid(); ++it, ++i)
    {
        const TupleElement element = it.Get();
        if (IsSuffix(element))
        {
            for (size_t j = i; j < base.size(); ++j)
                result.push_back(base[j]);
            break;
        }
        if (IsAny(element))
            result.push_back(i < base.size() ? base[i] : TupleElement(TupleElementEmpty));
        else
            result.push_back(element);
    }
    return Build(result);
}

Tuple Compose(const ConstTuple& first, const ConstTuple& second)
{
    // The first partial value as a base: its elements up to its suffix marker, and then either "keep the
    // stored rest" (it had the marker) or nothing.
    std::vector<TupleElement> base;
    bool baseKeepsRest = false;
    for (TupleElementIterator it(first); it.IsValid(); ++it)
    {
        const TupleElement element = it.Get();
        if (IsSuffix(element))
        {
            baseKeepsRest = true;
            break;
        }
        base.push_back(element);
    }

    std::vector<TupleElement> result;
    size_t i = 0;
    for (TupleElementIterator it(second); it.IsValid(); ++it, ++i)
    {
        const TupleElement element = it.Get();
        if (IsSuffix(element))
        {
            for (size_t j = i; j < base.size(); ++j)
                result.push_back(base[j]);
            if (baseKeepsRest)
                result.push_back(TupleElement(TupleElementAnySuffix));
            return Build(result);
        }
        if (!IsAny(element))
            result.push_back(element);
        else if (i < base.size())
            result.push_back(base[i]);
        else
            result.push_back(baseKeepsRest ? TupleElement(TupleElementAny) : TupleElement(TupleElementEmpty));
    }
    return Build(result);
}
} // namespace PartialValue
