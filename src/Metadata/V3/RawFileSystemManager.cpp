#include "Metadata/V3/RawFileSystemManager.h"

#include <set>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/KvHelpers/V3/PathKvHelper.h"

namespace V3
{
RawFileSystemManager::RawFileSystemManager(TupleKeyStore* store) : m_store(store)
{
    if (!m_store)
        VELOR_THROW(InvalidArgumentException("The raw file system manager needs a key store"));
}

std::unique_ptr<TupleIterator> RawFileSystemManager::Read(const TupleRange& range) const
{
    auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    it->MoveFirst();
    return it;
}

Tuple RawFileSystemManager::FindFwdKey(const FileId& parent, const FileId& child, FsEntry::Type* type) const
{
    for (auto it = Read(PathKvHelper::GetFwdKeyRange(parent)); it->IsValid(); it->MoveNext())
    {
        FileId id;
        FsEntry::Type found = FsEntry::None;
        PathKvHelper::ParseFwdValue(it->GetValue(), nullptr, nullptr, &id, &found);
        if (id == child)
        {
            if (type)
                *type = found;
            return Tuple(it->GetKey());
        }
    }
    return Tuple();
}

std::vector<RawFileSystemManager::PurgeEntryItem> RawFileSystemManager::EnumerateSubtree(const FileId& root,
                                                                                         const FileId* parentHint) const
{
    std::vector<PurgeEntryItem> items;
    FileId parent;
    if (parentHint)
        parent = *parentHint;
    else
    {
        auto bwd = Read(TupleRange::MakeSingleton(PathKvHelper::MakeBwdKey(root)));
        if (!bwd->IsValid())
            return items;
        parent = PathKvHelper::GetParentIdFromBwdValue(bwd->GetValue());
    }
    const Tuple rootKey = FindFwdKey(parent, root, nullptr);
    if (rootKey.IsEmpty())
        return items;

    // Pre-order with the children pushed in key order (so taken last to first); reversed at the end, that
    // is the post-order with siblings in key order.
    std::vector<Tuple> pending{rootKey};
    std::set<FileId> seen;
    while (!pending.empty())
    {
        const Tuple key = std::move(pending.back());
        pending.pop_back();
        auto it = Read(TupleRange::MakeSingleton(key));
        if (!it->IsValid())
            continue;
        PurgeEntryItem item;
        PathKvHelper::ParseFwdValue(it->GetValue(), nullptr, nullptr, &item.id, &item.type);
        if (!seen.insert(item.id).second)
            continue;
        item.fwdKey = key;
        const FileId fwdParent = PathKvHelper::GetParentIdFromFwdKey(key);
        auto bwd = Read(TupleRange::MakeSingleton(PathKvHelper::MakeBwdKey(item.id)));
        if (bwd->IsValid())
        {
            if (PathKvHelper::GetParentIdFromBwdValue(bwd->GetValue()) != fwdParent)
                continue;
            item.parentId = fwdParent;
            item.bwdKey = Tuple(bwd->GetKey());
            PathKvHelper::BwdGetSharedTo(bwd->GetValue(), &item.sharedTo);
        }
        if (item.type == FsEntry::Dir)
            for (auto child = Read(PathKvHelper::GetFwdKeyRange(item.id)); child->IsValid(); child->MoveNext())
                pending.emplace_back(child->GetKey());
        items.push_back(std::move(item));
    }
    return std::vector<PurgeEntryItem>(std::make_move_iterator(items.rbegin()), std::make_move_iterator(items.rend()));
}

void RawFileSystemManager::PurgeEntry(const PurgeEntryItem& item) const
{
    auto batch = m_store->CreateWriteBatch();
    batch->Delete(item.fwdKey);
    if (!item.bwdKey.IsEmpty())
        batch->Delete(item.bwdKey);
    if (item.type == FsEntry::Link)
        batch->Delete(PathKvHelper::MakeLinkKey(OptionalParentId(), item.id));
    m_store->Commit(batch);
}

bool RawFileSystemManager::IsInSubtree(const FileId&, const FileId&) const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

RawFileSystemManager::FsEntryResult RawFileSystemManager::ReadFsEntry(const FileId&) const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

bool RawFileSystemManager::TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv,
                                           BasicMutableBuffer* encName, BasicMutableBuffer* encKey) const
{
    auto it = Read(TupleRange::MakeSingleton(PathKvHelper::MakeBwdKey(entry)));
    if (!it->IsValid())
        return false;
    m_lastValue = Tuple(it->GetValue());
    PathKvHelper::ParseBwdValue(m_lastValue, parent, iv, encName, encKey, nullptr);
    return true;
}

RawFileSystemManager::QueryDirResult RawFileSystemManager::QueryDir(const FileId& dir) const
{
    QueryDirResult result;
    for (auto it = Read(PathKvHelper::GetFwdKeyRange(dir)); it->IsValid(); it->MoveNext())
    {
        QueryDirItem item;
        MutableBuffer name;
        PathKvHelper::ParseFwdValue(it->GetValue(), &item.iv, &name, &item.fileId, &item.type);
        item.encryptedName = name.ToString();
        item.linkId = LinkId(item.fileId);
        result.items.push_back(std::move(item));
    }
    return result;
}

bool RawFileSystemManager::TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type)
{
    auto it = Read(TupleRange::MakeSingleton(PathKvHelper::MakeBwdKey(entry)));
    if (!it->IsValid())
        return false;
    *parent = PathKvHelper::GetParentIdFromBwdValue(it->GetValue());
    return !FindFwdKey(*parent, entry, type).IsEmpty();
}
} // namespace V3
