#pragma once
// The start-up errors of the data cache's folder, both failed volmark start-ups:
//   CacheLocationUnreachableException  the effective location does not exist or is not writable
//   CacheDirMissingException           the cache folder is missing while this start requires it

#include "Common/Exception/StartupExceptions.h"

namespace BlockStore
{

VELOR_DECLARE_EXCEPTION(CacheLocationUnreachableException, VolmarkStartupException);
VELOR_DECLARE_EXCEPTION(CacheDirMissingException, VolmarkStartupException);

} // namespace BlockStore
