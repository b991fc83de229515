#pragma once
// The settings section "FileStore": the memory block cache inside the file store actor and the file
// store's stuck-upload interval. Effect Immediate, encryption 1 (the client's own key), visibility 0:
//
//   key                   type  default               configurable  locality  accepted
//   "MemCacheSize"        u64   268,435,456 (256 MiB) Yes           3         0..1 TiB, multiple of 1 MiB;
//                                                                             0 switches the cache off
//   "MemCachePrefetch"    u32   1                     Yes           3         0 or 1
//   "StuckStateInterval"  u64   7200 (seconds)        Admin         2         1..2,592,000
//
// The help text of "MemCacheSize" names 64MiB as the default; the default is 256 MiB all the same (the
// text is shown to users as it always was).

#include "Settings/SettingDefinition.h"

namespace Config
{

inline constexpr const char* FILE_STORE_TARGET = "FileStore";

// "MemCacheSize", then "MemCachePrefetch". Built once (thread-safe), the same list on every call.
const SettingDefinitionList& GetMemCacheSettings();
// "StuckStateInterval". Built once, the same list on every call.
const SettingDefinitionList& GetStuckStateIntervalSettings();

} // namespace Config
