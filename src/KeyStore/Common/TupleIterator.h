#pragma once
// The tuple iterator family. IteratorBase iterates forward, ReverseIteratorBase backward; both share
// IteratorCommonInterface virtually. IsTruncated() is true when a limit stopped the iteration while more
// entries were in range; IsOffline() tells that the entries were produced while the metadata store worked
// offline.

#include <cstddef>

#include "Common/Tuple/ConstTuple.h"

template <class K, class V> class IteratorCommonInterface
{
public:
    virtual ~IteratorCommonInterface() = default;
    virtual bool IsValid() const = 0;
    virtual bool IsTruncated() const = 0;
    virtual bool IsOffline() const = 0;
    virtual K GetKey() const = 0;
    virtual V GetValue() const = 0;
};

template <class K, class V> class IteratorBase : public virtual IteratorCommonInterface<K, V>
{
public:
    virtual void MoveFirst() = 0;
    virtual void MoveNext() = 0;
};

template <class K, class V> class ReverseIteratorBase : public virtual IteratorCommonInterface<K, V>
{
public:
    virtual void MoveLast() = 0;
    virtual void MovePrev() = 0;
};

template <class K, class V>
class BidirectionalIteratorBase : public virtual IteratorBase<K, V>, public virtual ReverseIteratorBase<K, V>
{
public:
    virtual size_t GetCount() const = 0;
};

using TupleIterator = IteratorBase<ConstTuple, ConstTuple>;
