#pragma once
// Client: the host of one volmark's engine inside a client daemon.
//
// Link builds the engine (CreateFileSystemClient) and starts it; Unlink stops and destroys it. A start
// that fails stops what it started and destroys the engine before the error goes on, and an unlink
// destroys the engine even when its stop fails, so no engine outlives a failed call.
// Not thread-safe: the daemon serialises Link and Unlink.

#include <functional>
#include <memory>
#include <string>

#include "Client/SystemContext.h"

class ActorSystem;
class FileSystemClientBase;
struct LinkToFileSystemParams;

struct MountParams
{
    std::string mountPoint;
};

// Mounts an engine's file system into the operating system's tree.
class Mounter
{
public:
    virtual ~Mounter() = default;
    virtual std::string GetMountPoint() const = 0;
};

using MounterFactory = std::function<std::unique_ptr<Mounter>(MountParams*, ActorSystem*, FileSystemClientBase*)>;

class Client
{
public:
    Client(const SystemContext& context, MounterFactory mounterFactory);
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Link(const LinkToFileSystemParams& params);
    void Unlink();
    // The running engine: present from a successful Link until Unlink.
    FileSystemClientBase* GetEngine() const { return m_engine.get(); }
    // "" while nothing is mounted.
    std::string GetMountPoint() const;
    // Mounts through the mounter factory; an empty factory is an error.
    void Mount(MountParams params);

private:
    SystemContext m_context;
    MounterFactory m_mounterFactory;
    std::unique_ptr<FileSystemClientBase> m_engine;
    std::unique_ptr<Mounter> m_mounter;
};
