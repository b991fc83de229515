#pragma once
// The settings section "DataCache" of the disk data cache, in its fixed order (encryption 1 everywhere):
//
//   key                     type    default  effect        configurable  vis.  locality  accepts
//   "Size"                  Uint32  25600    Immediate     Yes           0     3         1 .. 10485760 (MiB)
//   "Enabled"               Uint32  1        AfterRestart  No            2     3         0, 1
//   "Persistence"           String  "disk"   AfterRestart  No            2     3         "disk", "memory"
//   "UploadDelay"           Uint32  2000     AfterRestart  No            2     3         1 .. 2^32-1 (ms)
//   "ScheduleUploadInterval" Uint32 500      AfterRestart  No            2     3         1 .. 2^32-1 (ms)
//   "PageIndexFlushInterval" Uint32 5        AfterRestart  No            2     3         any (s; 0 = never)
//   "Location"              String  ""       AfterRestart  Yes           0     1         any string
//   "LocationEffective"     String  ""       Immediate     No            2     3         any string
//   "RetryResizeInterval"   Uint32  10000    Immediate     No            2     3         any (ms)
//   "Capacity"              Uint64  1        Immediate     No            2     3         1 .. 2^50 (bytes)
//   "Id"                    String  ""       Immediate     No            2     3         anything
//
// Only Size has a parser and a formatter: sizes are written in binary units and kept as whole MiB
// ("25G" -> "25600", "512K" refused), and shown in the largest binary unit that divides them exactly
// ("25600" -> "25GiB"). The Size help text names a minimum of 100 MiB that its validator does not enforce:
// both are as users and stored configurations know them.

#include <string>

#include "Settings/SettingDefinition.h"

namespace Config
{

inline constexpr const char* DATA_CACHE_TARGET = "DataCache";

// Built once (thread-safe), the same list on every call.
const SettingDefinitionList& GetDataCacheSettings();

// A size text in binary units as the decimal text of a whole number of MiB; InvalidArgumentException with
// `errorText` as its message when the bytes are not whole MiB, and the data size parser's errors for a text
// it refuses. An empty text gives "0".
std::string ParseDataCacheSize(const std::string& text, const std::string& errorText);
// A decimal count of MiB in the largest binary unit that divides it exactly, with no blank ("0B" for 0);
// boost::bad_lexical_cast for a text that is not a number.
std::string FormatDataCacheSize(const std::string& text);

} // namespace Config
