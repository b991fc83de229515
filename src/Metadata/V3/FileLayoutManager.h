#pragma once
// V3::FileLayoutManager: the file layout manager of volmarks below V4, whose live layout record (the
// root pointer) lives apart from the file metadata. Reads, writes, deletions and garbage markers are those
// of FileLayoutManagerCommon over the V3 layout codec; two things differ:
//
//   ReadSnapshotLayoutPointers  the values the file's live key holds in the existing snapshots, read
//                               through the byte-level snapshot factory; an entry without a root reads as
//                               the nil pointer and stays in the list
//   WriteLayoutBasePointer      refused (VolmarkVersionException): these formats have no external files
//
// Owns its key store and shares it with the common part. Called from the owning actor; the store face may
// suspend it.

#include <functional>
#include <memory>

#include "KeyStore/Common/KeyRange.h"
#include "KeyStore/Common/KeyStoreIterator.h"
#include "Metadata/FileLayout/FileLayoutManagerCommon.h"

namespace V3
{
using KeyRangeIteratorFactory = std::function<std::unique_ptr<KeyStoreIterator>(const KeyRange& range)>;

class FileLayoutManager : public FileLayoutManagerCommon
{
public:
    FileLayoutManager(std::unique_ptr<TupleKeyStore> store, SnapshotIteratorFactory snapshots,
                      const ObjectLayout::LayoutKvHelperBase* layout, KeyRangeIteratorFactory physicalSnapshots);

    std::vector<ObjectLayout::Pointer> ReadSnapshotLayoutPointers(const FileId& file) override;
    void WriteLayoutBasePointer(const FileId& file, const LayoutBasePointer& base,
                                const ExternalFileMetadata& metadata) override;

private:
    KeyRangeIteratorFactory m_physicalSnapshots;
};
} // namespace V3
