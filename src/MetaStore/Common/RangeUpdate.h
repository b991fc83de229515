#pragma once
// One marked range of a write batch (PutRange, DeleteRange): the operation and its range of stored keys
// (the application range boxed into the App partition). The cache stage turns range updates into key
// updates of the same transaction.

#include <vector>

#include "KeyStore/Common/KeyStoreOperation.h"
#include "MetaStore/Common/BoxedRange.h"

struct RangeUpdate
{
    KeyStoreOperation operation = KeyStoreOperation::Put;
    BoxedRange range;
};

using RangeUpdates = std::vector<RangeUpdate>;
