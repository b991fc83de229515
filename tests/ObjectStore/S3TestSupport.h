#pragma once
// Shared pieces of the S3 store tests: a store actor behind a blocking face, and the run of a Python
// helper over lines of input.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/S3Store/S3Store.h"
#include "TestSupport/LocalS3Config.h"

using S3StoreFace = ActorFace<BlockingCall, ObjectStore, ObjectStoreConfig, RemoteCacheControl>;

class S3StoreHarness
{
public:
    explicit S3StoreHarness(const ObjectStoreProviderConfig& config, StorageClass storageClass = StorageClass::Standard)
    {
        m_actor = m_system.CreateActorOf(
            "S3Store",
            [config, storageClass] {
                return new S3Store(config, ObjectStoreConcurrency{4, 4}, storageClass, std::nullopt, nullptr);
            });
        store = std::make_unique<S3StoreFace>(m_actor);
    }
    ~S3StoreHarness()
    {
        store.reset();
        m_system.Destroy(30);
    }

    ActorSystem m_system;
    std::shared_ptr<ActorRefBase> m_actor;
    std::unique_ptr<S3StoreFace> store;
};

// Runs `python3 <script> <args>` with `input` on standard input; its standard output, or "" on failure.
inline std::string RunPython(const std::string& script, const std::string& input, const std::string& args = "")
{
    char path[] = "/tmp/velor-py-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << input;
    }
    const std::string command = "/usr/bin/python3 " + script + " " + args + " < " + path + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        if (pclose(pipe) != 0)
            output.clear();
    }
    std::remove(path);
    return output;
}
