#pragma once
// FileSystemContext: what every file system actor is constructed from besides the volmark's parameters and
// the user's shares: the collaborator actors, the host notification interface, which snapshot and access
// mode it serves, the metadata prefetcher limits, and the factory of its later-layer components. A plain
// value: copies share the references; any reference may be empty and its users test for that.
//
// The metadata store actor of the live volmark also reports stale metadata and runs the synchronisation
// (keyStoreSynchronizer names the same actor for this store generation).

#include <cstdint>
#include <memory>

#include "FileSystem/Client/FileSystemComponentFactory.h"
#include "FileSystem/Client/ReadOnly/FileSystemAccessMode.h"
#include "Metadata/FileSystemPrefetcher.h"

class ActorRefBase;
class HostOS;

enum class SnapshotMode : uint8_t
{
    Live = 0,
    SingleSnapshot = 1,
    AllSnapshots = 2,
};

struct FileSystemContext
{
    std::shared_ptr<ActorRefBase> keyStore;
    std::shared_ptr<ActorRefBase> keyStoreSynchronizer;
    std::shared_ptr<ActorRefBase> fileStore;
    std::shared_ptr<HostOS> hostOS;
    // The HTTP object store the external files creator probes URLs through.
    std::shared_ptr<ActorRefBase> objectStoreScheduler;
    std::shared_ptr<ActorRefBase> fileLockingClient;
    std::shared_ptr<ActorRefBase> keyRangeLockingProxy;
    std::shared_ptr<ActorRefBase> configManager;
    std::shared_ptr<ActorRefBase> snapshotManager;
    std::shared_ptr<ActorRefBase> dataCache;
    std::shared_ptr<ActorRefBase> telemetryClient;
    std::shared_ptr<ActorRefBase> userSession;
    std::shared_ptr<ActorRefBase> idService;
    SnapshotMode snapshotMode = SnapshotMode::Live;
    uint32_t snapshotId = 0xFFFFFFFF;
    FileSystemAccessMode accessMode = FileSystemAccessMode::ReadWrite;
    FileSystemPrefetcherConfig prefetcherConfig;
    std::shared_ptr<FileSystemComponentFactory> components = std::make_shared<FileSystemComponentFactory>();
};
