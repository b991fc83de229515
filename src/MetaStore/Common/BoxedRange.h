#pragma once
// An inclusive range of stored keys: begin and end both belong to it. A range whose begin lies above its
// end is still built; it logs the warning "Invalid range: " and the range on the default logger.
//
//   MakeEntireRange(p)        [p, __min__] .. [p, __max__]: every key of p with an application part
//                             (the bare key (p) sorts before its minimum marker, so it lies outside)
//   MakeEntireRange(prefix)   every key that extends the stored prefix by at least one element
//   MakeEntireDataRange<D>()  D::FIRST + __min__ .. D::LAST + __max__ (the hash stage: partitions 0..100)
//
// operator bool: the begin key has a non-empty application part. Text form "{" begin ", " end "}".

#include <ostream>
#include <string>

#include "KeyStore/Common/TupleRange.h"
#include "MetaStore/Common/BoxedKey.h"
#include "MetaStore/Common/KeyPartition.h"

class BoxedRange
{
public:
    BoxedRange() = default;
    BoxedRange(const ConstBoxedKey& begin, const ConstBoxedKey& end);
    BoxedRange(BoxedKey&& begin, BoxedKey&& end);

    static BoxedRange MakeAppRange(const ConstTuple& begin, const ConstTuple& end);
    static BoxedRange MakeAppRange(const TupleRange& range);
    static BoxedRange MakeEntireRange(uint8_t partition);
    static BoxedRange MakeEntireRange(const ConstBoxedKey& prefix);
    template <class Descriptor> static BoxedRange MakeEntireDataRange()
    {
        return BoxedRange(MarkedKey(Descriptor::FIRST, true), MarkedKey(Descriptor::LAST, false));
    }
    static BoxedRange MakeSingleton(const ConstBoxedKey& key);
    static BoxedRange MakeSingleton(BoxedKey&& key);

    // Application keys of both ends (BadValueException for a bad end).
    TupleRange MakeUnboxed() const;
    // Stored bytes of both ends.
    TupleRange MakeBoxed() const;

    const BoxedKey& Begin() const { return m_begin; }
    const BoxedKey& End() const { return m_end; }

    bool operator==(const BoxedRange& other) const { return m_begin == other.m_begin && m_end == other.m_end; }
    bool operator!=(const BoxedRange& other) const { return !(*this == other); }
    bool IsSingleton() const { return m_begin == m_end; }
    // True when `key` lies between begin and end, both included.
    bool Contains(const ConstBoxedKey& key) const { return !(key < m_begin) && !(m_end < key); }
    explicit operator bool() const;

    std::string ToString() const;

private:
    static BoxedKey MarkedKey(uint8_t partition, bool minimum);
    void CheckOrder() const;

    BoxedKey m_begin;
    BoxedKey m_end;
};

std::ostream& operator<<(std::ostream& os, const BoxedRange& range);
