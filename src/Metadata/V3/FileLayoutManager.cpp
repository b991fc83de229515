#include "Metadata/V3/FileLayoutManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Volmark/VolmarkVersion.h"

namespace V3
{
FileLayoutManager::FileLayoutManager(std::unique_ptr<TupleKeyStore> store, SnapshotIteratorFactory snapshots,
                                     const ObjectLayout::LayoutKvHelperBase* layout,
                                     KeyRangeIteratorFactory physicalSnapshots)
    : FileLayoutManagerCommon(std::shared_ptr<TupleKeyStore>(std::move(store)), std::move(snapshots), layout),
      m_physicalSnapshots(std::move(physicalSnapshots))
{
}

std::vector<ObjectLayout::Pointer> FileLayoutManager::ReadSnapshotLayoutPointers(const FileId& file)
{
    std::vector<ObjectLayout::Pointer> pointers;
    if (!m_physicalSnapshots)
        return pointers;
    const Tuple key = m_layout->MakeLiveKey(file);
    // A new iterator already stands on its first entry.
    for (auto it = m_physicalSnapshots(KeyRange(key, key)); it && it->IsValid(); it->MoveNext())
        pointers.push_back(ParseRootValue(ConstTuple(it->GetValue())));
    return pointers;
}

void FileLayoutManager::WriteLayoutBasePointer(const FileId&, const LayoutBasePointer&, const ExternalFileMetadata&)
{
    VELOR_THROW(VolmarkVersionException("WriteLayoutBasePointer is not supported in this volmark version."));
}
} // namespace V3
