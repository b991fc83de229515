#pragma once
// Stored values of the metadata store.
//
//   stored value = | application value | sync time | mod time | key state |
//                    sub-tuple, adaptive: Version or    Version    u8 (0 live, 1 deleted)
//                    tag 15 (< 256 B),    empty marker  or empty   or empty marker
//                    7 (< 64 KiB), 16
//
// Elements 1 to 3 may be missing at the end; a missing element and an empty marker both mean "not set".
// A value without a key state reads as live. Changing an element beyond the end pads with empty markers:
// setting only the key state of a one-element value gives (value, __empty__, __empty__, state).
//
// ConstBoxedValue views bytes owned elsewhere; BoxedValue owns its bytes and copies deeply. Parsing never
// throws; bytes whose first element is not a sub-tuple mark the value bad, and every accessor except the
// two flags, operator== and the text forms then throws BadValueException "Invalid tuple structure!".
//
// The empty flag is set only on values built from an application value without bytes (a deletion made
// from a key alone uses the default BoxedValue, which holds no bytes); a value parsed from stored bytes is
// never empty. Text form: "((app), sTime=1:5, mTime=__not_set__, LIVE)", a bad value "(__bad_value__)".

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "MetaStore/Common/BoxedKey.h"

class ConstBoxedValue
{
public:
    static constexpr uint8_t LIVE = 0;
    static constexpr uint8_t DELETED = 1;

    ConstBoxedValue() = default;
    // The source becomes bad with an empty view.
    ConstBoxedValue(ConstBoxedValue&& other) noexcept;
    ConstBoxedValue& operator=(ConstBoxedValue&& other) noexcept;
    ConstBoxedValue(const ConstBoxedValue&) = delete;
    ConstBoxedValue& operator=(const ConstBoxedValue&) = delete;
    ~ConstBoxedValue() = default;

    static ConstBoxedValue FromBoxed(const ConstTuple& boxed);
    // A second view of the same bytes, with the same flags.
    ConstBoxedValue View() const;

    ConstTuple Boxed() const;
    // The nested application value; an empty tuple for a value without bytes.
    ConstTuple Unboxed() const;
    bool IsEmpty() const { return m_empty; }
    bool IsBadValue() const { return m_bad; }

    std::optional<Version> GetSyncTime() const;
    std::optional<Version> GetModTime() const;
    std::optional<uint8_t> GetKeyState() const;

    std::string ToPrettyString() const;
    // "sTime=" sync ", mTime=" mod ", " LIVE|DELETED|__not_set__
    std::string BoxingDataToString() const;

    // Both bad, or neither bad and the whole stored tuples equal (bookkeeping included).
    bool operator==(const ConstBoxedValue& other) const;
    bool operator!=(const ConstBoxedValue& other) const { return !(*this == other); }

protected:
    void Parse(const ConstTuple& boxed);
    // The element at `index` when the value has it and it is not the empty marker.
    bool FindElement(size_t index, TupleElement* out) const;
    [[noreturn]] void ThrowBad() const;

    bool m_bad = false;
    bool m_empty = true;
    ConstTuple m_boxed;
};

class BoxedValue : public ConstBoxedValue
{
public:
    BoxedValue() = default;
    BoxedValue(const BoxedValue& other);
    BoxedValue(BoxedValue&& other) noexcept;
    BoxedValue& operator=(const BoxedValue& other);
    BoxedValue& operator=(BoxedValue&& other) noexcept;

    static BoxedValue FromBoxed(const ConstBoxedValue& value);
    static BoxedValue FromBoxed(const ConstTuple& boxed);
    // The application value nested as element 0; with an old value, its sync time, mod time and key
    // state are carried over (each only when set).
    static BoxedValue FromUnboxed(const ConstTuple& applicationValue, const ConstBoxedValue* oldValue);

    void SetSyncTime(const Version& time) { SetElement(1, TupleElement(time)); }
    void SetModTime(const Version& time) { SetElement(2, TupleElement(time)); }
    void SetKeyState(uint8_t state) { SetElement(3, TupleElement(state)); }
    // Empties element 2 when the value has it; a shorter value is left alone.
    void ResetModTime();

    const Tuple& Bytes() const { return m_owned; }

private:
    void CopyFrom(const ConstBoxedValue& source);
    // Replaces element `index` in adaptive form (padding with empty markers), in one allocation.
    void SetElement(size_t index, const TupleElement& element);
    void Rebind() { m_boxed = m_owned; }

    Tuple m_owned;
};

std::ostream& operator<<(std::ostream& os, const ConstBoxedValue& value);
