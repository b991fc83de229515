#pragma once
// The settings section "ObjectScheduler" of the object store scheduler, in definition order. Effect
// Immediate, configurable Yes, encryption 1, locality 3; visibility 0 except "RetryTimeout" (1).
//
//   key                     type  default                 values
//   "MaxDownloadConns"      u32   64                      1..1000
//   "MaxUploadConns"        u32   64                      1..1000
//   "MaxDownloadRate"       u64   18446744073709551615    any ("unlimited"; decimal KB, MB, GB, TB)
//   "MaxUploadRate"         u64   18446744073709551615    any
//   "RetryTimeout"          u32   60 (seconds)            1..3600
//   "GetLatencyLowAlert"    u32   2500 (milliseconds)     1..60000
//   "GetLatencyMediumAlert" u32   5000                    1..60000
//   "GetLatencyHighAlert"   u32   10000                   1..60000
//   "PutLatencyLowAlert"    u32   5000                    1..60000
//   "PutLatencyMediumAlert" u32   10000                   1..60000
//   "PutLatencyHighAlert"   u32   15000                   1..60000
//
// The rates' parser reads "unlimited" as the largest u64 and any other text as a decimal data size; their
// formatter shows the largest u64 as "unlimited" and any other value in the shortest exact decimal unit
// (10000000 -> "10MB"); a text that is no u64 fails with boost::bad_lexical_cast.

#include <memory>

#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "Settings/SettingDefinition.h"

class ActorRefBase;

namespace Config
{

inline constexpr const char* OBJECT_SCHEDULER_TARGET = "ObjectScheduler";

// Built once (thread-safe), the same list on every call.
const SettingDefinitionList& GetClientObjectStoreSettings();

std::string ParseRateSetting(const std::string& value, const std::string& context);
std::string FormatRateSetting(const std::string& value);

} // namespace Config

// The two connection counts the configuration manager lists for "ObjectScheduler" (0 for one it lacks; a
// later setting of a name overrides an earlier one). Blocks the calling thread: for callers outside the
// actor runtime (the engine, before it builds a back end); refused on an actor's thread.
ObjectStoreConcurrency GetObjectStoreConcurrency(const std::shared_ptr<ActorRefBase>& configManager);
