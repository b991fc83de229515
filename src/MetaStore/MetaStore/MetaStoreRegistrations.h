#pragma once
// What users of the metadata store register, in application terms (the store wraps each into its stage
// form, confined to the App partition):
//
//   MetaStoreIndexBuilder    a key filter over application keys and the entry maker of one record
//                            (an entry with an empty key: the record has no index entry)
//   MetaStoreGCFilter        which stored entries the synchronizer's collector may remove (only App keys
//                            ever reach it)
//   MetaStoreKvGenerator     the generator of a view: GenerateNext(true) the first entry, then the
//                            following ones; an empty key ends the sequence
//   CachePrefetcher          told of each cache request and response; its context (set by the store at
//                            registration, null when no stage gave one) asks the cache about ranges
//   MetaStoreEvictionObserver  the actor interface told of each evicted range
//   MetaStoreSetupParams     index builders and collection filters registered in one pass (SetUp)

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/KeyValue.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleRange.h"
#include "MetaStore/MetaStore/MetaStoreProcResult.h"
#include "MetaStore/MetaStoreCache/FetchRequest.h"
#include "MetaStore/MetaStoreCache/PrefetchContext.h"

class ConstBoxedKey;
class ConstBoxedValue;
class TupleKeyStore;

struct MetaStoreIndexBuilder
{
    std::function<bool(const ConstTuple& key)> filter;
    std::function<KeyValue(const ConstKeyValue& record)> maker;
};

using MetaStoreGCFilter = std::function<bool(const ConstBoxedKey&, const ConstBoxedValue&)>;

struct MetaStoreSetupParams
{
    std::vector<MetaStoreIndexBuilder> indexBuilders;
    std::vector<MetaStoreGCFilter> gcFilters;
};

class MetaStoreKvGenerator
{
public:
    virtual ~MetaStoreKvGenerator() = default;
    virtual KeyValue GenerateNext(bool first) = 0;
};

using MetaStoreKvGeneratorFactory =
    std::function<std::unique_ptr<MetaStoreKvGenerator>(TupleKeyStore* store, const TupleRange& range)>;

class CachePrefetcherContext
{
public:
    virtual ~CachePrefetcherContext() = default;
    virtual bool IsRangeCached(const TupleRange& range, uint32_t flags) const = 0;
    virtual std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const = 0;
    virtual void Prefetch(std::vector<TupleRange>&& ranges, uint32_t flags, PrefetchContext context) = 0;
};

class CachePrefetcher
{
public:
    virtual ~CachePrefetcher() = default;
    virtual void PostprocessRequest(const KeyRangeQuery& query) = 0;
    virtual void PostprocessResponse(PrefetchContext, uint32_t, const std::vector<MetaStoreKeyRangeData>&) {}

    void SetContext(CachePrefetcherContext* context) { m_context = context; }
    CachePrefetcherContext* GetContext() const { return m_context; }

private:
    CachePrefetcherContext* m_context = nullptr;
};

using MetaStoreRequestBuilder =
    std::function<FetchRequest<TupleRange>(const std::vector<TupleRange>& ranges, uint32_t flags)>;

class MetaStoreEvictionObserver
{
public:
    virtual ~MetaStoreEvictionObserver() = default;
    virtual void OnKeyRangeEvicted(const TupleRange& range) = 0;
};
