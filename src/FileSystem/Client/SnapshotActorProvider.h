#pragma once
// SnapshotActorProvider: which actor serves one snapshot of a volmark opened in snapshot mode. The
// snapshot-mode front forwards the question to its inner actor; the all-snapshots actor answers it with
// the snapshot's inner file system actor (made on first use). The id 0xFFFFFFFF (the live view) is
// refused with InvalidArgumentException.

#include <cstdint>
#include <memory>

class ActorRefBase;

class SnapshotActorProvider
{
public:
    virtual ~SnapshotActorProvider() = default;
    virtual std::shared_ptr<ActorRefBase> GetSnapshotActor(uint32_t snapshotId) = 0;
};
