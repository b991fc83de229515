#pragma once
// The file system facade as the engine assembles it over a running file system actor, and its end, for
// the tests and benchmarks that stand in for the engine:
//
//   CreateAspects        asks the actor for its mount options (inside the facade's construction), builds
//                        the facade (paths in NFD from V7 on), turns the audit events on or off
//   StopFileSystemActor  the engine's order: the facade stopped, the actor stopped, then the facade ended
//
// Only binaries that link the file system client include this.

#include <memory>

#include "Actors/ActorSystem.h"
#include "Audit/AuditSettingChanges.h"
#include "FileSystem/Client/FileSystemAspects.h"

struct AspectsOptions
{
    VolmarkVersion version = VolmarkVersionCurrent;
    bool isAdmin = false;
    bool auditEvents = true;
};

inline std::unique_ptr<FileSystemAspects> CreateAspects(const ActorRef& fileSystem, const ActorRef& auditor,
                                                        const AspectsOptions& options)
{
    FileSystemAspectParams params;
    params.version = options.version;
    params.fileSystem = fileSystem;
    params.auditor = auditor;
    params.isAdmin = options.isAdmin;
    params.useNfd = options.version >= VolmarkV7;
    auto aspects = std::make_unique<FileSystemAspects>(params);
    aspects->OnAuditConfigChanged(AuditSettingChanges{options.auditEvents});
    return aspects;
}

inline void StopFileSystemActor(ActorSystem& system, std::unique_ptr<FileSystemAspects>& aspects,
                                const ActorRef& fileSystem, unsigned seconds = 30)
{
    if (aspects)
        aspects->SetStopped();
    if (fileSystem)
        system.StopActor(fileSystem, seconds);
    aspects.reset();
}
