#include "BlockStore/Prefetcher/FileSystemDirectoryQueries.h"

#include <mutex>

namespace BlockStore
{
namespace
{
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<FileSystemDirectoryQueries>& Registered()
{
    static std::shared_ptr<FileSystemDirectoryQueries> queries;
    return queries;
}
} // namespace

void FileSystemDirectoryQueries::Register(std::shared_ptr<FileSystemDirectoryQueries> queries)
{
    std::lock_guard lock(RegistryMutex());
    Registered() = std::move(queries);
}

std::shared_ptr<FileSystemDirectoryQueries> FileSystemDirectoryQueries::Get()
{
    std::lock_guard lock(RegistryMutex());
    return Registered();
}

} // namespace BlockStore
