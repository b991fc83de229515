#include "KeyStore/MemKeyStore/TerminatingKeyStore.h"

#include "KeyStore/MemKeyStore/TerminationScope.h"

#include <exception>
#include <stdexcept>

#include "Common/Exception/CommonExceptions.h"

#define VELOR_TERMINATING_FORWARD(call)                                                                                \
    TerminationScope scope(m_policy);                                                                                  \
    return m_inner->call

// A full disk passes the scope without firing it.
#define VELOR_TERMINATING_WRITE(call)                                                                                  \
    std::exception_ptr full;                                                                                           \
    {                                                                                                                  \
        TerminationScope scope(m_policy);                                                                              \
        try                                                                                                            \
        {                                                                                                              \
            m_inner->call;                                                                                             \
            return;                                                                                                    \
        }                                                                                                              \
        catch (const NotEnoughDiskSpaceException&)                                                                     \
        {                                                                                                              \
            full = std::current_exception();                                                                           \
        }                                                                                                              \
    }                                                                                                                  \
    std::rethrow_exception(full)

MemRange TerminatingKeyStore::Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const
{
    // A missing key is an answer, not a failure of the store: it passes the scope without firing it.
    std::exception_ptr notFound;
    {
        TerminationScope scope(m_policy);
        try
        {
            return m_inner->Get(key, out, snapshot);
        }
        catch (const std::out_of_range&)
        {
            notFound = std::current_exception();
        }
    }
    std::rethrow_exception(notFound);
}

bool TerminatingKeyStore::Exists(MemRange key, const SnapshotHandle* snapshot) const
{
    VELOR_TERMINATING_FORWARD(Exists(key, snapshot));
}

void TerminatingKeyStore::Put(MemRange key, MemRange value)
{
    VELOR_TERMINATING_WRITE(Put(key, value));
}

void TerminatingKeyStore::Delete(MemRange key)
{
    VELOR_TERMINATING_WRITE(Delete(key));
}

std::shared_ptr<WriteBatch> TerminatingKeyStore::CreateWriteBatch()
{
    VELOR_TERMINATING_FORWARD(CreateWriteBatch());
}

void TerminatingKeyStore::CommitWrites(std::shared_ptr<WriteBatch> batch)
{
    VELOR_TERMINATING_WRITE(CommitWrites(std::move(batch)));
}

std::unique_ptr<KeyStoreIterator> TerminatingKeyStore::GetIterator(const KeyRange& range,
                                                                   const SnapshotHandle* snapshot)
{
    VELOR_TERMINATING_FORWARD(GetIterator(range, snapshot));
}

std::unique_ptr<KeyStoreReverseIterator> TerminatingKeyStore::GetReverseIterator(const KeyRange& range,
                                                                                 const SnapshotHandle* snapshot)
{
    VELOR_TERMINATING_FORWARD(GetReverseIterator(range, snapshot));
}

std::unique_ptr<SnapshotHandle> TerminatingKeyStore::CreateSnapshot()
{
    VELOR_TERMINATING_FORWARD(CreateSnapshot());
}

KeyStoreSnapshotScope TerminatingKeyStore::CreateSnapshotScope()
{
    VELOR_TERMINATING_FORWARD(CreateSnapshotScope());
}

void TerminatingKeyStore::ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle)
{
    VELOR_TERMINATING_FORWARD(ReleaseSnapshot(std::move(handle)));
}

void TerminatingKeyStore::Flush()
{
    VELOR_TERMINATING_WRITE(Flush());
}

std::shared_ptr<const KeyComparator> TerminatingKeyStore::GetComparator()
{
    VELOR_TERMINATING_FORWARD(GetComparator());
}

KeyStoreStats TerminatingKeyStore::GetStats()
{
    VELOR_TERMINATING_FORWARD(GetStats());
}

void TerminatingKeyStore::DeleteAll()
{
    VELOR_TERMINATING_FORWARD(DeleteAll());
}

void TerminatingKeyStore::Backup(const boost::filesystem::path& target)
{
    VELOR_TERMINATING_FORWARD(Backup(target));
}

void TerminatingKeyStore::DisableBackup()
{
    VELOR_TERMINATING_FORWARD(DisableBackup());
}

void TerminatingKeyStore::Reconfigure(const Config::SettingList& settings)
{
    VELOR_TERMINATING_FORWARD(Reconfigure(settings));
}
