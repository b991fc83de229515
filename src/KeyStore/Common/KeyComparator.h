#pragma once
// The order of the keys of a byte-level key store.
//
// A comparator is stateless and shared (std::shared_ptr<const KeyComparator>) by a store, its batches and
// its iterators. Compare returns a negative, zero or positive number as `a` sorts before, equal to or after
// `b`; GetName returns a stable name of the order (engines choose their native order by it).

#include <memory>
#include <string>

#include "KeyStore/Common/KeyStoreTypes.h"

class KeyComparator
{
public:
    virtual ~KeyComparator() = default;
    virtual int Compare(MemRange a, MemRange b) const = 0;
    virtual std::string GetName() const = 0;
};

using KeyComparatorPtr = std::shared_ptr<const KeyComparator>;

// Plain byte order: unsigned bytes compared up to the shorter length, then the shorter key first. This is
// the native order of the LMDB engine when no compare function is installed.
class DefaultKeyComparator final : public KeyComparator
{
public:
    int Compare(MemRange a, MemRange b) const override;
    std::string GetName() const override { return "DefaultKeyComparator"; }
};

// Strict weak ordering over shared byte buffers (any type with Data() and Size(): BufferBase, MutableBuffer)
// under a KeyComparator, for ordered maps keyed by buffers. Transparent: a MemRange may be looked up too.
class KeyComparatorAdapter
{
public:
    using is_transparent = void;

    explicit KeyComparatorAdapter(KeyComparatorPtr comparator) : m_comparator(std::move(comparator)) {}

    template <class A, class B> bool operator()(const A& a, const B& b) const
    {
        return m_comparator->Compare(ToRange(a), ToRange(b)) < 0;
    }

    const KeyComparatorPtr& GetComparator() const { return m_comparator; }

private:
    static MemRange ToRange(const MemRange& r) { return r; }
    template <class T> static MemRange ToRange(const std::shared_ptr<T>& p)
    {
        return MemRange(const_cast<char*>(p->Data()), p->Size());
    }
    template <class T> static MemRange ToRange(const T& b) { return MemRange(const_cast<char*>(b.Data()), b.Size()); }

    KeyComparatorPtr m_comparator;
};
