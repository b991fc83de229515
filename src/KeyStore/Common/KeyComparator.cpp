#include "KeyStore/Common/KeyComparator.h"

int DefaultKeyComparator::Compare(MemRange a, MemRange b) const
{
    return Buffer::Compare(a.Data(), a.Size(), b.Data(), b.Size());
}
