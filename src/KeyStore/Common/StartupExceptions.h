#pragma once
// Errors of a failed volmark start-up; the critical ones mean the local state cannot be trusted.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(VolmarkStartupException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(CriticalVolmarkStartupException, VolmarkStartupException);
VELOR_DECLARE_EXCEPTION(DataCorruptedException, CriticalVolmarkStartupException);
VELOR_DECLARE_EXCEPTION(MetadataCorruptedException, CriticalVolmarkStartupException);
