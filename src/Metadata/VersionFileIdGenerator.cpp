#include "Metadata/VersionFileIdGenerator.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleKeyStore.h"

namespace
{
const Logger& MainLogger()
{
    static const Logger logger("");
    return logger;
}
} // namespace

VersionFileIdGenerator::VersionFileIdGenerator(TupleKeyStore* store, NodeId node, std::optional<Version> hint,
                                               std::vector<std::pair<FileIdEntry, FileId>> preassigned)
    : m_store(store), m_next(node, 0), m_persisted(node, 0), m_hint(hint), m_preassigned(std::move(preassigned))
{
    if (!m_store)
        VELOR_THROW(InvalidArgumentException("The file id generator needs a key store"));
}

Tuple VersionFileIdGenerator::MakeKey(NodeId node)
{
    return Tuple::Make(uint8_t(0), uint8_t(5), uint32_t(node));
}

void VersionFileIdGenerator::Open()
{
    Load();
}

void VersionFileIdGenerator::Close()
{
    if (m_next == m_persisted)
        return;
    PersistExact();
}

FileId VersionFileIdGenerator::Generate(const FileIdEntry& entry)
{
    for (const auto& [reserved, id] : m_preassigned)
        if (reserved == entry)
            return id;
    PersistUpperBound();
    const FileId result(m_next);
    m_next = GetNext(result).GetVersion();
    return result;
}

FileId VersionFileIdGenerator::GetNext(const FileId& id) const
{
    if (id.IsNil())
        return FileId(m_next);
    return FileId(Version(NodeId(id.GetVersion().GetNodeId()), id.GetVersion().GetValue() + 1));
}

void VersionFileIdGenerator::Load()
{
    const NodeId node(m_next.GetNodeId());
    auto it = m_store->GetIterator(KeyRangeQuery::MakeSingleton(MakeKey(node)));
    it->MoveFirst();
    if (it->IsValid())
        m_next = it->GetValue().Get(0).AsVersion();
    else
        m_next = Version(node, 1);
    m_persisted = m_next;

    if (!m_hint)
    {
        LOG_INFO(MainLogger(), "Loaded next file ID: ", m_next.ToString());
        return;
    }
    ValidateHint();
    if (m_next < *m_hint)
    {
        const Version loaded = m_next;
        m_next = Version(node, m_hint->GetValue());
        LOG_INFO(MainLogger(), "Using hinted next file ID: ", m_next.ToString(),
                 " (instead of loaded one: ", loaded.ToString(), ")");
        PersistExact();
    }
    else
    {
        LOG_INFO(MainLogger(), "Hinted next file ID (", m_hint->ToString(), ") is not larger than the persisted one (",
                 m_next.ToString(), ")");
    }
}

void VersionFileIdGenerator::ValidateHint() const
{
    if (m_hint->GetNodeId() != m_next.GetNodeId())
        VELOR_THROW(AssertionFailedException("Node ID mismatch between hinted next file ID and persisted one"));
}

void VersionFileIdGenerator::PersistExact()
{
    Persist(m_next);
    LOG_INFO(MainLogger(), "Persisted next file ID: ", m_next.ToString());
}

void VersionFileIdGenerator::PersistUpperBound()
{
    if (m_next < m_persisted)
        return;
    const Version bound(NodeId(m_next.GetNodeId()), m_next.GetValue() + PersistStep);
    LOG_DEBUG(MainLogger(), "Persisted next file ID: ", bound.ToString());
    Persist(bound);
}

void VersionFileIdGenerator::Persist(const Version& version)
{
    auto batch = m_store->CreateWriteBatch();
    batch->Put(MakeKey(NodeId(m_next.GetNodeId())), Tuple::Make(version));
    m_store->Commit(batch);
    m_store->Flush();
    m_persisted = version;
}
