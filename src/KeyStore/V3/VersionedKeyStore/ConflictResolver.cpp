#include "KeyStore/V3/VersionedKeyStore/ConflictResolver.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateBatch.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateIterator.h"

namespace V3
{
std::string ToPrettyString(const KeyValueUpdate& update)
{
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    const ConstTuple& value = update.keyValue.value;
    for (size_t i = 0; i < value.Size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(value.Data()[i]);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return std::string("KeyValueUpdate1(") + (update.operation == KeyStoreOperation::Put ? "PUT" : "DELETE") + ", " +
           update.keyValue.key.ToPrettyString() + " -> (" + hex + "), " + update.version.ToString() + ")";
}

std::string ToPrettyString(const KeyValueUpdates& updates)
{
    std::string text = "TransactionUpdates(";
    if (!updates.empty())
    {
        text += "size=" + std::to_string(updates.size()) + "\n";
        for (const KeyValueUpdate& update : updates)
            text += "    " + ToPrettyString(update) + "\n";
    }
    return text + ")";
}

ConflictResolver::ConflictResolver(ConsistentKeyStoreBase* store, const VersionVector& ourSyncTime,
                                   const VersionVector& theirSyncTime, TupleIterator* theirTransaction,
                                   const std::vector<Conflict>& conflicts)
    : Logger("TransactionConflicts"), m_store(store), m_ourSyncTime(ourSyncTime), m_theirSyncTime(theirSyncTime),
      m_conflicts(conflicts)
{
    SetUpTxIds();
    theirTransaction->MoveFirst();
    m_theirUpdates = MakeUpdates(theirTransaction);

    const VersionVector from{m_ourTxId - 1};
    const VersionVector to{m_ourTxId};
    KeyStoreUpdateIterator ours(this, m_store, from, to, 0, std::chrono::milliseconds(0), {}, nullptr);
    m_ourUpdates = MakeUpdates(&ours);

    if (IsEnabled(LogLevel::Debug))
    {
        auto side = [&](const char* all, const char* nonConflicting, const KeyValueUpdates& updates,
                        const KeyValueUpdates& rest)
        {
            LOG_DEBUG(*this, all, updates.empty() ? " none." : ToPrettyString(updates));
            LOG_DEBUG(*this, nonConflicting, rest.empty() ? " none." : ToPrettyString(rest));
        };
        side("Our updates:", "Our non-conflicting:", m_ourUpdates, GetOurUpdates(NonConflicting));
        side("Their updates:", "Their non-conflicting:", m_theirUpdates, GetTheirUpdates(NonConflicting));
    }
}

void ConflictResolver::SetUpTxIds()
{
    LOG_WARNING(*this, "TransactionConflicts detected:");
    LOG_WARNING(*this, "Our sync time = ", m_ourSyncTime);
    LOG_WARNING(*this, "Their sync time = ", m_theirSyncTime);
    bool ourSideSpansSeveral = false;
    for (const Conflict& conflict : m_conflicts)
    {
        LOG_WARNING(*this, "Our key = ", ToPrettyString(conflict.ours));
        LOG_WARNING(*this, "Their key = ", ToPrettyString(conflict.theirs));
        if (m_ourTxId == Version::Zero)
            m_ourTxId = conflict.ours.version;
        else if (m_ourTxId != conflict.ours.version)
        {
            ourSideSpansSeveral = true;
            LOG_ERROR(*this, "Multiple transactions: ", m_ourTxId, "<->", conflict.ours.version);
        }
        if (m_theirTxId == Version::Zero)
            m_theirTxId = conflict.theirs.version;
        else if (m_theirTxId != conflict.theirs.version)
            VELOR_THROW(InternalErrorException("The conflict affects multiple transactions on their side."),
                        m_theirTxId, conflict.theirs.version);
    }
    if (ourSideSpansSeveral)
        VELOR_THROW(InternalErrorException("The conflict affects multiple transactions on our side."));
}

KeyValueUpdates ConflictResolver::MakeUpdates(TupleIterator* records) const
{
    KeyValueUpdates updates;
    for (; records->IsValid(); records->MoveNext())
        updates.push_back(KeyStoreUpdateBatch::MakeKvUpdate(records->GetKey(), records->GetValue()));
    return updates;
}

KeyValueUpdates ConflictResolver::Select(const KeyValueUpdates& updates, UpdatesFilter filter) const
{
    if (filter == All)
        return updates;
    KeyValueUpdates result;
    for (const KeyValueUpdate& update : updates)
    {
        bool inConflict = false;
        for (const Conflict& conflict : m_conflicts)
            inConflict = inConflict || update.keyValue.key.Compare(conflict.ours.keyValue.key, true) == 0 ||
                         update.keyValue.key.Compare(conflict.theirs.keyValue.key, true) == 0;
        if (!inConflict)
            result.push_back(update);
    }
    return result;
}

ResolvedTransactions DefaultConflictResolver::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    KeyValueUpdates resolved;
    for (KeyValueUpdate update : provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting))
    {
        update.version = Version::Zero;
        resolved.push_back(std::move(update));
    }
    for (const Conflict& conflict : provider.GetConflicts())
    {
        const bool oursPut = conflict.ours.operation == KeyStoreOperation::Put;
        const bool theirsPut = conflict.theirs.operation == KeyStoreOperation::Put;
        const KeyValueUpdate* winner;
        if (oursPut && theirsPut)
            winner = conflict.ours.version > conflict.theirs.version ? &conflict.ours : &conflict.theirs;
        else
            winner = !oursPut ? &conflict.ours : &conflict.theirs;
        KeyValueUpdate update = *winner;
        update.version = Version::Zero;
        resolved.push_back(std::move(update));
    }
    return ResolvedTransactions{std::move(resolved)};
}
} // namespace V3
