#include "Metadata/NamespaceProfiling.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace
{
const char* TypeText(FsEntry::Type type)
{
    switch (type)
    {
    case FsEntry::File:
        return "File";
    case FsEntry::Dir:
        return "Dir";
    case FsEntry::Link:
        return "Link";
    case FsEntry::DataStream:
        return "DataStream";
    default:
        return "";
    }
}

Profiler* Lookup(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, Profiler*> profilers;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = profilers.find(name);
    if (found == profilers.end())
        found = profilers.emplace(name, Singleton<ProfileManager>::Instance().Get<Profiler>(name)).first;
    return found->second;
}
} // namespace

ProfileScope NamespaceProfileScope(const char* prefix, FsEntry::Type type)
{
    if (!ProfileManager::enabled.load(std::memory_order_relaxed))
        return ProfileScope();
    return ProfileScope(Lookup(std::string(prefix) + TypeText(type)));
}

ProfileScope NamespaceProfileScope(const char* name)
{
    if (!ProfileManager::enabled.load(std::memory_order_relaxed))
        return ProfileScope();
    return ProfileScope(Lookup(name));
}
