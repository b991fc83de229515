#include "KeyStore/V3/VersionedKeyStore/FullSyncUpdater.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"

#include <typeinfo>

namespace V3
{
namespace
{
// Adapts the byte-level index iterator for SkipKeysPastLimit.
struct OursView : TupleIterator
{
    KeyStoreIterator* it;
    explicit OursView(KeyStoreIterator* i) : it(i) {}
    bool IsValid() const override { return it && it->IsValid(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return ConstTuple(it->GetKey()); }
    ConstTuple GetValue() const override { return ConstTuple(it->GetValue()); }
    void MoveFirst() override { it->MoveFirst(); }
    void MoveNext() override { it->MoveNext(); }
};
} // namespace

FullSyncUpdater::FullSyncUpdater(const Context& context) : Logger("FullSyncUpdater"), m_context(context)
{
    LOG_DEBUG(*this, "Created full sync updater, progress == ", m_context.progress, " (nodeId: ", m_context.nodeId,
              ").");
}

bool FullSyncUpdater::PastLimit(const Version& version) const
{
    return m_context.limit[version.GetNodeId()] < version.GetValue();
}

void FullSyncUpdater::SkipKeysPastLimit(TupleIterator* it, const char* name, bool)
{
    while (it->IsValid() && PastLimit(KeySpace::GetRecordVersion(it->GetKey())))
    {
        LOG_TRACE(*this, "Skipping ", name, ": ", it->GetKey(), " (after the limit, nodeId: ", m_context.nodeId, ")");
        it->MoveNext();
    }
}

void FullSyncUpdater::OpenOurs(const MemRange& from)
{
    m_ours = m_context.store->GetIterator(
        KeyRange(from, Tuple::Make(KeySpaceId::Version, TupleElementMaxType{}).ToMemRange()));
}

void FullSyncUpdater::Commit(const Committed& onCommitted)
{
    if (m_batch->GetCount())
        m_context.store->CommitWrites(m_batch);
    m_batch = m_context.store->CreateWriteBatch();
    if (!m_deleted.empty())
    {
        onCommitted(m_deleted);
        m_deleted.clear();
    }
}

Version FullSyncUpdater::HandleUpdates(TupleIterator* theirKeys, const VersionVector& updateTime,
                                       const Committed& onCommitted)
{
    LOG_DEBUG(*this, "Applying full sync updates: updateTime == ", updateTime);
    m_batch = m_context.store->CreateWriteBatch();
    OpenOurs(Tuple::Make(KeySpaceId::Version, m_context.progress, TupleElementMinType{}).ToMemRange());
    OursView ours(m_ours.get());
    SkipKeysPastLimit(&ours, "our key", true);
    SkipKeysPastLimit(theirKeys, "their key", false);

    Version lastSeen;
    while (OursValid() && theirKeys->IsValid())
    {
        const ConstTuple ourVersionKey(m_ours->GetKey());
        const Tuple theirVersionKey = KeySpace::ToVersionKey(theirKeys->GetKey());
        lastSeen = theirVersionKey.Get(1).AsVersion();
        if (PastLimit(lastSeen))
            VELOR_THROW(InternalErrorException("Full sync tries to process key after the limit!"), lastSeen);
        LOG_TRACE(*this, "Analyzing: our key == ", ourVersionKey, "; their key == ", theirVersionKey);
        if (KeySpaceVersion::LessThan(theirVersionKey, ourVersionKey))
        {
            LOG_TRACE(*this, "Skipping their key: ", theirKeys->GetKey(), " (nodeId: ", m_context.nodeId, ")");
            theirKeys->MoveNext();
            SkipKeysPastLimit(theirKeys, "their key", false);
            ++m_context.stats->locallyUpdatedKeys;
        }
        else if (ourVersionKey.Compare(theirVersionKey, true) != 0)
            DeleteOurKey(onCommitted);
        else
        {
            LOG_TRACE(*this, "Skipping both (equal) keys...");
            LOG_TRACE(*this, "Skipping our key: ", ourVersionKey, " (nodeId: ", m_context.nodeId, ")");
            m_ours->MoveNext();
            OursView view(m_ours.get());
            SkipKeysPastLimit(&view, "our key", true);
            LOG_TRACE(*this, "Skipping their key: ", theirKeys->GetKey(), " (nodeId: ", m_context.nodeId, ")");
            theirKeys->MoveNext();
            SkipKeysPastLimit(theirKeys, "their key", false);
            ++m_context.stats->matchingKeys;
        }
    }
    while (OursValid() && ConstTuple(m_ours->GetKey()).Get(1).AsVersion() == lastSeen)
        DeleteOurKey(onCommitted);
    if (updateTime.Equal(m_context.limit))
        while (OursValid())
            DeleteOurKey(onCommitted);

    const Version progress = OursValid() ? ConstTuple(m_ours->GetKey()).Get(1).AsVersion() : Version::Zero;
    m_ours.reset();
    Commit(onCommitted);
    m_batch.reset();
    return progress;
}

void FullSyncUpdater::DeleteOurKey(const Committed& onCommitted)
{
    const Tuple ourVersionKey{ConstTuple(m_ours->GetKey())};
    LOG_TRACE(*this, "Deleting key: ", ourVersionKey, " (nodeId: ", m_context.nodeId, ").");
    const Version version = ourVersionKey.Get(1).AsVersion();
    if (PastLimit(version))
        VELOR_THROW(InternalErrorException("Trying to delete a local key during full sync after the limit!"), version);
    const MemRange kindBytes = m_ours->GetValue();
    if (kindBytes.Size() < 1)
        VELOR_THROW(std::bad_cast(), "empty version index value: ", ourVersionKey);
    const char kind = kindBytes.Data()[0];
    const Tuple stateKey = KeySpaceVersion::ToRecordKey(ourVersionKey, static_cast<uint8_t>(kind));

    auto state = m_context.store->GetIterator(KeyRange(stateKey, stateKey));
    if (state->IsValid())
    {
        m_deleted.emplace_back(stateKey, Tuple(ConstTuple(state->GetValue())));
        LOG_TRACE(*this, "Deleting ourVersionKey=", ourVersionKey, ", ourKey=", stateKey);
        m_batch->Delete(ourVersionKey.ToMemRange(), MemRange(&kind, 1));
        m_batch->Delete(stateKey.ToMemRange(), state->GetValue());
    }
    else
    {
        // A dangling index record: failing here would fail every retry at the same record.
        LOG_WARNING(*this, "Deleting version index record without its state record: ", ourVersionKey);
        m_batch->Delete(ourVersionKey.ToMemRange(), MemRange(&kind, 1));
    }
    state.reset();

    m_ours->MoveNext();
    if (m_batch->GetCount() >= WRITE_BATCH_MAX_ELEMENTS)
    {
        if (!OursValid())
        {
            m_ours.reset();
            Commit(onCommitted);
        }
        else
        {
            const MutableBuffer resume(m_ours->GetKey());
            m_ours.reset();
            Commit(onCommitted);
            OpenOurs(resume.ToMemRange());
        }
    }
    ++m_context.stats->deletedKeys;
    OursView view(m_ours.get());
    SkipKeysPastLimit(&view, "our key", true);
}
} // namespace V3
