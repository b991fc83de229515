#pragma once
// Stored keys of the metadata store.
//
//   stored key = | 02 pp | application key elements, copied (not nested) |
//                  u8 partition element
//
// ConstBoxedKey views stored key bytes owned elsewhere (a key store's memory during an iteration, a
// BoxedKey); it must not outlive them. BoxedKey owns its bytes and copies deeply.
//
// Parsing never throws: bytes that do not start with a u8 element mark the key bad. The accessors Boxed,
// Unboxed, GetKeySpace and IsEmpty throw BadValueException "Invalid tuple structure!" on a bad key;
// IsBadValue, ToPrettyString and the comparisons do not.
//
// The application key is empty for (p) and for (p, __empty__) alone; a key whose second element is the
// empty marker followed by more elements keeps them all, so keys that differ stay apart.
//
// Order: the partition number, then the application key in the case-sensitive tuple order. Two bad keys
// are equal; a bad key equals no valid one. Text form: "[App|1](...)", a bad key "(__bad_value__)".
//
// Plain values; no locking.

#include <cstdint>
#include <ostream>
#include <string>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"

VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(BadValueException, std::runtime_error, "Invalid tuple structure!");

class ConstBoxedKey
{
public:
    ConstBoxedKey() = default;
    // Moves the four fields; the source keeps its partition and flag, its views become empty.
    ConstBoxedKey(ConstBoxedKey&& other) noexcept;
    ConstBoxedKey& operator=(ConstBoxedKey&& other) noexcept;
    ConstBoxedKey(const ConstBoxedKey&) = delete;
    ConstBoxedKey& operator=(const ConstBoxedKey&) = delete;
    ~ConstBoxedKey() = default;

    static ConstBoxedKey FromBoxed(const ConstTuple& boxed);
    // A second view of the same bytes, with the same fields.
    ConstBoxedKey View() const;

    ConstTuple Boxed() const;
    ConstTuple Unboxed() const;
    uint8_t GetKeySpace() const;
    bool IsEmpty() const;
    bool IsBadValue() const { return m_bad; }

    std::string ToPrettyString() const;

    // Points the stored view at `boxed` and derives the application view; partition and flag stay.
    void UpdateViews(const ConstTuple& boxed);

    bool operator==(const ConstBoxedKey& other) const;
    bool operator!=(const ConstBoxedKey& other) const { return !(*this == other); }
    bool operator<(const ConstBoxedKey& other) const { return Compare(other) < 0; }
    bool operator>(const ConstBoxedKey& other) const { return Compare(other) > 0; }
    bool operator<=(const ConstBoxedKey& other) const { return Compare(other) <= 0; }
    bool operator>=(const ConstBoxedKey& other) const { return Compare(other) >= 0; }

    // Partition first, then the application keys; the bad flag plays no part.
    int Compare(const ConstBoxedKey& other) const;

protected:
    // Parses `boxed` into all four fields.
    void Parse(const ConstTuple& boxed);
    static ConstTuple ApplicationView(const ConstTuple& boxed);
    [[noreturn]] void ThrowBad() const;

    ConstTuple m_boxed;
    ConstTuple m_unboxed;
    uint8_t m_partition = 0;
    bool m_bad = false;
};

class BoxedKey : public ConstBoxedKey
{
public:
    BoxedKey() = default;
    BoxedKey(const BoxedKey& other);
    BoxedKey(BoxedKey&& other) noexcept;
    BoxedKey& operator=(const BoxedKey& other);
    BoxedKey& operator=(BoxedKey&& other) noexcept;

    static BoxedKey FromBoxed(Tuple&& boxed);
    static BoxedKey FromBoxed(const ConstBoxedKey& key);
    static BoxedKey FromBoxed(const ConstTuple& boxed);
    static BoxedKey FromUnboxed(uint8_t partition, const ConstTuple& applicationKey);

    // The owned stored bytes.
    const Tuple& Bytes() const { return m_owned; }

private:
    void CopyFrom(const ConstBoxedKey& source);
    void Rebind();

    Tuple m_owned;
};

std::ostream& operator<<(std::ostream& os, const ConstBoxedKey& key);
