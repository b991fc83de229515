#include "MetaStore/Common/BoxedValue.h"

#include "Common/Tuple/TupleElementProto.h"
#include "Common/Tuple/TupleElementType.h"

namespace
{
bool IsSubTupleTag(char tag)
{
    const auto type = static_cast<TupleElementType>(static_cast<uint8_t>(tag));
    return type == TupleElementType::Tuple || type == TupleElementType::Tuple8 || type == TupleElementType::Tuple32;
}

// The nested bytes of a sub-tuple element at the start of `data`; false when they do not fit.
bool NestedView(const char* data, size_t size, ConstTuple* out)
{
    if (size == 0)
        return false;
    size_t header = 0;
    size_t length = 0;
    switch (static_cast<TupleElementType>(static_cast<uint8_t>(data[0])))
    {
    case TupleElementType::Tuple8:
        if (size < 2)
            return false;
        header = 2;
        length = static_cast<uint8_t>(data[1]);
        break;
    case TupleElementType::Tuple:
        if (size < 3)
            return false;
        header = 3;
        length = TupleBytes::Load16(data + 1);
        break;
    case TupleElementType::Tuple32:
        if (size < 5)
            return false;
        header = 5;
        length = TupleBytes::Load32(data + 1);
        break;
    default:
        return false;
    }
    if (length > size - header)
        return false;
    *out = ConstTuple(data + header, length);
    return true;
}

std::string TimeText(const std::optional<Version>& time)
{
    return time ? time->ToString() : "__not_set__";
}
} // namespace

ConstBoxedValue::ConstBoxedValue(ConstBoxedValue&& other) noexcept
    : m_bad(other.m_bad), m_empty(other.m_empty), m_boxed(other.m_boxed)
{
    other.m_bad = true;
    other.m_boxed = ConstTuple();
}

ConstBoxedValue& ConstBoxedValue::operator=(ConstBoxedValue&& other) noexcept
{
    if (this != &other)
    {
        m_bad = other.m_bad;
        m_empty = other.m_empty;
        m_boxed = other.m_boxed;
        other.m_bad = true;
        other.m_boxed = ConstTuple();
    }
    return *this;
}

ConstBoxedValue ConstBoxedValue::View() const
{
    ConstBoxedValue view;
    view.m_bad = m_bad;
    view.m_empty = m_empty;
    view.m_boxed = m_boxed;
    return view;
}

void ConstBoxedValue::Parse(const ConstTuple& boxed)
{
    m_bad = false;
    m_empty = true;
    m_boxed = ConstTuple();
    ConstTuple nested;
    if (boxed.IsEmpty() || !IsSubTupleTag(boxed.Data()[0]) || !NestedView(boxed.Data(), boxed.Size(), &nested))
    {
        m_bad = true;
        return;
    }
    m_boxed = boxed;
    m_empty = false;
}

ConstBoxedValue ConstBoxedValue::FromBoxed(const ConstTuple& boxed)
{
    ConstBoxedValue value;
    value.Parse(boxed);
    return value;
}

void ConstBoxedValue::ThrowBad() const
{
    VELOR_THROW(BadValueException());
}

ConstTuple ConstBoxedValue::Boxed() const
{
    if (m_bad)
        ThrowBad();
    return m_boxed;
}

ConstTuple ConstBoxedValue::Unboxed() const
{
    if (m_bad)
        ThrowBad();
    ConstTuple nested;
    if (m_boxed.IsEmpty() || !NestedView(m_boxed.Data(), m_boxed.Size(), &nested))
        return ConstTuple();
    return nested;
}

bool ConstBoxedValue::FindElement(size_t index, TupleElement* out) const
{
    if (m_bad)
        ThrowBad();
    const char* data = m_boxed.Data();
    const size_t size = m_boxed.Size();
    size_t pos = 0;
    for (size_t i = 0; i < index; ++i)
    {
        if (pos >= size)
            return false;
        const size_t step = TupleElementProto::SizeAt(data + pos, size - pos);
        if (step == 0)
            return false;
        pos += step;
    }
    if (pos >= size)
        return false;
    const TupleElementProto proto(data + pos, size - pos);
    if (proto.Tag() == static_cast<uint8_t>(TupleElementType::Empty) || TupleElementProto::Size(proto) == 0)
        return false;
    *out = TupleElementProto::ToTupleElement(proto);
    return true;
}

std::optional<Version> ConstBoxedValue::GetSyncTime() const
{
    TupleElement element;
    if (!FindElement(1, &element))
        return std::nullopt;
    return element.AsVersion();
}

std::optional<Version> ConstBoxedValue::GetModTime() const
{
    TupleElement element;
    if (!FindElement(2, &element))
        return std::nullopt;
    return element.AsVersion();
}

std::optional<uint8_t> ConstBoxedValue::GetKeyState() const
{
    TupleElement element;
    if (!FindElement(3, &element))
        return std::nullopt;
    return static_cast<uint8_t>(element.ScalarAsUint64() & 0xFF);
}

std::string ConstBoxedValue::BoxingDataToString() const
{
    const std::optional<uint8_t> state = GetKeyState();
    return "sTime=" + TimeText(GetSyncTime()) + ", mTime=" + TimeText(GetModTime()) + ", " +
           (!state ? "__not_set__" : (*state == LIVE ? "LIVE" : "DELETED"));
}

std::string ConstBoxedValue::ToPrettyString() const
{
    if (m_bad)
        return "(__bad_value__)";
    return "(" + Unboxed().ToPrettyString() + ", " + BoxingDataToString() + ")";
}

bool ConstBoxedValue::operator==(const ConstBoxedValue& other) const
{
    if (m_bad || other.m_bad)
        return m_bad && other.m_bad;
    return m_boxed.Compare(other.m_boxed, true) == 0;
}

std::ostream& operator<<(std::ostream& os, const ConstBoxedValue& value)
{
    return os << value.ToPrettyString();
}

// ---- BoxedValue

void BoxedValue::CopyFrom(const ConstBoxedValue& source)
{
    m_bad = source.IsBadValue();
    m_empty = true;
    m_owned = Tuple();
    m_boxed = ConstTuple();
    if (m_bad)
        return;
    m_owned = Tuple(source.Boxed());
    Rebind();
    m_empty = source.IsEmpty();
}

BoxedValue::BoxedValue(const BoxedValue& other) : ConstBoxedValue()
{
    CopyFrom(other);
}

BoxedValue::BoxedValue(BoxedValue&& other) noexcept
    : ConstBoxedValue(std::move(other)), m_owned(std::move(other.m_owned))
{
    Rebind();
}

BoxedValue& BoxedValue::operator=(const BoxedValue& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

BoxedValue& BoxedValue::operator=(BoxedValue&& other) noexcept
{
    if (this != &other)
    {
        ConstBoxedValue::operator=(std::move(other));
        m_owned = std::move(other.m_owned);
        Rebind();
    }
    return *this;
}

BoxedValue BoxedValue::FromBoxed(const ConstBoxedValue& source)
{
    BoxedValue value;
    value.CopyFrom(source);
    return value;
}

BoxedValue BoxedValue::FromBoxed(const ConstTuple& boxed)
{
    return FromBoxed(ConstBoxedValue::FromBoxed(boxed));
}

BoxedValue BoxedValue::FromUnboxed(const ConstTuple& applicationValue, const ConstBoxedValue* oldValue)
{
    BoxedValue value;
    const TupleElement nested(applicationValue);
    if (!oldValue)
    {
        value.m_owned = Tuple::Make<Tuple::Adaptive>(applicationValue);
    }
    else
    {
        const std::optional<Version> sync = oldValue->GetSyncTime();
        const std::optional<Version> mod = oldValue->GetModTime();
        const std::optional<uint8_t> state = oldValue->GetKeyState();
        const size_t versionSize = 1 + Version::GetByteLength();
        value.m_owned.ExpandBuffer(TupleElementProto::NeededSize<Tuple::Adaptive>(nested) + 2 * versionSize + 2);
        value.m_owned.PutAdaptive(nested);
        size_t next = 1;
        auto place = [&](size_t index, const TupleElement& element)
        {
            for (; next < index; ++next)
                value.m_owned.PutAdaptive(TupleElement(TupleElementEmpty));
            value.m_owned.PutAdaptive(element);
            next = index + 1;
        };
        if (sync)
            place(1, TupleElement(*sync));
        if (mod)
            place(2, TupleElement(*mod));
        if (state)
            place(3, TupleElement(*state));
    }
    value.Rebind();
    value.m_empty = applicationValue.IsEmpty();
    value.m_bad = false;
    return value;
}

void BoxedValue::SetElement(size_t index, const TupleElement& element)
{
    if (m_bad)
        ThrowBad();
    // A value without bytes (a deletion made from a key alone) gets its empty application value first,
    // so that the result still parses as a stored value.
    if (m_owned.IsEmpty())
    {
        m_owned = Tuple::Make<Tuple::Adaptive>(ConstTuple());
        Rebind();
    }
    const char* data = m_owned.Data();
    const size_t size = m_owned.Size();
    size_t pos = 0;
    size_t present = 0;
    while (present < index && pos < size)
    {
        const size_t step = TupleElementProto::SizeAt(data + pos, size - pos);
        if (step == 0)
        {
            pos = size;
            break;
        }
        pos += step;
        ++present;
    }
    const size_t missing = index - present;
    size_t tail = pos;
    if (pos < size)
    {
        const size_t step = TupleElementProto::SizeAt(data + pos, size - pos);
        tail = step == 0 ? size : pos + step;
    }
    const size_t needed = TupleElementProto::NeededSize<Tuple::Adaptive>(element);
    if (missing == 0 && pos < size && tail - pos == needed)
    {
        TupleElementProto::Init<Tuple::Adaptive>(m_owned.MutableData() + pos, element);
        return;
    }
    const size_t newSize = pos + missing + needed + (size - tail);
    Tuple rebuilt;
    rebuilt.ExpandBuffer(newSize);
    char* at = rebuilt.MutableData();
    if (pos)
        std::memcpy(at, data, pos);
    at += pos;
    for (size_t i = 0; i < missing; ++i)
        *at++ = static_cast<char>(TupleElementType::Empty);
    at = TupleElementProto::Init<Tuple::Adaptive>(at, element);
    if (size > tail)
        std::memcpy(at, data + tail, size - tail);
    rebuilt.SetSize(newSize);
    m_owned = std::move(rebuilt);
    Rebind();
}

void BoxedValue::ResetModTime()
{
    if (m_bad)
        ThrowBad();
    // Only a value that has a third element (set or not) changes.
    const char* data = m_owned.Data();
    const size_t size = m_owned.Size();
    size_t pos = 0;
    size_t count = 0;
    while (pos < size && count < 3)
    {
        const size_t step = TupleElementProto::SizeAt(data + pos, size - pos);
        if (step == 0)
            break;
        pos += step;
        ++count;
    }
    if (count < 3)
        return;
    SetElement(2, TupleElement(TupleElementEmpty));
}
