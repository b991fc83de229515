#pragma once
// The bounds of a byte-level iteration: both inclusive. An empty begin means "from the first key" (the
// comparators sort the empty string first); an empty end means "no upper bound". Owns copies of both.

#include "KeyStore/Common/KeyStoreTypes.h"

class ConstTuple;

class KeyRange
{
public:
    KeyRange() = default;
    KeyRange(MemRange beginKey, MemRange endKey);
    KeyRange(const ConstTuple& beginKey, const ConstTuple& endKey);
    KeyRange(const KeyRange& other);
    KeyRange& operator=(const KeyRange& other);
    virtual ~KeyRange() = default;

    // Takes over both buffers of `other` and leaves it empty; moving a range into itself keeps it.
    void MoveFrom(KeyRange&& other);

    MemRange BeginRange() const;
    MemRange EndRange() const;

    MutableBuffer begin;
    MutableBuffer end;
};
