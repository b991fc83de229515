#pragma once
// KeyStoreChangeProcessor: one batch of remote metadata updates, handed by the file system actor to itself
// through its throttle so that batches are processed one at a time, in arrival order.

#include <memory>
#include <vector>

#include "MetaStore/MetaStore/MetaStoreObservable.h"

class KeyStoreChangeProcessor
{
public:
    using Updates = std::vector<std::shared_ptr<MetaStoreRemoteUpdate>>;

    virtual ~KeyStoreChangeProcessor() = default;
    virtual void FireRemoteUpdate(std::unique_ptr<Updates> updates) = 0;
};
