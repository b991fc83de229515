#pragma once
// The file layout managers of formats V4 and later over the metadata key store:
//
//   record                 V4..V10 (V10::FileLayoutManager)        V11 on (FileLayoutManager)
//   root pointer           the live record (global metadata)       the same
//   base pointer           inside the live record with the          a record of its own (2, F, 16)
//                          external file's metadata
//   garbage markers        (1, F, version, UUID, flag)              the same
//
// A missing live record reads as the nil pointer; each write is one batch of one record. The snapshot
// roots of a file come from the snapshot iterator factory, nil pointers left out, duplicates kept. Called
// from the owning actor; the store face may suspend it.

#include <functional>
#include <memory>
#include <vector>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/FileMetadata.h"

using SnapshotIteratorFactory = std::function<std::unique_ptr<TupleIterator>(const KeyRangeQuery& query)>;
using LayoutBasePointer = ObjectLayout::BasePointer;

class FileLayoutManagerCommon : public FileLayoutManagerBase
{
public:
    FileLayoutManagerCommon(const std::shared_ptr<TupleKeyStore>& store, SnapshotIteratorFactory snapshots,
                            const ObjectLayout::LayoutKvHelperBase* layout);

    ObjectLayout::Pointer ReadLayoutPointer(const FileId& file, uint32_t snapshotId) override;
    ObjectLayout::Info ReadLayoutInfo(const FileId& file, uint32_t snapshotId) override;
    void WriteLayoutPointer(const FileId& file, const ObjectLayout::Pointer& pointer) override;
    void DeleteLayout(const FileId& file) override;
    void AddGarbageMarker(const FileId& file, const ObjectLayout::Pointer& pointer) override;

    virtual std::vector<ObjectLayout::Pointer> ReadSnapshotLayoutPointers(const FileId& file);
    virtual void WriteLayoutBasePointer(const FileId& file, const LayoutBasePointer& base,
                                        const ExternalFileMetadata& metadata) = 0;
    virtual Tuple GetPointerValue(const FileId& file, uint32_t snapshotId);

    void WriteMetaValue(const FileId& file, const ConstTuple& value);
    ObjectLayout::Pointer ParseRootValue(const ConstTuple& value) const;

protected:
    void PutOne(const ConstTuple& key, const ConstTuple& value);

    std::shared_ptr<TupleKeyStore> m_store;
    const ObjectLayout::LayoutKvHelperBase* m_layout;
    SnapshotIteratorFactory m_snapshots;
};

class FileLayoutManager : public FileLayoutManagerCommon
{
public:
    using FileLayoutManagerCommon::FileLayoutManagerCommon;
    void WriteLayoutBasePointer(const FileId& file, const LayoutBasePointer& base,
                                const ExternalFileMetadata& metadata) override;
};

namespace V10
{
class FileLayoutManager : public FileLayoutManagerCommon
{
public:
    using FileLayoutManagerCommon::FileLayoutManagerCommon;
    void WriteLayoutBasePointer(const FileId& file, const LayoutBasePointer& base,
                                const ExternalFileMetadata& metadata) override;
};
} // namespace V10
