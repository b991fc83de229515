#pragma once
// Cache control of the client metadata store: pinning and refreshing key ranges.

#include <cstdint>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "KeyStore/Common/TupleRange.h"

enum class MetaStorePinType : uint8_t
{
    Soft = 0,
    // Refused with InvalidArgumentException "Hard pin range after eviction has started" once eviction ran.
    Hard = 1,
};

class MetaStoreCacheControl
{
public:
    virtual ~MetaStoreCacheControl() = default;
    virtual void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) = 0;
    // Fetches the whole range from the hub again, without limits.
    virtual void RefreshRange(const TupleRange& range) = 0;
};

template <class Face>
class ActorFaceOf<MetaStoreCacheControl, Face> : public ActorFaceForwarder<MetaStoreCacheControl, Face>
{
public:
    void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) override
    {
        return this->Forward(&MetaStoreCacheControl::PinRanges, ranges, type);
    }
    void RefreshRange(const TupleRange& range) override
    {
        return this->Forward(&MetaStoreCacheControl::RefreshRange, range);
    }
};
