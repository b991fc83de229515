// The snapshot face of the versioned key store of key stack V3: the stored versions that the snapshots
// the snapshot manager lists still keep, read through a byte-level iterator over a key range (both ends
// included). The snapshot key store serves it; the V3 file layout manager reads the layout pointers that
// retained versions hold through it.
#pragma once

#include <memory>

#include "KeyStore/Common/KeyRange.h"
#include "KeyStore/Common/KeyStoreIterator.h"

namespace V3
{
class SnapshotControl
{
public:
    virtual ~SnapshotControl() = default;
    virtual std::unique_ptr<KeyStoreIterator> GetPhysicalIterator(const KeyRange& range) = 0;
};
} // namespace V3
