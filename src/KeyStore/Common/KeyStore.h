#pragma once
// The byte-level ordered key-value store that every engine serves (in memory, LMDB, and the wrappers
// that forward to an inner store).
//
// Contract:
//  - Keys are non-empty byte strings ordered by GetComparator(); values are any byte strings.
//  - Get copies the value into `out` from its start (growing it) and returns the view of the copy; an
//    absent key throws a wrapped std::out_of_range. A non-null `snapshot` reads that frozen view.
//  - Put and Delete are committed when they return; deleting an absent key is no error.
//  - CommitWrites applies a batch made by this store's CreateWriteBatch as one commit.
//  - Iterators and snapshots are read views; the store outlives every handle, iterator and batch it made.
//  - Backup writes a consistent copy under a directory; engines without backups throw the wrapped
//    NotImplementedException "This operation is not implemented.". DisableBackup refuses backups from
//    then on and returns once a running backup has ended.
// Each engine makes its own operations safe to call from several threads; errors are wrapped exceptions.

#include <memory>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyRange.h"
#include "KeyStore/Common/KeyStoreIterator.h"
#include "KeyStore/Common/KeyStoreSnapshotScope.h"
#include "KeyStore/Common/KeyStoreStats.h"
#include "KeyStore/Common/KeyStoreTypes.h"
#include "KeyStore/Common/SnapshotHandle.h"
#include "KeyStore/Common/WriteBatch.h"

namespace Config
{
class Setting;
using SettingList = std::vector<Setting>;
} // namespace Config

class KeyStore
{
public:
    virtual ~KeyStore() = default;

    virtual MemRange Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const = 0;
    virtual bool Exists(MemRange key, const SnapshotHandle* snapshot) const = 0;
    virtual void Put(MemRange key, MemRange value) = 0;
    virtual void Delete(MemRange key) = 0;
    virtual std::shared_ptr<WriteBatch> CreateWriteBatch() = 0;
    virtual void CommitWrites(std::shared_ptr<WriteBatch> batch) = 0;
    virtual std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range, const SnapshotHandle* snapshot) = 0;
    virtual std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range,
                                                                        const SnapshotHandle* snapshot) = 0;
    virtual std::unique_ptr<SnapshotHandle> CreateSnapshot() = 0;
    virtual KeyStoreSnapshotScope CreateSnapshotScope() = 0;
    virtual void ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle) = 0;
    virtual void Flush() = 0;
    virtual std::shared_ptr<const KeyComparator> GetComparator() = 0;
    virtual KeyStoreStats GetStats() = 0;
    virtual void DeleteAll() = 0;
    virtual void Backup(const boost::filesystem::path& target) = 0;
    virtual void DisableBackup() = 0;
    virtual void Reconfigure(const Config::SettingList& settings) = 0;
};
