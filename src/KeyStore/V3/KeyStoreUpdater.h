// The fetch face of the versioned key store of key stack V3, as its readers of raw ranges use it.
//
// FetchRanges answers the stored entries of the ranges, with keys in the store's wrapped forms: a
// wrapped key whose first element is 3 carries the application key as a nested tuple at position 2;
// every other wrapped key carries it at position 1. The version vector of the data is written to
// `versions`.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleRange.h"

#include <memory>
#include <vector>

namespace V3
{
struct FetchRangesOptions
{
    bool flag = false;
};

class KeyStoreUpdater
{
public:
    virtual ~KeyStoreUpdater() = default;
    virtual std::shared_ptr<TupleIterator> FetchRanges(const std::vector<TupleRange>& ranges, VersionVector* versions,
                                                       const FetchRangesOptions& options) = 0;
};
} // namespace V3
