#include "KeyStore/Common/TupleComparator.h"

#include "Common/Tuple/ConstTuple.h"

int TupleComparator::Compare(MemRange a, MemRange b) const
{
    return ConstTuple(a.Data(), a.Size()).Compare(ConstTuple(b.Data(), b.Size()), true);
}

int TupleIComparator::Compare(MemRange a, MemRange b) const
{
    return ConstTuple(a.Data(), a.Size()).Compare(ConstTuple(b.Data(), b.Size()), false);
}
