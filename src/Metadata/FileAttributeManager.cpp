#include "Metadata/FileAttributeManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"

FileAttributeManager::FileAttributeManager(TupleKeyStore* store, const FileAttributeKvHelperWrapperBase* codec,
                                           std::unique_ptr<SystemVisibilityProvider> visibility,
                                           std::unique_ptr<DataStreamReaderBase> reader,
                                           std::unique_ptr<DataStreamWriterBase> writer, NodeId node)
    : m_store(store), m_visibility(std::move(visibility)), m_codec(codec), m_reader(std::move(reader)),
      m_writer(std::move(writer)), m_node(node)
{
    if (!m_store || !m_codec || !m_visibility || !m_reader || !m_writer)
        VELOR_THROW(InvalidArgumentException("The attribute manager needs a store, a codec and its handlers"));
}

void FileAttributeManager::CheckNodeId() const
{
    if (uint32_t(m_node) == NodeId::GetInvalidId())
        VELOR_THROW(InvalidStateException("Node ID is not set - it's required for attribute visibility filtering."));
}

bool FileAttributeManager::IsVisible(AttributeVisibility stored) const
{
    return MatchVisibility(stored, m_node, m_visibility->GetSystemVisibility());
}

AttributeVisibility FileAttributeManager::GetVisibility(const std::string& name, AttributeVisibility requested) const
{
    CheckNodeId();
    if (requested == AttributeVisibilities::FromName)
        return SuggestVisibility(name);
    if (requested == AttributeVisibilities::ThisNode)
        return uint32_t(m_node);
    return requested;
}

std::unique_ptr<TupleIterator> FileAttributeManager::MakeAttributeKeyRangeIterator(const FileId& file,
                                                                                   const std::string& name) const
{
    const TupleRange range =
        name.empty() ? m_codec->GetAttributeKeyRange(file) : m_codec->GetAttributeKeyRange(file, name);
    auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    it->MoveFirst();
    return it;
}

ListAttrResult FileAttributeManager::ListAttributes(const FileId& file) const
{
    CheckNodeId();
    ListAttrResult result;
    for (auto it = MakeAttributeKeyRangeIterator(file, ""); it->IsValid(); it->MoveNext())
    {
        FsEntryAttribute attribute;
        unsigned long long size = 0;
        m_codec->ParseAttributeKeyValueSize(it->GetKey(), it->GetValue(), &attribute, &size);
        if (!IsVisible(attribute.visibility))
            continue;
        if (!result.empty() && result.back().name == attribute.name)
            continue;
        result.push_back(ListAttrElem{attribute.name, size});
    }
    return result;
}

bool FileAttributeManager::GetAttribute(const LinkId& link, const FileId& file, const GetAttrParams& params,
                                        MutableBuffer* out) const
{
    CheckNodeId();
    for (auto it = MakeAttributeKeyRangeIterator(file, params.name); it->IsValid(); it->MoveNext())
    {
        FsEntryAttribute attribute;
        m_codec->ParseAttributeKey(it->GetKey(), &attribute);
        if (!IsVisible(attribute.visibility))
            continue;
        StoredAttributeValue value;
        m_codec->ParseAttributeLocalValue(it->GetValue(), link, &value);
        GetAttributeHelper(m_reader.get())
            .ReadAttributeValue({(params.flags & GetAttrParams::LimitToBuffer) != 0, params.position}, std::move(value),
                                out);
        return true;
    }
    out->Clear();
    return false;
}

std::vector<FsEntryAttributeData> FileAttributeManager::GetAttributes(const LinkId& link, const FileId& file) const
{
    CheckNodeId();
    std::vector<FsEntryAttributeData> result;
    for (auto it = MakeAttributeKeyRangeIterator(file, ""); it->IsValid(); it->MoveNext())
    {
        FsEntryAttributeData data;
        FsEntryAttribute attribute;
        m_codec->ParseAttributeKeyValue(it->GetKey(), it->GetValue(), link, &attribute, &data.value);
        data.name = attribute.name;
        data.visibility = attribute.visibility;
        result.push_back(std::move(data));
    }
    return result;
}

void FileAttributeManager::ReadPreviousValue(const ConstTuple& value, const LinkId& link, uint32_t flags,
                                             std::variant<MutableBuffer, FileId>* previous) const
{
    if (flags & SetAttrParams::WriteInPlace)
    {
        m_codec->ParseAttributeLocalValue(value, link, previous);
        return;
    }
    // Only a write in place keeps old bytes. Otherwise the new value replaces the old one whole, and what
    // the old one is steers the write: a data stream is written again, a non-empty embedded value stays
    // embedded. Its length tells that without decrypting it.
    std::variant<uint64_t, FileId> shape;
    m_codec->ParseAttributeLocalValueShape(value, &shape);
    if (const auto* stream = std::get_if<FileId>(&shape))
        *previous = *stream;
    else
        *previous = MutableBuffer(static_cast<size_t>(std::get<uint64_t>(shape)));
}

SetAttrResult FileAttributeManager::SetAttribute(const LinkId& link, const FileId& file, const SetAttrParams& params,
                                                 const MemRange& value, const SetAttributeHints& hints) const
{
    const AttributeVisibility target = GetVisibility(params.name, params.visibility);
    auto batch = m_store->CreateWriteBatch();
    StoredAttributeValue previous{MutableBuffer()};
    bool existed = false;
    // Only the records of this name: the file's other attributes are not written again.
    for (auto it = MakeAttributeKeyRangeIterator(file, params.name); it->IsValid(); it->MoveNext())
    {
        FsEntryAttribute attribute;
        m_codec->ParseAttributeKey(it->GetKey(), &attribute);
        if (attribute.name != params.name || !IsVisible(attribute.visibility))
            continue;
        existed = true;
        if (attribute.visibility == target)
            ReadPreviousValue(it->GetValue(), link, params.flags, &previous);
        else
            batch->Delete(it->GetKey());
    }
    if ((params.flags & SetAttrParams::Create) && existed)
        VELOR_THROW(InvalidStateException("Can not create an attribute that already exists."));
    if ((params.flags & SetAttrParams::Replace) && !existed)
        VELOR_THROW(InvalidStateException("Can not replace a non-existent attribute."));
    const SetAttributeHelper helper(
        SetAttributeHelper::Params{link, file, params.name, target, params.flags, params.position, hints.path},
        SetAttributeHelper::Interface{m_codec, m_writer.get()});
    batch->Put(helper.MakeAttributeKey(target), helper.MakeAttributeValue(value, std::move(previous)));
    m_store->Commit(batch);
    return SetAttrResult{file, existed};
}

std::vector<SetAttrResult> FileAttributeManager::SetAttributes(const LinkId& link, const FileId& file,
                                                               const std::vector<FsEntryAttributeData>& attributes,
                                                               const SetAttributeHints& hints) const
{
    std::vector<SetAttrResult> results;
    for (const auto& attribute : attributes)
        results.push_back(SetAttribute(link, file, SetAttrParams{attribute.name, attribute.visibility, 0, 0},
                                       attribute.value.ToMemRange(), hints));
    return results;
}

RemoveAttrOutcome FileAttributeManager::RemoveAttribute(const FileId& file, const std::string& name) const
{
    CheckNodeId();
    auto batch = m_store->CreateWriteBatch();
    for (auto it = MakeAttributeKeyRangeIterator(file, name); it->IsValid(); it->MoveNext())
    {
        FsEntryAttribute attribute;
        m_codec->ParseAttributeKey(it->GetKey(), &attribute);
        if (attribute.name == name && IsVisible(attribute.visibility))
            batch->Delete(m_codec->MakeAttributeKey(attribute));
    }
    if (batch->GetCount() == 0)
        return RemoveAttrOutcome{file, false};
    m_store->Commit(batch);
    return RemoveAttrOutcome{file, true};
}

void FileAttributeManager::RemoveAll(const FileId& file) const
{
    auto batch = m_store->CreateWriteBatch();
    for (auto it = MakeAttributeKeyRangeIterator(file, ""); it->IsValid(); it->MoveNext())
    {
        FsEntryAttribute attribute;
        m_codec->ParseAttributeKey(it->GetKey(), &attribute);
        batch->Delete(m_codec->MakeAttributeKey(attribute));
    }
    m_store->Commit(batch);
}

FsNotifications FileAttributeManager::OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) const
{
    FsNotifications result;
    for (const auto& update : updates)
    {
        if (!m_codec->IsAttributeKey(update->key))
            continue;
        FsEntryAttribute attribute;
        m_codec->ParseAttributeKey(update->key, &attribute);
        if (IsVisible(attribute.visibility))
            result.push_back(std::make_unique<AttrNotification>(attribute.fileId, attribute.name));
    }
    return result;
}
