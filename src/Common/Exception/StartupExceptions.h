#pragma once
// Errors of a failed volmark start-up; the critical ones mean the local state cannot be trusted. The key
// stores raise the corruption errors when their stored data fails its checks, and the node identity when
// its files do, so the errors live here, below every area that raises or catches them.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(VolmarkStartupException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(CriticalVolmarkStartupException, VolmarkStartupException);
VELOR_DECLARE_EXCEPTION(DataCorruptedException, CriticalVolmarkStartupException);
VELOR_DECLARE_EXCEPTION(MetadataCorruptedException, CriticalVolmarkStartupException);
