#include "FileSystem/Client/FileLayoutManagerFactory.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"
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
    // The stored versions of a format before V4 are read through the byte-level snapshot face, which the
    // metadata store actors of this build do not serve.
    V3::KeyRangeIteratorFactory physical = [](const KeyRange&) -> std::unique_ptr<KeyStoreIterator>
    { VELOR_THROW(NotImplementedException("This operation is not implemented."), "physical snapshot iterator"); };
    return std::make_unique<V3::FileLayoutManager>(std::move(store), snapshots, layout, physical);
}
