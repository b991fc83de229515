#pragma once
// Byte-level iterators over a KeyRange of one view of a store. A new iterator is already positioned:
// forward on the first key not below the range's begin, reverse on the last key not above its end (the
// last key of the view when the end is empty). A forward iterator is valid while it stands on a key not
// above end (always when end is empty); a reverse one while it stands on a key not below begin.
// GetKey, GetValue, MoveNext and MovePrev are called only while IsValid(); the returned views stay good
// until the iterator moves or is destroyed. One thread uses an iterator at a time.

#include "KeyStore/Common/KeyStoreTypes.h"

class KeyStoreIterator
{
public:
    virtual ~KeyStoreIterator() = default;
    virtual void MoveFirst() = 0;
    virtual void MoveNext() = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsTruncated() const = 0;
    virtual MemRange GetKey() const = 0;
    virtual MemRange GetValue() const = 0;
};

class KeyStoreReverseIterator
{
public:
    virtual ~KeyStoreReverseIterator() = default;
    virtual void MoveLast() = 0;
    virtual void MovePrev() = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsTruncated() const = 0;
    virtual MemRange GetKey() const = 0;
    virtual MemRange GetValue() const = 0;
};
