#include "FileSystem/Client/FileLayoutManagerFactory.h"

#include "Actors/ResumableActor.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"
#include "KeyStore/V3/SnapshotControl.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"
#include "Metadata/FileLayout/FileLayoutManagerCommon.h"
#include "Metadata/V3/FileLayoutManager.h"

std::unique_ptr<FileLayoutManagerBase> CreateFileLayoutManager(const std::shared_ptr<ActorRefBase>& metaStore,
                                                               MessagePriority priority,
                                                               const ObjectLayout::LayoutKvHelperBase* layout,
                                                               VolmarkVersion version)
{
    auto store = std::make_unique<AwaitingTupleKeyStore>(metaStore, nullptr, priority);
    SnapshotIteratorFactory snapshots = [metaStore, priority](const KeyRangeQuery& query)
    { return CurrentActor()->Await(priority, metaStore, &SnapshotInternals::GetPhysicalSnapshotIterator, query); };
    if (version >= VolmarkV11)
        return std::make_unique<FileLayoutManager>(std::shared_ptr<TupleKeyStore>(std::move(store)), snapshots, layout);
    if (version >= VolmarkV4)
        return std::make_unique<V10::FileLayoutManager>(std::shared_ptr<TupleKeyStore>(std::move(store)), snapshots,
                                                        layout);
    // The stored versions of a format before V4 are read through the byte-level snapshot face.
    V3::KeyRangeIteratorFactory physical = [metaStore, priority](const KeyRange& range)
    { return CurrentActor()->Await(priority, metaStore, &V3::SnapshotControl::GetPhysicalIterator, range); };
    return std::make_unique<V3::FileLayoutManager>(std::move(store), snapshots, layout, physical);
}
