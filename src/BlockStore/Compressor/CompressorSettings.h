#pragma once
// The settings section "Compressor" of the LZ4 block stage, all Uint32, effect Immediate, configurable
// Yes, encryption 1:
//
//   key                          default  values               visibility  locality
//   "Enabled"                    1        0/1                  0           3
//   "Concurrency"                0        0..1024 (0: auto)    0           3
//   "DestageThreshold"           1024     1..2^32-1            0           3
//   "Lz4Acceleration"            1        1..100               0           3
//   "IgnoreDecompressionErrors"  0        0/1                  1           1

#include "Settings/SettingDefinition.h"

namespace Config
{

inline constexpr const char* COMPRESSOR_TARGET = "Compressor";

// Built once (thread-safe), the same list on every call.
const SettingDefinitionList& GetCompressorSettings();

} // namespace Config
