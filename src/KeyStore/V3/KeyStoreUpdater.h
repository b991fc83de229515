// The synchronisation face of the versioned key store of key stack V3: the store's sync time, the fetch of
// its own updates between two version vectors, the apply of a peer's updates, and the fetch and apply of
// whole ranges of live records.
//
// Keys travel in the store's wrapped forms: a wrapped key whose first element is 3 (a snapshot record)
// carries the application key as a nested tuple at position 2; every other wrapped key carries it at
// position 1.
//
//   GetSyncTime    the version vector up to which the store holds every node's writes
//   FetchUpdates   the records written with versions after `from` up to `to` (the sync time when `to` is
//                  empty), whole transactions in version order, bounded by `sizeLimit` bytes (0: no
//                  bound) at transaction boundaries; `from` comes back as the reach of the answer, and
//                  `retention` gets the store's retention time where it keeps one
//   ApplyUpdates   writes a peer's stream transaction by transaction with conflict detection, then raises
//                  the sync time to `updateTime`; answers the number of records written. Keys and values
//                  the stream returned must stay valid until it is destroyed.
//   FetchRanges    the live records of the ranges, in range order; the sync time is written to `versions`
//   ApplyRanges    writes a peer's range answer; concurrent local versions are kept and the sync time is
//                  left alone
//
// Faces of an actor that serves it: ActorFace<Policy, V3::KeyStoreUpdater> (Actors/ActorFace.h).
#pragma once

#include "Actors/ActorFaceOf.h"
#include "Common/BasicTypes/VersionVector.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleRange.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace V3
{
// The fetch of updates leaves out the records under the store's black-listed prefixes; `prefixes` names
// local prefixes this fetch wants after all, and `flag` selects the extended black list.
struct FetchUpdatesOptions
{
    std::vector<Tuple> prefixes;
    bool flag = false;
};

// `flag` selects the extended black list.
struct FetchRangesOptions
{
    bool flag = false;
};

class KeyStoreUpdater
{
public:
    virtual ~KeyStoreUpdater() = default;
    virtual VersionVector GetSyncTime() = 0;
    virtual std::unique_ptr<TupleIterator> FetchUpdates(VersionVector* from, VersionVector* to, uint64_t sizeLimit,
                                                        VersionVector* retention,
                                                        const FetchUpdatesOptions& options) = 0;
    virtual uint64_t ApplyUpdates(TupleIterator* updates, const VersionVector& updateTime,
                                  const VersionVector& other) = 0;
    virtual std::shared_ptr<TupleIterator> FetchRanges(const std::vector<TupleRange>& ranges, VersionVector* versions,
                                                       const FetchRangesOptions& options) = 0;
    virtual void ApplyRanges(TupleIterator* updates, const VersionVector& remoteTime) = 0;
};
} // namespace V3

template <class Face>
class ActorFaceOf<V3::KeyStoreUpdater, Face> : public ActorFaceForwarder<V3::KeyStoreUpdater, Face>
{
public:
    VersionVector GetSyncTime() override { return this->Forward(&V3::KeyStoreUpdater::GetSyncTime); }
    std::unique_ptr<TupleIterator> FetchUpdates(VersionVector* from, VersionVector* to, uint64_t sizeLimit,
                                                VersionVector* retention,
                                                const V3::FetchUpdatesOptions& options) override
    {
        return this->Forward(&V3::KeyStoreUpdater::FetchUpdates, from, to, sizeLimit, retention, options);
    }
    uint64_t ApplyUpdates(TupleIterator* updates, const VersionVector& updateTime, const VersionVector& other) override
    {
        return this->Forward(&V3::KeyStoreUpdater::ApplyUpdates, updates, updateTime, other);
    }
    std::shared_ptr<TupleIterator> FetchRanges(const std::vector<TupleRange>& ranges, VersionVector* versions,
                                               const V3::FetchRangesOptions& options) override
    {
        return this->Forward(&V3::KeyStoreUpdater::FetchRanges, ranges, versions, options);
    }
    void ApplyRanges(TupleIterator* updates, const VersionVector& remoteTime) override
    {
        return this->Forward(&V3::KeyStoreUpdater::ApplyRanges, updates, remoteTime);
    }
};
