#pragma once
// Cache control of the client metadata store, served by the store (forwarded to its cache stage, through
// the synchronizer first) and by the metadata store actor:
//
//   RegisterRequestBuilder   how missing ranges are fetched from the hub (ranges outside the App
//                            partition never reach it)
//   RegisterPrefetcher       told of each cache request and response of the App partition
//   SetOfflineMode, SetEvictionEnabled, DropCache
//   PinRanges, UnpinRanges   mark ranges as kept (soft or hard) or no longer kept, as one transaction
//   GetPinnedRangesCount
//   RefreshRange             fetches the whole range from the hub again, without limits

#include <cstdint>
#include <memory>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "KeyStore/Common/TupleRange.h"
#include "MetaStore/MetaStore/MetaStoreRegistrations.h"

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
    virtual void RegisterRequestBuilder(const MetaStoreRequestBuilder& builder) = 0;
    virtual void RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher) = 0;
    virtual void SetOfflineMode(bool offline) = 0;
    virtual void SetEvictionEnabled(bool enabled) = 0;
    virtual void DropCache() = 0;
    virtual void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) = 0;
    virtual void UnpinRanges(const std::vector<TupleRange>& ranges) = 0;
    virtual uint64_t GetPinnedRangesCount() const = 0;
    virtual void RefreshRange(const TupleRange& range) = 0;
};

template <class Face>
class ActorFaceOf<MetaStoreCacheControl, Face> : public ActorFaceForwarder<MetaStoreCacheControl, Face>
{
public:
    void RegisterRequestBuilder(const MetaStoreRequestBuilder& builder) override
    {
        return this->Forward(&MetaStoreCacheControl::RegisterRequestBuilder, builder);
    }
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher) override
    {
        return this->Forward(&MetaStoreCacheControl::RegisterPrefetcher, std::move(prefetcher));
    }
    void SetOfflineMode(bool offline) override
    {
        return this->Forward(&MetaStoreCacheControl::SetOfflineMode, offline);
    }
    void SetEvictionEnabled(bool enabled) override
    {
        return this->Forward(&MetaStoreCacheControl::SetEvictionEnabled, enabled);
    }
    void DropCache() override { return this->Forward(&MetaStoreCacheControl::DropCache); }
    void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) override
    {
        return this->Forward(&MetaStoreCacheControl::PinRanges, ranges, type);
    }
    void UnpinRanges(const std::vector<TupleRange>& ranges) override
    {
        return this->Forward(&MetaStoreCacheControl::UnpinRanges, ranges);
    }
    uint64_t GetPinnedRangesCount() const override
    {
        return this->Forward(&MetaStoreCacheControl::GetPinnedRangesCount);
    }
    void RefreshRange(const TupleRange& range) override
    {
        return this->Forward(&MetaStoreCacheControl::RefreshRange, range);
    }
};
