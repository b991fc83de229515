#include "MetaStore/Common/BoxedKey.h"

#include "Common/Tuple/TupleElementType.h"
#include "MetaStore/Common/KeyPartition.h"

namespace
{
constexpr char UINT8_TAG = static_cast<char>(TupleElementType::UInt8);
constexpr char EMPTY_TAG = static_cast<char>(TupleElementType::Empty);
} // namespace

ConstBoxedKey::ConstBoxedKey(ConstBoxedKey&& other) noexcept
    : m_boxed(other.m_boxed), m_unboxed(other.m_unboxed), m_partition(other.m_partition), m_bad(other.m_bad)
{
    other.m_boxed = ConstTuple();
    other.m_unboxed = ConstTuple();
}

ConstBoxedKey& ConstBoxedKey::operator=(ConstBoxedKey&& other) noexcept
{
    if (this != &other)
    {
        m_boxed = other.m_boxed;
        m_unboxed = other.m_unboxed;
        m_partition = other.m_partition;
        m_bad = other.m_bad;
        other.m_boxed = ConstTuple();
        other.m_unboxed = ConstTuple();
    }
    return *this;
}

ConstBoxedKey ConstBoxedKey::FromBoxed(const ConstTuple& boxed)
{
    ConstBoxedKey key;
    key.Parse(boxed);
    return key;
}

ConstBoxedKey ConstBoxedKey::View() const
{
    ConstBoxedKey view;
    view.m_boxed = m_boxed;
    view.m_unboxed = m_unboxed;
    view.m_partition = m_partition;
    view.m_bad = m_bad;
    return view;
}

ConstTuple ConstBoxedKey::ApplicationView(const ConstTuple& boxed)
{
    const size_t size = boxed.Size();
    if (size <= 2 || (size == 3 && boxed.Data()[2] == EMPTY_TAG))
        return ConstTuple();
    return ConstTuple(boxed.Data() + 2, size - 2);
}

void ConstBoxedKey::Parse(const ConstTuple& boxed)
{
    m_boxed = ConstTuple();
    m_unboxed = ConstTuple();
    m_partition = 0;
    m_bad = false;
    if (boxed.Size() < 2 || boxed.Data()[0] != UINT8_TAG)
    {
        m_bad = true;
        return;
    }
    m_boxed = boxed;
    m_unboxed = ApplicationView(boxed);
    m_partition = static_cast<uint8_t>(boxed.Data()[1]);
}

void ConstBoxedKey::UpdateViews(const ConstTuple& boxed)
{
    m_boxed = boxed;
    m_unboxed = boxed.Size() >= 2 ? ApplicationView(boxed) : ConstTuple();
}

void ConstBoxedKey::ThrowBad() const
{
    VELOR_THROW(BadValueException());
}

ConstTuple ConstBoxedKey::Boxed() const
{
    if (m_bad)
        ThrowBad();
    return m_boxed;
}

ConstTuple ConstBoxedKey::Unboxed() const
{
    if (m_bad)
        ThrowBad();
    return m_unboxed;
}

uint8_t ConstBoxedKey::GetKeySpace() const
{
    if (m_bad)
        ThrowBad();
    return m_partition;
}

bool ConstBoxedKey::IsEmpty() const
{
    if (m_bad)
        ThrowBad();
    return m_unboxed.IsEmpty();
}

std::string ConstBoxedKey::ToPrettyString() const
{
    if (m_bad)
        return "(__bad_value__)";
    return std::string("[") + KeyPartition::ToString(m_partition) + "|" + std::to_string(m_partition) + "]" +
           m_unboxed.ToPrettyString();
}

int ConstBoxedKey::Compare(const ConstBoxedKey& other) const
{
    if (m_partition != other.m_partition)
        return m_partition < other.m_partition ? -1 : 1;
    return m_unboxed.Compare(other.m_unboxed, true);
}

bool ConstBoxedKey::operator==(const ConstBoxedKey& other) const
{
    if (m_bad || other.m_bad)
        return m_bad && other.m_bad;
    return m_partition == other.m_partition && m_unboxed.Compare(other.m_unboxed, true) == 0;
}

std::ostream& operator<<(std::ostream& os, const ConstBoxedKey& key)
{
    return os << key.ToPrettyString();
}

// ---- BoxedKey

void BoxedKey::Rebind()
{
    UpdateViews(m_owned);
}

void BoxedKey::CopyFrom(const ConstBoxedKey& source)
{
    m_bad = source.IsBadValue();
    m_partition = 0;
    m_owned = Tuple();
    m_boxed = ConstTuple();
    m_unboxed = ConstTuple();
    if (m_bad)
        return;
    m_owned = Tuple(source.Boxed());
    Rebind();
    if (m_owned.Size() >= 2)
        m_partition = static_cast<uint8_t>(m_owned.Data()[1]);
}

BoxedKey::BoxedKey(const BoxedKey& other) : ConstBoxedKey()
{
    CopyFrom(other);
}

BoxedKey::BoxedKey(BoxedKey&& other) noexcept : ConstBoxedKey(std::move(other)), m_owned(std::move(other.m_owned))
{
    Rebind();
    other.Rebind();
}

BoxedKey& BoxedKey::operator=(const BoxedKey& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

BoxedKey& BoxedKey::operator=(BoxedKey&& other) noexcept
{
    if (this != &other)
    {
        ConstBoxedKey::operator=(std::move(other));
        m_owned = std::move(other.m_owned);
        Rebind();
        other.Rebind();
    }
    return *this;
}

BoxedKey BoxedKey::FromBoxed(Tuple&& boxed)
{
    BoxedKey key;
    key.m_owned = std::move(boxed);
    key.Parse(key.m_owned);
    return key;
}

BoxedKey BoxedKey::FromBoxed(const ConstBoxedKey& source)
{
    BoxedKey key;
    key.CopyFrom(source);
    return key;
}

BoxedKey BoxedKey::FromBoxed(const ConstTuple& boxed)
{
    return FromBoxed(ConstBoxedKey::FromBoxed(boxed));
}

BoxedKey BoxedKey::FromUnboxed(uint8_t partition, const ConstTuple& applicationKey)
{
    BoxedKey key;
    const size_t size = 2 + applicationKey.Size();
    key.m_owned.ExpandBuffer(size);
    char* at = key.m_owned.MutableData();
    at[0] = UINT8_TAG;
    at[1] = static_cast<char>(partition);
    if (!applicationKey.IsEmpty())
        std::memcpy(at + 2, applicationKey.Data(), applicationKey.Size());
    key.m_owned.SetSize(size);
    key.Rebind();
    key.m_partition = partition;
    return key;
}
