#include "KeyStore/LMDBStore/LMDBStore.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include <boost/filesystem.hpp>
#include <sys/stat.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Utils/ScopeExit.h"
#include "KeyStore/Common/KeyStoreExceptions.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBExceptions.h"
#include "KeyStore/LMDBStore/LMDBIterator.h"
#include "KeyStore/LMDBStore/LMDBWriteBatch.h"
#include "Platform/Platform.h"
#include "Platform/SystemException.h"

namespace fs = boost::filesystem;

namespace
{
constexpr auto BACKUP_WAIT_POLL = std::chrono::milliseconds(5);
constexpr auto EXPANSION_RETRY_PAUSE = std::chrono::milliseconds(50);
constexpr int DIRECTORY_REMOVAL_ATTEMPTS = 5;
constexpr auto DIRECTORY_REMOVAL_DELAY = std::chrono::milliseconds(1000);
constexpr mdb_mode_t DATABASE_FILE_MODE = 0664;
constexpr const char* DATA_FILE_NAME = "data.mdb";
constexpr const char* LOCK_FILE_NAME = "lock.mdb";

bool IsDiskFull(int rc)
{
    // LMDB reports operating-system errors as the positive errno values.
    return rc == ENOSPC || rc == EDQUOT;
}

uint64_t ElapsedMicros(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// Removes a directory tree, retrying a few times (a file may be held open for a moment by another process).
bool RemoveDirectoryTree(const Logger& logger, const fs::path& path)
{
    for (int attempt = 0; attempt <= DIRECTORY_REMOVAL_ATTEMPTS; ++attempt)
    {
        boost::system::error_code ec;
        fs::remove_all(path, ec);
        if (!ec)
            return true;
        LOG_WARNING(logger, "Cannot delete path: ", path.string(), " reason: ", ec.message(), " attempt: ", attempt);
        if (attempt < DIRECTORY_REMOVAL_ATTEMPTS)
            std::this_thread::sleep_for(DIRECTORY_REMOVAL_DELAY);
    }
    return false;
}

int CompareTupleVals(const MDB_val* a, const MDB_val* b, bool caseSensitive)
{
    // LMDB calls this from C: nothing may be thrown through it. A key that is not a well-formed tuple
    // falls back to plain byte order.
    try
    {
        return ConstTuple(static_cast<const char*>(a->mv_data), a->mv_size)
            .Compare(ConstTuple(static_cast<const char*>(b->mv_data), b->mv_size), caseSensitive);
    }
    catch (...)
    {
        return Buffer::Compare(static_cast<const char*>(a->mv_data), a->mv_size, static_cast<const char*>(b->mv_data),
                               b->mv_size);
    }
}

MDB_val ToVal(MemRange range)
{
    return MDB_val{range.Size(), range.Data()};
}
} // namespace

int TupleCompareFunction(const MDB_val* a, const MDB_val* b)
{
    return CompareTupleVals(a, b, true);
}

int TupleICompareFunction(const MDB_val* a, const MDB_val* b)
{
    return CompareTupleVals(a, b, false);
}

template <class E> void ProcessLMDBReturnCode(int rc, const KeyStoreFatalErrorHandler* handler)
{
    if (rc == 0)
        return;
    const char* text = mdb_strerror(rc);
    switch (rc)
    {
    case MDB_PAGE_NOTFOUND:
    case MDB_CORRUPTED:
    case MDB_INVALID:
        if (handler && *handler)
            (*handler)(text);
        VELOR_THROW(DataCorruptedException(text), rc);
    case MDB_MAP_FULL:
        VELOR_THROW(MapFullException());
    default:
        break;
    }
    if (IsDiskFull(rc))
        VELOR_THROW(NotEnoughDiskSpaceException(text), rc);
    VELOR_THROW(E(text), rc);
}

template void ProcessLMDBReturnCode<InitException>(int, const KeyStoreFatalErrorHandler*);
template void ProcessLMDBReturnCode<IoException>(int, const KeyStoreFatalErrorHandler*);
template void ProcessLMDBReturnCode<KeyStoreCommitException>(int, const KeyStoreFatalErrorHandler*);

// A snapshot: one shared read transaction.
class LMDBSnapshotHandle : public SnapshotHandle
{
public:
    explicit LMDBSnapshotHandle(std::shared_ptr<LMDBReadTransaction> transaction)
        : m_transaction(std::move(transaction))
    {
        m_transaction->Shared().openSnapshots.fetch_add(1);
    }
    // The count falls however the handle ends, through ReleaseSnapshot or not (also after the store).
    ~LMDBSnapshotHandle() override { m_transaction->Shared().openSnapshots.fetch_sub(1); }

    const std::shared_ptr<LMDBReadTransaction>& Transaction() const { return m_transaction; }

private:
    std::shared_ptr<LMDBReadTransaction> m_transaction;
};

LMDBStore::LMDBStore(std::shared_ptr<const KeyComparator> comparator, unsigned int envFlags,
                     GrowthFunction growthFunction)
    : Logger("LMDBStore"), m_envFlags(envFlags), m_comparator(std::move(comparator)),
      m_growthFunction(growthFunction ? std::move(growthFunction) : GrowthFunction(&LMDBStore::CalculateNewSize)),
      m_shared(std::make_shared<LMDBShared>())
{
    m_stats.lmdbStats = LmdbStats();
}

LMDBStore::~LMDBStore()
{
    // No caller to report to: a failing flush or close is logged and the process goes on.
    try
    {
        Close();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Error while closing LMDB store: ", GetExceptionShortWhat(e));
    }
    catch (...)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Unknown error while closing LMDB store");
    }
}

uint64_t LMDBStore::CalculateNewSize(uint64_t size)
{
    const float factor =
        size < DB_SIZE_THRESHOLD ? DB_SIZE_MULTIPLIER_BELOW_THRESHOLD : DB_SIZE_MULTIPLIER_ABOVE_THRESHOLD;
    const float product = static_cast<float>(size) * factor;
    const auto grown = static_cast<uint64_t>(product);
    return (grown + 1048575) & ~static_cast<uint64_t>(1048575);
}

// ---- opening and closing ---------------------------------------------------------------------------------

void LMDBStore::SetUpDirectories(const fs::path& path, ResourcePolicy policy)
{
    if (policy != ResourcePolicy::Reuse && fs::exists(path))
    {
        if (!RemoveDirectoryTree(*this, path))
            VELOR_THROW(InitException("Failed to clean up the LMDBStore root folder"), path.string());
    }
    boost::system::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        VELOR_THROW(InitException("Failed to create the LMDBStore root folder"), path.string(), ec.message());
    PlatformBase::DisableFSCompressionRecursive(path.string());
}

LMDBStore::OpenResult LMDBStore::OpenEnvironment(MDB_env* env, const fs::path& path, unsigned int flags)
{
    struct stat status
    {
    };
    const fs::path dataFile = path / DATA_FILE_NAME;
    const OpenResult result =
        ::stat(dataFile.c_str(), &status) != 0 ? OpenResult::CreatedNew : OpenResult::OpenedExisting;
    ProcessLMDBReturnCode<InitException>(mdb_env_open(env, path.c_str(), flags, DATABASE_FILE_MODE),
                                         &m_shared->fatalErrorHandler);
    return result;
}

LMDBStore::OpenResult LMDBStore::SetUpEnvironment(MDB_env** env, const fs::path& path, uint64_t mapSize,
                                                  unsigned int flags, ResourcePolicy policy, bool own)
{
    const KeyStoreFatalErrorHandler* handler = &m_shared->fatalErrorHandler;
    ProcessLMDBReturnCode<InitException>(mdb_env_create(env), handler);
    try
    {
        SetUpDirectories(path, policy);
        ProcessLMDBReturnCode<InitException>(mdb_env_set_maxreaders(*env, MAX_READERS), handler);
        const OpenResult result = OpenEnvironment(*env, path, flags);
        ProcessLMDBReturnCode<InitException>(mdb_env_set_mapsize(*env, mapSize), handler);
        if (own)
        {
            m_maxKeySize.store(static_cast<uint64_t>(mdb_env_get_maxkeysize(*env)));
            MDB_envinfo info{};
            ProcessLMDBReturnCode<IoException>(mdb_env_info(*env, &info), nullptr);
            std::lock_guard guard(m_statsMutex);
            m_stats.lmdbStats->mapSize = info.me_mapsize;
        }
        return result;
    }
    catch (...)
    {
        mdb_env_close(*env);
        *env = nullptr;
        throw;
    }
}

void LMDBStore::SetDbComparator(MDB_dbi dbi, MDB_txn* txn)
{
    const KeyComparator& comparator = *m_comparator;
    const std::type_info& type = typeid(comparator);
    int rc = 0;
    if (type == typeid(TupleComparator))
        rc = mdb_set_compare(txn, dbi, &TupleCompareFunction);
    else if (type == typeid(TupleIComparator))
        rc = mdb_set_compare(txn, dbi, &TupleICompareFunction);
    else if (type != typeid(DefaultKeyComparator))
        VELOR_THROW(InitException("Unsupported key comparator."), comparator.GetName());
    ProcessLMDBReturnCode<InitException>(rc, &m_shared->fatalErrorHandler);
}

void LMDBStore::OpenUpDb(MDB_env** env, MDB_dbi* dbi)
{
    // Every failure closes the environment, so the caller never holds a half-opened one.
    const KeyStoreFatalErrorHandler* handler = &m_shared->fatalErrorHandler;
    MDB_txn* txn = nullptr;
    try
    {
        ProcessLMDBReturnCode<InitException>(mdb_txn_begin(*env, nullptr, 0, &txn), handler);
        try
        {
            ProcessLMDBReturnCode<InitException>(mdb_dbi_open(txn, nullptr, MDB_CREATE, dbi), handler);
            SetDbComparator(*dbi, txn);
        }
        catch (...)
        {
            mdb_txn_abort(txn);
            throw;
        }
        ProcessLMDBReturnCode<InitException>(mdb_txn_commit(txn), handler);
    }
    catch (...)
    {
        mdb_env_close(*env);
        *env = nullptr;
        throw;
    }
}

LMDBStore::OpenedDb LMDBStore::SetUpDb(const fs::path& path, ResourcePolicy policy, unsigned int flags, bool own)
{
    OpenedDb opened;
    opened.result = SetUpEnvironment(&opened.env, path, INITIAL_DB_SIZE, flags, policy, own);
    OpenUpDb(&opened.env, &opened.dbi);
    return opened;
}

LMDBStore::OpenResult LMDBStore::Open(const fs::path& directory, ResourcePolicy policy)
{
    std::lock_guard guard(m_mutex);
    if (m_env.load())
        VELOR_THROW(InvalidStateException("LMDBStore already opened."), directory.string());
    try
    {
        OpenedDb opened = SetUpDb(directory, policy, m_envFlags, true);
        std::unique_lock mapLock(m_shared->mapLock);
        m_dbi = opened.dbi;
        m_env.store(opened.env);
        m_path = directory;
        m_backupDisabled.store(false);
        return opened.result;
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "InternalErrorException: ", GetExceptionShortWhat(e));
        throw;
    }
}

void LMDBStore::CloseEnv()
{
    std::unique_lock mapLock(m_shared->mapLock);
    CloseEnvLocked();
}

void LMDBStore::CloseEnvLocked()
{
    m_shared->InvalidateAll();
    MDB_env* env = m_env.exchange(nullptr);
    if (env)
    {
        mdb_dbi_close(env, m_dbi);
        mdb_env_close(env);
    }
}

void LMDBStore::Close()
{
    if (!m_env.load())
        return;
    DisableBackup();
    std::lock_guard guard(m_mutex);
    if (!m_env.load())
        return;
    try
    {
        FlushInternal();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Flush before close failed: ", GetExceptionShortWhat(e));
    }
    CloseEnv();
}

void LMDBStore::ReopenEnvironment()
{
    // Readers wait for the whole swap, so none of them sees the store closed in between.
    std::unique_lock mapLock(m_shared->mapLock);
    CloseEnvLocked();
    try
    {
        OpenedDb opened = SetUpDb(m_path, ResourcePolicy::Reuse, m_envFlags, true);
        m_dbi = opened.dbi;
        m_env.store(opened.env);
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*static_cast<Logger*>(this),
                  "Re-opening the LMDB store failed, the store is closed: ", GetExceptionShortWhat(e));
        throw;
    }
}

void LMDBStore::SetFatalErrorHandler(const KeyStoreFatalErrorHandler& handler)
{
    m_shared->fatalErrorHandler = handler;
}

fs::path LMDBStore::GetPath() const
{
    return m_path;
}

std::unique_ptr<PersistentKeyStore> LMDBStore::CreateReadOnlyClone() const
{
    VELOR_THROW(NotImplementedException("Clone not implemented for LMDBStore"));
}

void LMDBStore::DeleteAll()
{
    const fs::path path = m_path;
    Close();
    Open(path, ResourcePolicy::Recreate);
}

void LMDBStore::Reconfigure(const Config::SettingList& settings) {}

std::shared_ptr<const KeyComparator> LMDBStore::GetComparator()
{
    return m_comparator;
}

MDB_env* LMDBStore::RequireEnv() const
{
    MDB_env* env = m_env.load();
    if (!env)
        VELOR_THROW(InvalidStateException("LMDBStore is not open."));
    return env;
}

// ---- flush and statistics --------------------------------------------------------------------------------

void LMDBStore::Flush()
{
    VELOR_PROFILE_FUNCTION();
    m_outstandingFlushes.fetch_add(1);
    ScopeExit done(
        [this]
        {
            const int32_t left = m_outstandingFlushes.fetch_sub(1) - 1;
            LOG_DEBUG(*static_cast<Logger*>(this), "Flush finished outstandingFlushes=", left);
        });
    std::lock_guard guard(m_mutex);
    FlushInternal();
}

void LMDBStore::FlushInternal()
{
    VELOR_PROFILE_FUNCTION();
    MDB_env* env = m_env.load();
    if (!env)
        VELOR_THROW(InvalidStateException("Tried to flush keystore that is closed."));
    (void)mdb_env_sync(env, 1);
}

void LMDBStore::AddCounters(const KeyStoreStats& counters)
{
    std::lock_guard guard(m_statsMutex);
    m_stats.AddCounters(counters);
}

KeyStoreStats LMDBStore::GetStats()
{
    {
        std::shared_lock mapLock(m_shared->mapLock);
        MDB_env* env = m_env.load();
        // A local record: GetStats may run on several threads at once.
        MDB_stat statScratch{};
        const int rc = env ? mdb_env_stat(env, &statScratch) : EINVAL;
        std::lock_guard guard(m_statsMutex);
        if (rc == 0)
        {
            LmdbStats& lmdb = *m_stats.lmdbStats;
            lmdb.depth = statScratch.ms_depth;
            lmdb.branchPages = statScratch.ms_branch_pages;
            lmdb.leafPages = statScratch.ms_leaf_pages;
            lmdb.overflowPages = statScratch.ms_overflow_pages;
            lmdb.entries = statScratch.ms_entries;
            lmdb.pageSize = statScratch.ms_psize;
        }
        else
        {
            LOG_WARNING(*static_cast<Logger*>(this), "Error getting LMDB stats: ", mdb_strerror(rc));
        }
    }
    std::lock_guard guard(m_statsMutex);
    KeyStoreStats stats = m_stats;
    stats.finds += m_finds.load();
    stats.getIterators += m_getIterators.load();
    stats.totalGetIteratorTime += m_totalGetIteratorTime.load();
    stats.openSnapshots = static_cast<uint64_t>(m_shared->openSnapshots.load());
    stats.readTransactions = static_cast<uint16_t>(std::max<int64_t>(0, m_shared->readTransactions.load()));
    stats.outstandingFlushes = static_cast<uint64_t>(std::max<int32_t>(0, m_outstandingFlushes.load()));
    return stats;
}

// ---- the commit loop and map growth ----------------------------------------------------------------------

void LMDBStore::Commit(LMDBWriteBatch& batch, BackupEnv* backup)
{
    ScopeExit addCounters([this, &batch] { AddCounters(batch.TakeCounters()); });

    bool loggedFailure = false;
    for (;;)
    {
        try
        {
            batch.Commit();
            if (loggedFailure)
                LOG_INFO(*static_cast<Logger*>(this), "Metadata store expanded. Velor is now functional!");
            return;
        }
        catch (const MapFullException&)
        {
        }
        if (HandleMapFullException(backup))
            continue;
        if (!loggedFailure)
        {
            LOG_ERROR(*static_cast<Logger*>(this),
                      "Unable to expand metadata store. Not enough disk space available on device! Velor halts!");
            loggedFailure = true;
        }
        std::this_thread::sleep_for(EXPANSION_RETRY_PAUSE);
    }
}

bool LMDBStore::HandleMapFullException(BackupEnv* backup)
{
    const bool own = backup == nullptr;
    std::unique_lock<std::mutex> guard(m_mutex, std::defer_lock);
    if (own)
        guard.lock();

    MDB_env* env = own ? RequireEnv() : backup->env;
    MDB_envinfo info{};
    ProcessLMDBReturnCode<IoException>(mdb_env_info(env, &info), nullptr);
    const uint64_t newSize = m_growthFunction(info.me_mapsize);
    try
    {
        Expand(env, newSize, own);
        return true;
    }
    catch (const NotEnoughDiskSpaceException&)
    {
        if (!own)
            throw; // a backup that cannot grow fails with the error
        ReopenEnvironment();
        return false;
    }
    catch (...)
    {
        if (!own)
            throw;
        // A failed growth may have left the environment without a map: never keep such an environment
        // behind an open store. Re-open it (or end up closed when that fails too) and report the failure.
        std::exception_ptr failure = std::current_exception();
        ReopenEnvironment();
        std::rethrow_exception(failure);
    }
}

void LMDBStore::Expand(MDB_env* env, uint64_t newSize, bool own)
{
    LOG_DEBUG(*static_cast<Logger*>(this), "Expanding LMDB to ", newSize);
    if (!own)
    {
        TryExpand(env, newSize);
        return;
    }

    // A running backup reads the map: cancel it and wait. Backups are refused for the length of the growth
    // only; a flag of its own keeps that apart from a Close or DisableBackup meanwhile, which must stay.
    m_backupPaused.store(true);
    while (m_backupRunning.load())
        std::this_thread::sleep_for(BACKUP_WAIT_POLL);
    ScopeExit resume([this] { m_backupPaused.store(false); });

    {
        // Growth unmaps the map: every read transaction begun earlier ends here, and nothing reads or
        // writes the map while it moves.
        std::unique_lock mapLock(m_shared->mapLock);
        m_shared->InvalidateAll();
        TryExpand(env, newSize);
    }
    MDB_envinfo info{};
    const uint64_t mapSize = mdb_env_info(env, &info) == 0 ? info.me_mapsize : newSize;
    {
        std::lock_guard guard(m_statsMutex);
        m_stats.lmdbStats->mapSize = mapSize;
        ++m_stats.lmdbStats->expansions;
    }
    LOG_DEBUG(*static_cast<Logger*>(this), "Finished expanding LMDB to ", newSize);
}

void LMDBStore::TryExpand(MDB_env* env, uint64_t newSize)
{
    ProcessLMDBReturnCode<IoException>(mdb_env_set_mapsize(env, newSize), nullptr);
}

void LMDBStore::DisableBackup()
{
    m_backupDisabled.store(true);
    while (m_backupRunning.load())
        std::this_thread::sleep_for(BACKUP_WAIT_POLL);
}

// ---- reads -------------------------------------------------------------------------------------------------

std::shared_ptr<LMDBReadTransaction> LMDBStore::MakeTransaction() const
{
    MDB_env* env = RequireEnv();
    const int32_t generation = m_shared->generation.load();
    MDB_txn* txn = nullptr;
    ProcessLMDBReturnCode<IoException>(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), &m_shared->fatalErrorHandler);
    m_shared->readTransactions.fetch_add(1);
    try
    {
        return std::make_shared<LMDBReadTransaction>(m_shared, generation, txn);
    }
    catch (...)
    {
        mdb_txn_abort(txn);
        m_shared->readTransactions.fetch_sub(1);
        throw;
    }
}

std::shared_ptr<LMDBReadTransaction> LMDBStore::TransactionFor(const SnapshotHandle* snapshot) const
{
    if (!snapshot)
        return MakeTransaction();
    const auto& handle = dynamic_cast<const LMDBSnapshotHandle&>(*snapshot);
    handle.Transaction()->EnsureIsValid();
    return handle.Transaction();
}

bool LMDBStore::Find(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot, MemRange* copied) const
{
    const uint64_t maxKeySize = m_maxKeySize.load();
    if (key.Size() > maxKeySize && maxKeySize != 0)
        VELOR_THROW(std::invalid_argument("Key size is too large."), key.Size(), maxKeySize);
    if (key.Size() == 0)
        VELOR_THROW(std::invalid_argument("Key cannot be empty"));

    std::shared_lock mapLock(m_shared->mapLock);
    MDB_txn* txn = nullptr;
    MDB_txn* ownTxn = nullptr;
    if (snapshot)
    {
        const auto& handle = dynamic_cast<const LMDBSnapshotHandle&>(*snapshot);
        handle.Transaction()->EnsureIsValid();
        txn = handle.Transaction()->Txn();
    }
    else
    {
        // A transaction of one lookup lives only under this lock: nothing of it can outlive the map.
        MDB_env* env = RequireEnv();
        ProcessLMDBReturnCode<IoException>(mdb_txn_begin(env, nullptr, MDB_RDONLY, &ownTxn),
                                           &m_shared->fatalErrorHandler);
        txn = ownTxn;
    }
    ScopeExit abortAtEnd(
        [ownTxn]
        {
            if (ownTxn)
                mdb_txn_abort(ownTxn);
        });

    MDB_val k = ToVal(key);
    MDB_val v{};
    const int rc = mdb_get(txn, m_dbi, &k, &v);
    if (rc == MDB_NOTFOUND)
        return false;
    ProcessLMDBReturnCode<IoException>(rc, &m_shared->fatalErrorHandler);
    if (out)
    {
        // Copied while the transaction that found the value is alive.
        *copied = out->Copy(MemRange(static_cast<const char*>(v.mv_data), v.mv_size), 0, 0);
    }
    return true;
}

MemRange LMDBStore::Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const
{
    VELOR_PROFILE_FUNCTION();
    MemRange copied;
    if (!Find(key, out, snapshot, &copied))
        VELOR_THROW(std::out_of_range("Key not found"));
    return copied;
}

bool LMDBStore::Exists(MemRange key, const SnapshotHandle* snapshot) const
{
    VELOR_PROFILE_FUNCTION();
    m_finds.fetch_add(1);
    return Find(key, nullptr, snapshot, nullptr);
}

// ---- writes ------------------------------------------------------------------------------------------------

void LMDBStore::Put(MemRange key, MemRange value)
{
    VELOR_PROFILE_FUNCTION();
    RequireEnv();
    LMDBWriteBatch batch(this, m_maxKeySize.load(), m_comparator);
    batch.Put(key, value);
    Commit(batch, nullptr);
}

void LMDBStore::Delete(MemRange key)
{
    VELOR_PROFILE_FUNCTION();
    RequireEnv();
    LMDBWriteBatch batch(this, m_maxKeySize.load(), m_comparator);
    batch.Delete(key);
    Commit(batch, nullptr);
}

std::shared_ptr<WriteBatch> LMDBStore::CreateWriteBatch()
{
    VELOR_PROFILE_FUNCTION();
    RequireEnv();
    return std::make_shared<LMDBWriteBatch>(this, m_maxKeySize.load(), m_comparator);
}

void LMDBStore::CommitWrites(std::shared_ptr<WriteBatch> batch)
{
    VELOR_PROFILE_FUNCTION();
    auto& lmdbBatch = dynamic_cast<LMDBWriteBatch&>(*batch);
    if (lmdbBatch.GetStore() != this)
        VELOR_THROW(InvalidArgumentException("The write batch was made by another store."));
    if (lmdbBatch.GetCount() == 0)
        return;
    Commit(lmdbBatch, nullptr);
}

// ---- iterators and snapshots -----------------------------------------------------------------------------

std::unique_ptr<KeyStoreIterator> LMDBStore::GetIterator(const KeyRange& range, const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    const auto start = std::chrono::steady_clock::now();
    m_getIterators.fetch_add(1);
    ScopeExit addTime([this, start] { m_totalGetIteratorTime.fetch_add(ElapsedMicros(start)); });
    std::shared_lock mapLock(m_shared->mapLock);
    return std::make_unique<LMDBIterator>(TransactionFor(snapshot), m_dbi, range, m_comparator);
}

std::unique_ptr<KeyStoreReverseIterator> LMDBStore::GetReverseIterator(const KeyRange& range,
                                                                       const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    const auto start = std::chrono::steady_clock::now();
    m_getIterators.fetch_add(1);
    ScopeExit addTime([this, start] { m_totalGetIteratorTime.fetch_add(ElapsedMicros(start)); });
    std::shared_lock mapLock(m_shared->mapLock);
    return std::make_unique<LMDBReverseIterator>(TransactionFor(snapshot), m_dbi, range, m_comparator);
}

std::unique_ptr<SnapshotHandle> LMDBStore::CreateSnapshot()
{
    VELOR_PROFILE_FUNCTION();
    std::shared_lock mapLock(m_shared->mapLock);
    return std::make_unique<LMDBSnapshotHandle>(MakeTransaction());
}

KeyStoreSnapshotScope LMDBStore::CreateSnapshotScope()
{
    return KeyStoreSnapshotScope();
}

void LMDBStore::ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle)
{
    VELOR_PROFILE_FUNCTION();
    if (handle && !dynamic_cast<LMDBSnapshotHandle*>(handle.get()))
        VELOR_THROW(InvalidArgumentException("The snapshot was made by another store."));
    handle.reset();
}

// ---- backup ------------------------------------------------------------------------------------------------

void LMDBStore::PrepareBackupTarget(const fs::path& target)
{
    // A backup is a fresh environment: the files of an earlier backup are removed so that nothing of it
    // mixes with the copy; a target that holds anything else is refused rather than emptied.
    boost::system::error_code ec;
    if (!m_path.empty() && fs::exists(target, ec) && fs::exists(m_path, ec) && fs::equivalent(target, m_path, ec))
        VELOR_THROW(InvalidArgumentException("The backup target is the store's own directory."), target.string());
    if (!fs::exists(target, ec))
        return;
    if (!fs::is_directory(target, ec))
        VELOR_THROW(InvalidArgumentException("The backup target is not a directory."), target.string());
    for (const char* name : {DATA_FILE_NAME, LOCK_FILE_NAME})
    {
        fs::remove(target / name, ec);
        if (ec)
            VELOR_THROW(InitException("Failed to remove an earlier backup"), (target / name).string(), ec.message());
    }
    if (!fs::is_empty(target, ec))
        VELOR_THROW(InvalidArgumentException("The backup target is not empty."), target.string());
}

void LMDBStore::Backup(const fs::path& target)
{
    VELOR_PROFILE_FUNCTION();
    // Mark the backup running before looking at the disabled flag: Close and DisableBackup set the flag
    // before they look at the running mark, so either the backup sees the flag or they wait for it.
    bool expected = false;
    if (!m_backupRunning.compare_exchange_strong(expected, true))
        VELOR_THROW(InvalidStateException("A backup of this store is already running."), target.string());
    ScopeExit clearRunning([this] { m_backupRunning.store(false); });
    if (m_backupDisabled.load() || m_backupPaused.load())
        VELOR_THROW(SystemException("Backup is forbidden."));
    RequireEnv();

    LOG_NOTICE(*static_cast<Logger*>(this), "Begin backup metadata.");
    PrepareBackupTarget(target);
    BackupEnv backup;
    SetUpEnvironment(&backup.env, target, INITIAL_DB_SIZE, DEFAULT_ENV_FLAGS, ResourcePolicy::Reuse, false);
    OpenUpDb(&backup.env, &backup.dbi);
    ScopeExit closeBackupEnv(
        [&backup]
        {
            mdb_dbi_close(backup.env, backup.dbi);
            mdb_env_close(backup.env);
        });

    BeginBackup(backup.env, backup.dbi);
    m_backupRunning.store(false);
    if (mdb_env_sync(backup.env, 1) != 0)
        VELOR_THROW(SystemException("Could not flush backup lmdb."), target.string());
    LOG_NOTICE(*static_cast<Logger*>(this), "Metadata backup successfully finished.");
}

void LMDBStore::BeginBackup(MDB_env* env, MDB_dbi dbi)
{
    const auto maxKeySize = static_cast<uint64_t>(mdb_env_get_maxkeysize(env));
    auto iterator = GetIterator(KeyRange(), nullptr);
    BackupEnv backup{env, dbi};
    while (iterator->IsValid())
    {
        LMDBWriteBatch batch(env, dbi, maxKeySize, m_comparator, &m_shared->fatalErrorHandler);
        for (uint64_t n = 0; n < m_backupBatchSize && iterator->IsValid(); ++n)
        {
            batch.Put(iterator->GetKey(), iterator->GetValue());
            if (m_backupDisabled.load() || m_backupPaused.load())
            {
                m_backupRunning.store(false);
                LOG_WARNING(*static_cast<Logger*>(this), "Backup canceled.");
                VELOR_THROW(SystemException("Backup canceled."));
            }
            iterator->MoveNext();
        }
        Commit(batch, &backup);
    }
}
