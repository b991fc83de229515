#include "MetaStore/Common/BoxedRange.h"

#include "Common/Logger/Logging.h"
#include "Common/Tuple/TupleElementType.h"
#include "Common/Utils/Singleton.h"

BoxedRange::BoxedRange(const ConstBoxedKey& begin, const ConstBoxedKey& end)
    : m_begin(BoxedKey::FromBoxed(begin)), m_end(BoxedKey::FromBoxed(end))
{
    CheckOrder();
}

BoxedRange::BoxedRange(BoxedKey&& begin, BoxedKey&& end) : m_begin(std::move(begin)), m_end(std::move(end))
{
    CheckOrder();
}

void BoxedRange::CheckOrder() const
{
    if (m_end < m_begin)
        LOG_WARNING(Singleton<Logging>::Instance().GetRootLogger(), "Invalid range: ", ToString());
}

BoxedRange BoxedRange::MakeAppRange(const ConstTuple& begin, const ConstTuple& end)
{
    return BoxedRange(BoxedKey::FromUnboxed(KeyPartition::App, begin), BoxedKey::FromUnboxed(KeyPartition::App, end));
}

BoxedRange BoxedRange::MakeAppRange(const TupleRange& range)
{
    return MakeAppRange(range.Begin(), range.End());
}

BoxedKey BoxedRange::MarkedKey(uint8_t partition, bool minimum)
{
    const Tuple marker = minimum ? Tuple::Make(TupleElementMin) : Tuple::Make(TupleElementMax);
    return BoxedKey::FromUnboxed(partition, marker);
}

BoxedRange BoxedRange::MakeEntireRange(uint8_t partition)
{
    return BoxedRange(MarkedKey(partition, true), MarkedKey(partition, false));
}

BoxedRange BoxedRange::MakeEntireRange(const ConstBoxedKey& prefix)
{
    const ConstTuple stored = prefix.Boxed();
    return BoxedRange(BoxedKey::FromBoxed(Tuple::Combine(stored, TupleElement(TupleElementMin))),
                      BoxedKey::FromBoxed(Tuple::Combine(stored, TupleElement(TupleElementMax))));
}

BoxedRange BoxedRange::MakeSingleton(const ConstBoxedKey& key)
{
    return BoxedRange(key, key);
}

BoxedRange BoxedRange::MakeSingleton(BoxedKey&& key)
{
    BoxedKey begin = key;
    return BoxedRange(std::move(begin), std::move(key));
}

TupleRange BoxedRange::MakeUnboxed() const
{
    return TupleRange(m_begin.Unboxed(), m_end.Unboxed());
}

TupleRange BoxedRange::MakeBoxed() const
{
    return TupleRange(m_begin.Boxed(), m_end.Boxed());
}

BoxedRange::operator bool() const
{
    return !m_begin.IsEmpty();
}

std::string BoxedRange::ToString() const
{
    return "{" + m_begin.ToPrettyString() + ", " + m_end.ToPrettyString() + "}";
}

std::ostream& operator<<(std::ostream& os, const BoxedRange& range)
{
    return os << range.ToString();
}
