#include "ObjectStore/RemoteCache/Rest/RemoteCacheRest.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "Actors/ExternCall.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "ObjectStore/Interfaces/RouterStatsProvider.h"
#include "ObjectStore/RemoteCache/Actors/RemoteCacheBase.h"
#include "Rest/Utils.h"

namespace
{
Poco::JSON::Object::Ptr ToJson(const RouterStoreStats& stats)
{
    // Without insertion order the keys come out sorted; UInt64 values print unsigned.
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
    object->set("directGets", Poco::UInt64(stats.directGets));
    object->set("directGetTotalBytes", Poco::UInt64(stats.directGetTotalBytes));
    object->set("cacheGets", Poco::UInt64(stats.cacheGets));
    object->set("cacheGetTotalBytes", Poco::UInt64(stats.cacheGetTotalBytes));
    object->set("cacheGetFallbacks", Poco::UInt64(stats.cacheGetFallbacks));
    object->set("cacheHits", Poco::UInt64(stats.cacheHits));
    object->set("cacheMisses", Poco::UInt64(stats.cacheMisses));
    return object;
}
} // namespace

RemoteCacheRest::RemoteCacheRest(std::shared_ptr<ActorRefBase> remoteCacheActor,
                                 std::shared_ptr<ActorRefBase> objectStoreActor, FileSystem* fileSystem,
                                 FileSystemExtended* fileSystemExtended)
    : m_remoteCacheActor(std::move(remoteCacheActor)), m_objectStoreActor(std::move(objectStoreActor)),
      m_fileSystem(fileSystem), m_fileSystemExtended(fileSystemExtended)
{
}

void RemoteCacheRest::RequireUsableCache() const
{
    if (!ExternCall(MessagePriority::Normal, m_remoteCacheActor, &RemoteCacheBase::IsCacheEnabledAndConfigured))
        VELOR_THROW(InvalidArgumentException("Corvane is not enabled and/or configured."));
}

void RemoteCacheRest::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                              std::istream* in, std::ostream* out)
{
    if (path == "stats")
    {
        const RouterStats stats =
            ExternCall(MessagePriority::Normal, m_objectStoreActor, &RouterStatsProvider::GetStats);
        Poco::JSON::Object document;
        document.set("objectStore", ToJson(stats.objectStore));
        document.set("httpStore", ToJson(stats.httpStore));
        document.stringify(*out, 4);
        return;
    }
    if (path == "pre-hydrations")
    {
        RequireUsableCache();
        Poco::JSON::Array::Ptr entries = new Poco::JSON::Array;
        for (const PreHydrationEntryInfo& entry : m_fileSystemExtended->GetPreHydrationRoots())
        {
            Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
            object->set("path", entry.path);
            object->set("state", PreHydrationStateToString(entry.state));
            object->set("id", entry.id.ToTupleElement().ToPrettyString());
            entries->add(object);
        }
        Poco::JSON::Object document;
        document.set("preHydrations", entries);
        document.stringify(*out, 4);
        return;
    }
    DefaultHttpHandler(path, headers, parameters, in, out);
}

void RemoteCacheRest::HttpPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                               std::istream* in, std::ostream* out)
{
    if (path != "pre-hydrations")
        DefaultHttpHandler(path, headers, parameters, in, out);
    const auto found = FindParameter(parameters, "path");
    if (found == parameters.end())
        VELOR_THROW(InvalidArgumentException("Missing required parameter: path"));
    RequireUsableCache();
    m_fileSystem->PreHydrate(found->second);
}
