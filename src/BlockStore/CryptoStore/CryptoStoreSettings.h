#pragma once
// The settings section "CryptoStore" of the block crypto stage. The key "IgnoreDecryprionErrors", the
// range text "... 0 - Flase (default) ..." and the help text "... bit flip corretion ..." are spelled as
// stored configurations and operators know them.
//
//   key                      default  values            locality  visibility
//   "Concurrency"            0        0..1024 (0 auto)  3         0
//   "DestageThreshold"       1024     1..2^32-1         3         0
//   "BitFlipCorrection"      0        0/1               1         1
//   "IgnoreDecryprionErrors" 0        0/1               1         1
// All Uint32, effect Immediate, configurable Yes, encryption 1.

#include "Settings/SettingDefinition.h"

namespace Config
{

inline constexpr const char* CRYPTO_STORE_TARGET = "CryptoStore";

// Built once (thread-safe), the same list on every call.
const SettingDefinitionList& GetCryptoStoreSettings();

} // namespace Config
