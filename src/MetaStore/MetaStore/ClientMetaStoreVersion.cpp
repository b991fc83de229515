#include "MetaStore/MetaStore/ClientMetaStoreVersion.h"

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/VersionSpace.h"

ClientMetaStoreVersion::ClientMetaStoreVersion(const Logger* parent, NodeId node)
    : MetaStoreVersion(parent, node, false)
{
}

void ClientMetaStoreVersion::Create()
{
    MetaStoreVersion::Create();
    m_synchronizerTime = FindBelow<MetaStoreSynchronizerTime>();
}

Version ClientMetaStoreVersion::RemoteOurTime() const
{
    return m_synchronizerTime ? m_synchronizerTime->GetOurTimeRemote() : Version::Zero;
}

void ClientMetaStoreVersion::RetrieveOurTime()
{
    MetaStoreVersion::RetrieveOurTime();
    const Version remote = RemoteOurTime();
    if (remote.GetNodeId() != m_nodeId)
    {
        // A record of another node would stamp our commits with its id; it is not ours to adopt.
        if (remote != Version::Zero)
            LOG_WARNING(GetLogger(), "Ignoring the hub's time of another node: ", remote.ToString(),
                        " (this node: ", uint32_t(m_nodeId), ")");
        return;
    }
    if (m_ourTime < remote)
        m_ourTime = remote;
}

void ClientMetaStoreVersion::OnCommitUpdates(const MetaStoreUpdatesList& updates)
{
    for (MetaStoreUpdates* batch : updates)
    {
        const MetaStoreUpdates::UpdateOrigin origin = batch->GetOrigin();
        if (origin == MetaStoreUpdates::RemoteTime || origin == MetaStoreUpdates::RemoteData)
        {
            HandleRemoteUpdates(batch);
            continue;
        }
        for (MetaStoreUpdate& update : *batch)
            if (update.key.GetKeySpace() == KeyPartition::App)
                CreateDeletionRecord(origin, update);
    }
}

void ClientMetaStoreVersion::HandleRemoteUpdates(MetaStoreUpdates* batch)
{
    const bool remoteTime = batch->GetOrigin() == MetaStoreUpdates::RemoteTime;
    std::optional<Version> remote;
    for (auto it = batch->begin(); it != batch->end();)
    {
        MetaStoreUpdate& update = *it;
        if (remoteTime && update.IsPut() && update.key.GetKeySpace() <= KeyPartition::LAST_APP_VISIBLE &&
            VersionSpace::KeyHelper::IsDeletedState(update.value))
        {
            if (!update.oldValue)
            {
                it = batch->Erase(it);
                continue;
            }
            update.operation = KeyStoreOperation::Delete;
            update.value = BoxedValue();
            ++it;
            continue;
        }
        if (update.IsPut())
        {
            if (const std::optional<Version> mod = update.value.GetModTime())
            {
                if (mod->GetNodeId() != m_nodeId)
                    update.value.ResetModTime();
                else
                {
                    if (!remote)
                        remote = RemoteOurTime();
                    // The hub's time of another node says nothing about our stamps.
                    if (remote->GetNodeId() == m_nodeId && *mod < *remote)
                        update.value.ResetModTime();
                }
            }
        }
        ++it;
    }
}
