#include "Metadata/FileLayout/FileLayoutManagerCommon.h"

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/TupleWriteBatch.h"

FileLayoutManagerCommon::FileLayoutManagerCommon(const std::shared_ptr<TupleKeyStore>& store,
                                                 SnapshotIteratorFactory snapshots,
                                                 const ObjectLayout::LayoutKvHelperBase* layout)
    : m_store(store), m_layout(layout), m_snapshots(std::move(snapshots))
{
    if (!m_store || !m_layout)
        VELOR_THROW(InvalidArgumentException("The file layout manager needs a key store and the layout codec"));
}

Tuple FileLayoutManagerCommon::GetPointerValue(const FileId& file, uint32_t snapshotId)
{
    auto it = m_store->GetIterator(
        KeyRangeQuery(TupleRange::MakeSingleton(m_layout->MakeLiveKey(file)), snapshotId, QueryLimit()));
    it->MoveFirst();
    return it->IsValid() ? Tuple(it->GetValue()) : Tuple();
}

ObjectLayout::Pointer FileLayoutManagerCommon::ParseRootValue(const ConstTuple& value) const
{
    if (value.IsEmpty())
        return ObjectLayout::Pointer();
    const auto pointer = m_layout->ParseRootPointerValue(value);
    return pointer ? *pointer : ObjectLayout::Pointer();
}

ObjectLayout::Pointer FileLayoutManagerCommon::ReadLayoutPointer(const FileId& file, uint32_t snapshotId)
{
    return ParseRootValue(GetPointerValue(file, snapshotId));
}

ObjectLayout::Info FileLayoutManagerCommon::ReadLayoutInfo(const FileId& file, uint32_t snapshotId)
{
    ObjectLayout::Info info;
    auto it = m_store->GetIterator(KeyRangeQuery(m_layout->MakeLayoutKeyRange(file), snapshotId, QueryLimit()));
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        m_layout->ParsePartialInfo(it->GetKey(), it->GetValue(), &info);
    return info;
}

std::vector<ObjectLayout::Pointer> FileLayoutManagerCommon::ReadSnapshotLayoutPointers(const FileId& file)
{
    std::vector<ObjectLayout::Pointer> pointers;
    if (!m_snapshots)
        return pointers;
    auto it = m_snapshots(KeyRangeQuery::MakeSingleton(m_layout->MakeLiveKey(file)));
    const ObjectLayout::Pointer nil;
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
    {
        const ObjectLayout::Pointer pointer = ParseRootValue(it->GetValue());
        if (!(pointer == nil))
            pointers.push_back(pointer);
    }
    return pointers;
}

void FileLayoutManagerCommon::PutOne(const ConstTuple& key, const ConstTuple& value)
{
    auto batch = m_store->CreateWriteBatch();
    batch->Put(key, value);
    m_store->Commit(batch);
}

void FileLayoutManagerCommon::WriteMetaValue(const FileId& file, const ConstTuple& value)
{
    PutOne(m_layout->MakeLiveKey(file), value);
}

void FileLayoutManagerCommon::WriteLayoutPointer(const FileId& file, const ObjectLayout::Pointer& pointer)
{
    WriteMetaValue(file, m_layout->MakeRootPointerValue(pointer));
}

void FileLayoutManagerCommon::DeleteLayout(const FileId& file)
{
    auto batch = m_store->CreateWriteBatch();
    batch->Delete(m_layout->MakeLiveKey(file));
    m_store->Commit(batch);
}

void FileLayoutManagerCommon::AddGarbageMarker(const FileId& file, const ObjectLayout::Pointer& pointer)
{
    PutOne(m_layout->MakeGarbageKey(file, pointer), m_layout->MakeGarbageValue(pointer));
}

void FileLayoutManager::WriteLayoutBasePointer(const FileId& file, const LayoutBasePointer& base,
                                               const ExternalFileMetadata&)
{
    PutOne(m_layout->MakeBasePointerKey(file), m_layout->MakeBasePointerValue(base));
}

namespace V10
{
void FileLayoutManager::WriteLayoutBasePointer(const FileId& file, const LayoutBasePointer& base,
                                               const ExternalFileMetadata& metadata)
{
    WriteMetaValue(file, m_layout->MakeExternalMetadataValue(base, metadata));
}
} // namespace V10
