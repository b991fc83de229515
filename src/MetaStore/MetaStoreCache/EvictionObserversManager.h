#pragma once
// The callbacks told of evicted cache ranges: after each eviction commit the evictor calls
// OnKeyRangeEvicted once per evicted range, and every registration whose filter accepts the range has its
// callback called, in registration order, synchronously. Ids start at 1 and are never reused; an unknown
// id is refused with InvalidArgumentException "Invalid registration id". Used on the metadata store's
// actor; a callback must not register or deregister while it is being told.

#include <cstdint>
#include <vector>

#include "MetaStore/Common/StageInterfaces.h"

class EvictionObserversManager
{
public:
    struct ObserverRegistration
    {
        uint32_t id;
        StageEvictionControl::RangeCallback callback;
        StageEvictionControl::RangeFilter filter;
    };

    uint32_t RegisterEvictionObserver(const StageEvictionControl::RangeFilter& filter,
                                      const StageEvictionControl::RangeCallback& callback);
    void DeregisterEvictionObserver(uint32_t id);
    void OnKeyRangeEvicted(const BoxedRange& range) const;

private:
    uint32_t m_nextId = 1;
    std::vector<ObserverRegistration> m_registrations;
};
