#pragma once
// FileSystemClientBase: the engine of one linked volmark, as the host of the engine (Client) and the
// SDK see it.
//
// Lifecycle: created by CreateFileSystemClient for one link, Start()ed once with the link's parameters,
// Stop()ped once, then destroyed. The interfaces it hands out are borrowed and valid between a
// successful Start and Stop. While it runs, the engine's actors are registered by name in the actor
// system of the SystemContext it was created with ("GlobalKeystore", "RemoteKeystore",
// "ClientConfigManager", "IdServiceActor", "KeyRangeLockingProxy", ...).
//
// A Start that throws may have started part of the engine: the caller still calls Stop (which must then
// stop what was started and tolerate what was not) before it destroys the engine.

#include <memory>
#include <string>

#include "Common/Volmark/VolmarkVersion.h"
#include "Node/NodeInfo.h"

class FileSystem;
class FileSystemAudit;
class FileSystemExtended;
class ExternalFiles;
struct LinkToFileSystemParams;
struct SystemContext;

struct VolmarkParams
{
    VolmarkVersion version = VolmarkVersionCurrent;
};

class FileSystemClientBase
{
public:
    virtual ~FileSystemClientBase() = default;

    virtual void Start(const LinkToFileSystemParams& params) = 0;
    virtual void Stop() = 0;

    // The synchronous facade over the engine's file system actor (FileSystemAspects), which serves all four
    // interfaces below; null when the engine has no file system.
    virtual FileSystem* GetFileSystem() = 0;
    virtual FileSystemExtended* GetFileSystemExtended() = 0;
    virtual ExternalFiles* GetExternalFiles() = 0;
    // The audit hooks of the same facade, for callers that see reads and writes it cannot (the SDK's table
    // of open files); null when the engine audits nothing.
    virtual FileSystemAudit* GetFileSystemAudit() { return nullptr; }
    virtual NodeInfo GetNodeInfo() = 0;
    virtual VolmarkParams GetVolmarkParams() const = 0;

    // The principal logged in to the volmark ("" before the login), and whether it administers it.
    virtual std::string GetUserName() const { return {}; }
    virtual bool IsCurrentMemberAdmin() const { return false; }
};

// Builds the engine of one link. The library's own definition (FileSystemClientFactory.cpp) reports that
// no engine is part of the build; a program that carries an engine links its own definition instead.
std::unique_ptr<FileSystemClientBase> CreateFileSystemClient(const SystemContext& context,
                                                             const LinkToFileSystemParams& params);
