#pragma once
// The settings of section "MetaStore" that tune the metadata cache, applied by name by the cache stage:
//
//   OfflineMode                u32  0            boolean          fetching and prefetching off (1) or on (0)
//   CacheSize                  u64  5 GiB        0 .. 100 GiB     the evictor's maximum cache size, bytes
//   EvictorEnabled             u32  1            boolean          eviction on or off
//   NonEvictableThreshold      u32  90           1 .. 100         fill percentage from which eviction starts
//   EvictorBatchKeys           u32  256          1 .. 256         keys per eviction delete batch
//   PrefetcherBatchSize        u64  2 MiB        0 .. 100 MiB     most bytes of one fetch
//   PrefetcherFrontendTimeout  u64  75000 ms     1 .. 1800000     how long a reader waits for a fetch
//
// All immediate and configurable; CacheSize may be set locally and globally, the others locally only.

#include "Settings/SettingDefinition.h"

namespace Config
{
constexpr const char* METASTORE_CACHE_TARGET = "MetaStore";

// Built once, on the first call that succeeds; the same list afterwards.
const SettingDefinitionList& GetMetaStoreCacheSettings();
} // namespace Config
