#pragma once
// The persistent KeyStore: one LMDB environment in one directory ("data.mdb" and the lock file) holding
// one unnamed database of byte keys in the store's comparator order.
//
//   Open -> [Get/Exists/Put/Delete/CommitWrites/iterators/snapshots, Flush, Backup, GetStats]* -> Close
//
// Writes never fail for a full map: the commit loop grows the map with the growth function and retries.
// Commits do not sync with the default flags (0x1a50000: NOSYNC | NOMETASYNC | NOTLS | NORDAHEAD |
// NOMEMINIT); Flush (and Close) make them durable. A full disk fails the commit with
// NotEnoughDiskSpaceException and keeps every earlier commit.
//
// Threads: one owner runs the data operations; Flush (from the asynchronous-flush wrapper) and Backup
// (on a worker) may run beside it, and snapshots may be read on other threads. `mutex` serialises flush,
// growth, re-open and close; the map lock (LMDBReadTransaction.h) keeps every read and write transaction
// off the map while it grows or the environment is replaced. Snapshots, iterators and batches should be
// released before Close; ones that are not are ended by it and throw "The iterator is no longer valid.".
//
// LMDB return codes never reach callers as numbers: see ProcessLMDBReturnCode.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <lmdb.h>

#include "Common/Logger/Logger.h"
#include "KeyStore/Common/PersistentKeyStore.h"
#include "KeyStore/LMDBStore/LMDBReadTransaction.h"

class LMDBWriteBatch;

// Turns a nonzero LMDB return code into an exception (returns for 0): the corruption codes call `handler`
// and throw DataCorruptedException, MDB_MAP_FULL throws MapFullException, a full disk (ENOSPC or EDQUOT
// as LMDB reports operating-system errors, positive) throws NotEnoughDiskSpaceException, anything else E.
template <class E> void ProcessLMDBReturnCode(int rc, const KeyStoreFatalErrorHandler* handler);

int TupleCompareFunction(const MDB_val* a, const MDB_val* b);
int TupleICompareFunction(const MDB_val* a, const MDB_val* b);

class LMDBStore : public PersistentKeyStore, private Logger
{
public:
    static constexpr uint64_t INITIAL_DB_SIZE = 2097152;
    static constexpr uint64_t DB_SIZE_THRESHOLD = 104857600;
    static constexpr float DB_SIZE_MULTIPLIER_BELOW_THRESHOLD = 1.5f;
    static constexpr float DB_SIZE_MULTIPLIER_ABOVE_THRESHOLD = 1.1f;
    static constexpr unsigned int DEFAULT_ENV_FLAGS = 0x1a50000;
    static constexpr unsigned int MAX_READERS = 512;

    using GrowthFunction = std::function<uint64_t(uint64_t)>;

    LMDBStore(std::shared_ptr<const KeyComparator> comparator, unsigned int envFlags,
              GrowthFunction growthFunction = {});
    ~LMDBStore() override;

    // KeyStore
    MemRange Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const override;
    bool Exists(MemRange key, const SnapshotHandle* snapshot) const override;
    void Put(MemRange key, MemRange value) override;
    void Delete(MemRange key) override;
    std::shared_ptr<WriteBatch> CreateWriteBatch() override;
    void CommitWrites(std::shared_ptr<WriteBatch> batch) override;
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range, const SnapshotHandle* snapshot) override;
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range,
                                                                const SnapshotHandle* snapshot) override;
    std::unique_ptr<SnapshotHandle> CreateSnapshot() override;
    KeyStoreSnapshotScope CreateSnapshotScope() override;
    void ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle) override;
    void Flush() override;
    std::shared_ptr<const KeyComparator> GetComparator() override;
    KeyStoreStats GetStats() override;
    void DeleteAll() override;
    void Backup(const boost::filesystem::path& target) override;
    void DisableBackup() override;
    void Reconfigure(const Config::SettingList& settings) override;

    // PersistentKeyStore
    OpenResult Open(const boost::filesystem::path& directory, ResourcePolicy policy) override;
    void Close() override;
    void SetFatalErrorHandler(const KeyStoreFatalErrorHandler& handler) override;
    boost::filesystem::path GetPath() const override;
    std::unique_ptr<PersistentKeyStore> CreateReadOnlyClone() const override;

    // Sets the map size of `env`; errors through ProcessLMDBReturnCode<IoException>.
    virtual void TryExpand(MDB_env* env, uint64_t newSize);
    // The unlocked body of Flush.
    virtual void FlushInternal();

    // The default growth function: x1.5 below 100 MiB, x1.1 above, in single precision, rounded up to MiB.
    static uint64_t CalculateNewSize(uint64_t size);

    bool IsOpen() const { return m_env.load() != nullptr; }
    uint64_t GetMaxKeySize() const { return m_maxKeySize.load(); }
    void SetBackupBatchSize(uint64_t size) { m_backupBatchSize = size; }

private:
    friend class LMDBWriteBatch;

    // The target of one commit loop: the store's own environment, or a backup's.
    struct BackupEnv
    {
        MDB_env* env = nullptr;
        MDB_dbi dbi = 0;
    };

    struct OpenedDb
    {
        MDB_env* env = nullptr;
        MDB_dbi dbi = 0;
        OpenResult result = OpenResult::CreatedNew;
    };

    void SetUpDirectories(const boost::filesystem::path& path, ResourcePolicy policy);
    OpenResult SetUpEnvironment(MDB_env** env, const boost::filesystem::path& path, uint64_t mapSize,
                                unsigned int flags, ResourcePolicy policy, bool own);
    OpenResult OpenEnvironment(MDB_env* env, const boost::filesystem::path& path, unsigned int flags);
    OpenedDb SetUpDb(const boost::filesystem::path& path, ResourcePolicy policy, unsigned int flags, bool own);
    void OpenUpDb(MDB_env** env, MDB_dbi* dbi);
    void SetDbComparator(MDB_dbi dbi, MDB_txn* txn);

    void Commit(LMDBWriteBatch& batch, BackupEnv* backup);
    bool HandleMapFullException(BackupEnv* backup);
    void Expand(MDB_env* env, uint64_t newSize, bool own);
    // Closes the own environment and opens it again over the same files. `mutex` held. On failure the
    // store is left closed and the error propagates.
    void ReopenEnvironment();
    // Ends every read transaction and closes the own environment. `mutex` held.
    void CloseEnv();
    // The same with the map lock already held exclusively.
    void CloseEnvLocked();
    void BeginBackup(MDB_env* env, MDB_dbi dbi);
    void PrepareBackupTarget(const boost::filesystem::path& target);

    bool Find(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot, MemRange* copied) const;
    // Begins a registered read transaction; map lock held shared.
    std::shared_ptr<LMDBReadTransaction> MakeTransaction() const;
    std::shared_ptr<LMDBReadTransaction> TransactionFor(const SnapshotHandle* snapshot) const;
    MDB_env* RequireEnv() const;
    void AddCounters(const KeyStoreStats& counters);

    std::atomic<MDB_env*> m_env{nullptr};
    MDB_dbi m_dbi = 0;
    std::atomic<uint64_t> m_maxKeySize{0};
    std::atomic<bool> m_backupRunning{false};
    std::atomic<bool> m_backupDisabled{false}; // by Close and DisableBackup, until the next Open
    std::atomic<bool> m_backupPaused{false};   // for the length of a growth of the store's own map
    uint64_t m_backupBatchSize = 1000;
    boost::filesystem::path m_path;
    unsigned int m_envFlags;

    // Counters changed on the owner's and on a backup's thread.
    std::mutex m_statsMutex;
    KeyStoreStats m_stats;
    mutable std::atomic<uint64_t> m_finds{0};
    std::atomic<uint64_t> m_getIterators{0};
    std::atomic<uint64_t> m_totalGetIteratorTime{0};
    std::atomic<int32_t> m_outstandingFlushes{0};

    std::mutex m_mutex;
    std::shared_ptr<const KeyComparator> m_comparator;
    GrowthFunction m_growthFunction;
    std::shared_ptr<LMDBShared> m_shared;
};
