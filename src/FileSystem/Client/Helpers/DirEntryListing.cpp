#include "FileSystem/Client/Helpers/DirEntryListing.h"

#include <algorithm>
#include <string_view>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "FileSystem/Client/LockingExtensionsManager.h"

namespace FileSystemHelpers
{
void SortDirEntries(std::vector<FsEntry>* entries)
{
    VELOR_PROFILE_FUNCTION();
    // Names compare as std::string_view does, by char_traits<char>, that is memcmp: unsigned bytes, a prefix
    // first. An entry is large, so the order is found over (name, place) pairs and each entry moved once.
    struct Key
    {
        std::string_view name;
        size_t place;
    };
    std::vector<Key> order;
    order.reserve(entries->size());
    for (size_t i = 0; i < entries->size(); ++i)
        order.push_back(Key{(*entries)[i].name, i});
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) { return a.name < b.name; });
    std::vector<FsEntry> sorted;
    sorted.reserve(entries->size());
    for (const Key& key : order)
        sorted.push_back(std::move((*entries)[key.place]));
    entries->swap(sorted);
}

ChildVisitor MakeEntryCollector(std::vector<FsEntry>* out, std::function<bool(FsEntry*)> fillMetadata,
                                std::function<void(FsEntry*)> fillOsAttributes)
{
    return [out, fillMetadata = std::move(fillMetadata), fillOsAttributes = std::move(fillOsAttributes)](FsEntry* child)
    {
        try
        {
            if (!fillMetadata(child))
                return;
            fillOsAttributes(child);
            out->push_back(*child);
        }
        catch (const InvalidKeyException&)
        {
            // A child whose records went meanwhile costs that child only.
        }
    };
}

ChildVisitor MakeNameCollector(std::vector<std::string>* out)
{
    return [out](FsEntry* child) { out->push_back(child->name); };
}

ChildVisitor MakePrefetchVisitor(std::vector<FsEntry>* out)
{
    return [out](FsEntry* child)
    {
        if (child->type == FsEntry::File)
            out->push_back(*child);
    };
}

std::vector<FileId> FirstFileIds(std::vector<FsEntry> files, unsigned int maxCount)
{
    SortDirEntries(&files);
    std::vector<FileId> ids;
    for (const FsEntry& file : files)
    {
        if (maxCount != 0 && ids.size() == maxCount)
            break;
        ids.push_back(file.id);
    }
    return ids;
}

ChildVisitor MakeSiblingsVisitor(const FileId* file, const LockingExtensionsManager* extensions,
                                 std::vector<FileId>* out)
{
    return [file, extensions, out](FsEntry* child)
    {
        if (child->id == *file)
            return;
        if (extensions->IsLockable(boost::filesystem::path(child->name), boost::filesystem::path()))
            out->push_back(child->id);
    };
}

bool PathElementsLess(const boost::filesystem::path& a, const boost::filesystem::path& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const boost::filesystem::path& x, const boost::filesystem::path& y)
                                        { return x.string() < y.string(); });
}

void SortLockingAuditEntries(std::vector<FileLockAuditEntry>* entries)
{
    std::sort(entries->begin(), entries->end(),
              [](const FileLockAuditEntry& a, const FileLockAuditEntry& b)
              {
                  if (!b.path)
                      return false;
                  if (!a.path)
                      return true;
                  return PathElementsLess(*a.path, *b.path);
              });
}
} // namespace FileSystemHelpers
