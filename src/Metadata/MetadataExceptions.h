#pragma once
// Errors of the metadata layer: data stores registered with a volmark and merge conflicts.

#include "Common/Exception/CommonExceptions.h"

VELOR_DECLARE_EXCEPTION(DataStoresException, std::runtime_error);
VELOR_DECLARE_EXCEPTION(DataStoreNotFoundException, DataStoresException);
VELOR_DECLARE_EXCEPTION(DataStoreAlreadyExistsException, DataStoresException);
VELOR_DECLARE_EXCEPTION(DataStoreHasLinkedFilesException, DataStoresException);
VELOR_DECLARE_EXCEPTION(ConflictException, std::runtime_error);
