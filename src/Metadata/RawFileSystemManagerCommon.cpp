#include "Metadata/RawFileSystemManagerCommon.h"

#include <set>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/V4/BwdKvHelper.h"

RawFileSystemManagerCommon::RawFileSystemManagerCommon(TupleKeyStore* store, const NodeKvHelper* nodeKv, bool metaRefs)
    : m_store(store), m_nodeKv(nodeKv), m_metaRefs(metaRefs)
{
    if (!m_store || !m_nodeKv)
        VELOR_THROW(InvalidArgumentException("The raw file system manager needs a key store and codecs"));
}

std::unique_ptr<TupleIterator> RawFileSystemManagerCommon::Read(const TupleRange& range) const
{
    auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    it->MoveFirst();
    return it;
}

FileId RawFileSystemManagerCommon::GetParentId(const FileId& link) const
{
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(link)));
    if (!it->IsValid())
        VELOR_THROW(InvalidKeyException("Invalid key."));
    return NodeKvHelper::BwdBase::ParseParentLinkId(it->GetKey()).ToFileId();
}

bool RawFileSystemManagerCommon::IsInSubtree(const FileId& ancestor, const FileId& entry) const
{
    if (FsUtils::IsRootId(entry) || entry == ancestor)
        return false;
    std::set<FileId> seen{entry};
    FileId p = GetParentId(entry);
    while (!FsUtils::IsRootId(p))
    {
        if (p == ancestor)
            return true;
        if (!seen.insert(p).second)
            VELOR_THROW(InvalidKeyException("Invalid key."));
        p = GetParentId(p);
    }
    return FsUtils::IsRootId(ancestor);
}

std::vector<RawFileSystemManagerCommon::PurgeEntryItem>
RawFileSystemManagerCommon::EnumerateSubtree(const FileId& root, const FileId* parentHint) const
{
    std::vector<PurgeEntryItem> items;
    FileId parent;
    if (parentHint)
        parent = *parentHint;
    else
    {
        try
        {
            parent = GetParentId(root);
        }
        catch (const InvalidKeyException&)
        {
            return items;
        }
    }
    const auto& fwd = m_nodeKv->Fwd();
    Tuple rootKey;
    for (auto it = Read(NodeKvHelper::FwdBase::MakeKeyRange(LinkId(parent))); it->IsValid(); it->MoveNext())
        if (fwd.ParseLinkId(it->GetValue()) == LinkId(root))
        {
            rootKey = Tuple(it->GetKey());
            break;
        }
    if (rootKey.IsEmpty())
        return items;

    // Entries in pre-order with the children taken last to first; reversed, that is the post-order with
    // siblings in key order.
    std::vector<Tuple> pending{rootKey};
    std::set<LinkId> seen;
    while (!pending.empty())
    {
        const Tuple key = std::move(pending.back());
        pending.pop_back();
        auto it = Read(TupleRange::MakeSingleton(key));
        if (!it->IsValid())
            continue;
        const ConstTuple value = it->GetValue();
        PurgeEntryItem item;
        item.linkId = fwd.ParseLinkId(value);
        if (!seen.insert(item.linkId).second)
            continue;
        item.id = fwd.ParseINodeId(value);
        item.type = NodeKvHelper::FwdBase::ParseType(value);
        item.fwdKey = key;
        if (item.type == FsEntry::Dir)
            for (auto child = Read(NodeKvHelper::FwdBase::MakeKeyRange(item.linkId)); child->IsValid();
                 child->MoveNext())
                pending.emplace_back(child->GetKey());
        items.push_back(std::move(item));
    }
    // Children were pushed in key order, so they came off the stack last to first.
    return std::vector<PurgeEntryItem>(std::make_move_iterator(items.rbegin()), std::make_move_iterator(items.rend()));
}

void RawFileSystemManagerCommon::PurgeEntry(const PurgeEntryItem& item) const
{
    auto batch = m_store->CreateWriteBatch();
    batch->Delete(item.fwdKey);
    if (m_metaRefs)
        batch->Delete(MetaRefKvHelper::MakeKey(item.linkId, item.id));
    m_store->Commit(batch);
}

RawFileSystemManagerCommon::QueryDirResult RawFileSystemManagerCommon::QueryDir(const FileId& dir) const
{
    QueryDirResult result;
    auto it = Read(NodeKvHelper::FwdBase::MakeKeyRange(LinkId(dir)));
    result.isOffline = it->IsOffline();
    for (; it->IsValid(); it->MoveNext())
    {
        QueryDirItem item;
        ParseFsEntry(it->GetKey(), it->GetValue(), &item);
        result.items.push_back(std::move(item));
    }
    return result;
}

void RawFileSystemManagerCommon::ParseFsEntry(const ConstTuple& key, const ConstTuple& value, QueryDirItem* item) const
{
    MutableBuffer name;
    NodeKvHelper::FwdBase::ParseValueParamsBase params(&name, &item->linkId, &item->fileId, &item->type, nullptr,
                                                       nullptr);
    m_nodeKv->Fwd().ParseValueCommon(value, &params);
    item->encryptedName = name.ToString();
    item->iv = NodeKvHelper::FwdBase::ParseIv(key);
}

RawFileSystemManagerCommon::FsEntryResult RawFileSystemManagerCommon::ReadFsEntry(const FileId& entry) const
{
    FsEntryResult result;
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(entry)));
    result.isOffline = it->IsOffline();
    if (it->IsValid())
    {
        result.id = entry;
        result.parentId = NodeKvHelper::BwdBase::ParseParentLinkId(it->GetKey()).ToFileId();
        result.type = m_nodeKv->Bwd().ParseType(it->GetValue());
    }
    return result;
}

bool RawFileSystemManagerCommon::TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type) const
{
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(entry)));
    if (!it->IsValid())
        return false;
    *parent = NodeKvHelper::BwdBase::ParseParentLinkId(it->GetKey()).ToFileId();
    *type = m_nodeKv->Bwd().ParseType(it->GetValue());
    return true;
}

bool RawFileSystemManagerCommon::TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv,
                                                 BasicMutableBuffer* encName, BasicMutableBuffer* encKey) const
{
    if (!dynamic_cast<const V4::BwdKvHelper*>(&m_nodeKv->Bwd()))
        return TryGetEntryInfo(entry, parent, nullptr, iv, encName, encKey, nullptr, nullptr);
    // Format V4: the backward value holds the name and the one entry key.
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(entry)));
    if (!it->IsValid())
        return false;
    LinkId parentLink;
    MutableBuffer prefix;
    NodeKvHelper::BwdBase::ParseKey(it->GetKey(), &parentLink, nullptr, &prefix);
    *parent = parentLink.ToFileId();
    *iv = NodeKvHelper::Hmac::PrefixToIv(prefix.ToMemRange());
    m_lastValue = Tuple(it->GetValue());
    V4::BwdKvHelper::ParseValueParams params(encName, encKey);
    m_nodeKv->Bwd().ParseValue(m_lastValue, &params);
    return true;
}

bool RawFileSystemManagerCommon::TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type,
                                                 std::string* iv, BasicMutableBuffer* encName,
                                                 BasicMutableBuffer* encFwdKey, std::optional<MutableBuffer>* encBwdKey,
                                                 BasicMutableBuffer* encParentBwdKey) const
{
    auto it = Read(NodeKvHelper::BwdBase::MakeKeyRange(LinkId(entry)));
    if (!it->IsValid())
        return false;
    LinkId parentLink;
    MutableBuffer prefix;
    NodeKvHelper::BwdBase::ParseKey(it->GetKey(), &parentLink, nullptr, &prefix);
    if (parent)
        *parent = parentLink.ToFileId();
    if (iv)
        *iv = NodeKvHelper::Hmac::PrefixToIv(prefix.ToMemRange());
    m_lastValue = Tuple(it->GetValue());
    const auto* bwd = dynamic_cast<const NodeKvHelper::BwdBaseV6Plus*>(&m_nodeKv->Bwd());
    if (!bwd)
        VELOR_THROW(
            InvalidStateException("The raw file system manager needs the backward codec of format V6 or later"));
    bwd->ParseValue(m_lastValue, encName, type, encFwdKey, encBwdKey, encParentBwdKey);
    return true;
}
