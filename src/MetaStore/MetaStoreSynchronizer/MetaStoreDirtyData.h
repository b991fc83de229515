#pragma once
// What the client synchronizer tells the cache about local changes not yet pushed to the hub: whether a
// stored value holds such a change (its mod time is this node's and newer than the last local time the
// hub knows), whether any local updates wait to be pushed, and the last synchronisation time, which the
// cache passes to every remote request it starts.

#include "Common/BasicTypes/Version.h"

class ConstBoxedValue;

class MetaStoreDirtyData
{
public:
    virtual ~MetaStoreDirtyData() = default;
    virtual bool IsValueDirty(const ConstBoxedValue& value) const = 0;
    virtual bool HasDirtyData() const = 0;
    virtual Version GetLastSyncTime() = 0;
};
