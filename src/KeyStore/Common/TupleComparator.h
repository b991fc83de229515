#pragma once
// The tuple orders: keys are encoded tuples compared element by element (ConstTuple::Compare); a proper
// prefix sorts first, so the empty key sorts before every key. TupleComparator compares strings with
// case, TupleIComparator without. Malformed tuple bytes throw as ConstTuple::Compare does.

#include "KeyStore/Common/KeyComparator.h"

class TupleComparator final : public KeyComparator
{
public:
    int Compare(MemRange a, MemRange b) const override;
    std::string GetName() const override { return "TupleComparator"; }
};

class TupleIComparator final : public KeyComparator
{
public:
    int Compare(MemRange a, MemRange b) const override;
    std::string GetName() const override { return "TupleIComparator"; }
};
