// File, directory, link, entry, lock, size and statistics functions of the C interface.

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Sdk/Api/LinkFrame.h"
#include "velor.h"

using namespace VelorNativeSdk::Api;
using SdkFileSystem = VelorNativeSdk::FileSystem;

struct velor_dir_iter : VelorIterator<FsEntry>
{
    std::string name;
};

struct velor_entry
{
    std::string name;
    std::string fileId;
    uint64_t fileIdExt = 0;
    int64_t size = 0;
    bool isFile = false;
    bool isDirectory = false;
    bool isLink = false;
    bool isRoot = false;
    bool isShare = false;
    uint64_t creationTime = 0;
    uint64_t updateTime = 0;
    uint32_t snapshotId = 0;
    uint32_t unixUid = 0;
    uint32_t unixGid = 0;
    uint32_t unixMode = 0;
    uint32_t windowsAttributes = 0;
};

namespace
{
const char EMPTY_TEXT[] = "";
const char INVALID_ENTRY[] = "Invalid entry handle";

int InvalidArguments(int failure = -1)
{
    SetError("Invalid arguments");
    return failure;
}

// Closes a handle on a path that already failed; the first error is the one the host sees.
void CloseQuietly(SdkFileSystem& fs, uint64_t id)
{
    try
    {
        fs.Close(id);
    }
    catch (...)
    {
    }
}
} // namespace

extern "C"
{
    uint64_t velor_open(velor_volmark* volmark, const char* path, const char* mode, const char* lockType)
    {
        return WithFileSystem(volmark, uint64_t(0),
                              [&](SdkFileSystem& fs) { return fs.Open(Text(path), Text(mode), Text(lockType)); });
    }

    uint64_t velor_create(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, uint64_t(0), [&](SdkFileSystem& fs) { return fs.Create(Text(path)); });
    }

    int64_t velor_read(velor_volmark* volmark, uint64_t id, void* buffer, int64_t size, uint64_t offset)
    {
        return WithFileSystem(volmark, int64_t(-1),
                              [&](SdkFileSystem& fs) -> int64_t
                              {
                                  if (buffer == nullptr || size < 0)
                                      return InvalidArguments();
                                  return static_cast<int64_t>(fs.ReadInto(id, buffer, size, offset));
                              });
    }

    int64_t velor_write(velor_volmark* volmark, uint64_t id, const void* data, int64_t size, uint64_t offset)
    {
        return WithFileSystem(volmark, int64_t(-1),
                              [&](SdkFileSystem& fs) -> int64_t
                              {
                                  if (data == nullptr && size > 0)
                                      return InvalidArguments();
                                  const size_t count = size > 0 ? static_cast<size_t>(size) : 0;
                                  return static_cast<int64_t>(fs.WriteFrom(id, data, count, offset));
                              });
    }

    int velor_close(velor_volmark* volmark, uint64_t id)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.Close(id);
                                  return 0;
                              });
    }

    int velor_read_file(velor_volmark* volmark, const char* path, void** data, uint64_t* size)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  if (path == nullptr || data == nullptr || size == nullptr)
                                      return InvalidArguments();
                                  const uint64_t id = fs.Open(path, "rb", "");
                                  void* buffer = nullptr;
                                  uint64_t count = 0;
                                  try
                                  {
                                      const int64_t length = fs.GetEntry(path).size;
                                      if (length > 0)
                                      {
                                          buffer = std::malloc(static_cast<size_t>(length));
                                          if (buffer == nullptr)
                                          {
                                              CloseQuietly(fs, id);
                                              SetError("malloc failed");
                                              return -1;
                                          }
                                          count = fs.ReadInto(id, buffer, length, 0);
                                      }
                                  }
                                  catch (...)
                                  {
                                      std::free(buffer);
                                      CloseQuietly(fs, id);
                                      throw;
                                  }
                                  try
                                  {
                                      fs.Close(id);
                                  }
                                  catch (...)
                                  {
                                      // A failed call hands nothing out.
                                      std::free(buffer);
                                      throw;
                                  }
                                  *data = buffer;
                                  *size = count;
                                  return 0;
                              });
    }

    int velor_write_file(velor_volmark* volmark, const char* path, const void* data, int64_t size)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  if (data == nullptr && size > 0)
                                      return InvalidArguments();
                                  // "wb" truncates: the file holds exactly the new data afterwards.
                                  const uint64_t id = fs.Open(Text(path), "wb", "");
                                  if (data != nullptr && size > 0)
                                  {
                                      try
                                      {
                                          fs.WriteFrom(id, data, static_cast<size_t>(size), 0);
                                      }
                                      catch (...)
                                      {
                                          CloseQuietly(fs, id);
                                          throw;
                                      }
                                  }
                                  fs.Close(id);
                                  return 0;
                              });
    }

    int velor_truncate(velor_volmark* volmark, const char* path, uint64_t size)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.SetEndOfFile(Text(path), size);
                                  return 0;
                              });
    }

    int velor_truncate_by_handle(velor_volmark* volmark, uint64_t id, uint64_t size)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.SetEndOfFileByHandle(id, size);
                                  return 0;
                              });
    }

    int velor_get_size_by_handle(velor_volmark* volmark, uint64_t id, int64_t* size)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  if (size == nullptr)
                                      return InvalidArguments();
                                  *size = fs.GetSizeByHandle(id);
                                  return 0;
                              });
    }

    int velor_delete_file(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.Delete(Text(path));
                                  return 0;
                              });
    }

    int velor_move(velor_volmark* volmark, const char* source, const char* destination)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.Move(Text(source), Text(destination));
                                  return 0;
                              });
    }

    int velor_file_exists(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, -1, [&](SdkFileSystem& fs) { return fs.FileExists(Text(path)) ? 1 : 0; });
    }

    int velor_sync_all(velor_volmark* volmark)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.SyncAll();
                                  return 0;
                              });
    }

    int velor_get_size(velor_volmark* volmark, velor_volmark_size* out)
    {
        return WithFileSystem(
            volmark, -1,
            [&](SdkFileSystem& fs)
            {
                if (out == nullptr)
                    return InvalidArguments();
                const FsSize s = fs.GetSize();
                *out = {s.entries, s.dataSize, s.usedStorage, s.externalFilesSize, s.externalFilesCount};
                return 0;
            });
    }

    int velor_get_statistics(velor_volmark* volmark, velor_volmark_statistics* out)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  if (out == nullptr)
                                      return InvalidArguments();
                                  const FsStats s = fs.GetStatistics();
                                  *out = {static_cast<int64_t>(s.totalFileCount),
                                          static_cast<int64_t>(s.totalDirCount),
                                          static_cast<int64_t>(s.totalSymlinkCount),
                                          s.size.entries,
                                          s.size.dataSize,
                                          s.size.usedStorage,
                                          s.size.externalFilesSize,
                                          s.size.externalFilesCount};
                                  return 0;
                              });
    }

    int velor_lock_byte_range(velor_volmark* volmark, uint64_t id, uint64_t offset, uint64_t length,
                              const char* lockType, int wait)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              { return fs.LockByteRange(id, offset, length, Text(lockType), wait != 0) ? 1 : 0; });
    }

    int velor_unlock_byte_range(velor_volmark* volmark, uint64_t id, uint64_t offset, uint64_t length)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.UnlockByteRange(id, offset, length);
                                  return 0;
                              });
    }

    int velor_unlock_all_byte_ranges(velor_volmark* volmark, uint64_t id)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.UnlockAllByteRanges(id);
                                  return 0;
                              });
    }

    int velor_mkdir(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.CreateDir(Text(path));
                                  return 0;
                              });
    }

    int velor_rmdir(velor_volmark* volmark, const char* path, int recursive)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.DeleteDir(Text(path), recursive != 0);
                                  return 0;
                              });
    }

    int velor_dir_exists(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, -1, [&](SdkFileSystem& fs) { return fs.DirExists(Text(path)) ? 1 : 0; });
    }

    velor_dir_iter* velor_readdir(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, static_cast<velor_dir_iter*>(nullptr),
                              [&](SdkFileSystem& fs)
                              {
                                  auto entries = fs.ReadDir(Text(path));
                                  auto* it = new velor_dir_iter;
                                  it->items = std::move(entries);
                                  return it;
                              });
    }

    int velor_dir_next(velor_dir_iter* it)
    {
        return NextItem(it);
    }

    const char* velor_dir_entry_name(velor_dir_iter* it)
    {
        const FsEntry* entry = CurrentItem(it);
        if (!entry)
            return EMPTY_TEXT;
        it->name = entry->name;
        return it->name.c_str();
    }

    int64_t velor_dir_entry_size(velor_dir_iter* it)
    {
        const FsEntry* entry = CurrentItem(it);
        return entry ? static_cast<int64_t>(entry->size) : 0;
    }

    int velor_dir_entry_is_dir(velor_dir_iter* it)
    {
        const FsEntry* entry = CurrentItem(it);
        return entry && entry->type == FsEntry::Dir ? 1 : 0;
    }

    int velor_dir_entry_is_link(velor_dir_iter* it)
    {
        const FsEntry* entry = CurrentItem(it);
        return entry && entry->type == FsEntry::Link ? 1 : 0;
    }

    uint64_t velor_dir_entry_mtime(velor_dir_iter* it)
    {
        const FsEntry* entry = CurrentItem(it);
        return entry ? entry->updateTime : 0;
    }

    void velor_dir_iter_destroy(velor_dir_iter* it)
    {
        delete it;
    }

    int velor_create_symlink(velor_volmark* volmark, const char* target, const char* linkPath)
    {
        return WithFileSystem(volmark, -1,
                              [&](SdkFileSystem& fs)
                              {
                                  fs.CreateSymlink(Text(target), Text(linkPath));
                                  return 0;
                              });
    }

    char* velor_read_symlink(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, static_cast<char*>(nullptr),
                              [&](SdkFileSystem& fs) -> char*
                              {
                                  const std::string target = fs.ReadSymlink(Text(path));
                                  char* copy = static_cast<char*>(std::malloc(target.size() + 1));
                                  if (copy == nullptr)
                                  {
                                      SetError("malloc failed");
                                      return nullptr;
                                  }
                                  std::memcpy(copy, target.c_str(), target.size() + 1);
                                  return copy;
                              });
    }

    velor_entry* velor_get_entry(velor_volmark* volmark, const char* path)
    {
        return WithFileSystem(volmark, static_cast<velor_entry*>(nullptr),
                              [&](SdkFileSystem& fs)
                              {
                                  const FsEntry e = fs.GetEntry(Text(path));
                                  std::ostringstream id;
                                  id << e.id;
                                  return new velor_entry{e.name,
                                                         id.str(),
                                                         e.id.ToExternal().value,
                                                         static_cast<int64_t>(e.size),
                                                         e.type == FsEntry::File,
                                                         e.type == FsEntry::Dir,
                                                         e.type == FsEntry::Link,
                                                         e.isRoot,
                                                         e.isShare,
                                                         e.creationTime,
                                                         e.updateTime,
                                                         e.snapshotId,
                                                         e.unixUid,
                                                         e.unixGid,
                                                         e.unixMode,
                                                         e.windowsAttributes};
                              });
    }

#define VELOR_ENTRY_ACCESSOR(type, name, field, none)                                                                  \
    type velor_entry_##name(velor_entry* entry)                                                                        \
    {                                                                                                                  \
        return Present(entry, INVALID_ENTRY) ? static_cast<type>(entry->field) : none;                                 \
    }

    const char* velor_entry_name(velor_entry* entry)
    {
        return Present(entry, INVALID_ENTRY) ? entry->name.c_str() : EMPTY_TEXT;
    }
    const char* velor_entry_file_id(velor_entry* entry)
    {
        return Present(entry, INVALID_ENTRY) ? entry->fileId.c_str() : EMPTY_TEXT;
    }
    VELOR_ENTRY_ACCESSOR(uint64_t, file_id_ext, fileIdExt, 0)
    VELOR_ENTRY_ACCESSOR(int64_t, size, size, 0)
    VELOR_ENTRY_ACCESSOR(int, is_file, isFile, 0)
    VELOR_ENTRY_ACCESSOR(int, is_directory, isDirectory, 0)
    VELOR_ENTRY_ACCESSOR(int, is_link, isLink, 0)
    VELOR_ENTRY_ACCESSOR(int, is_root, isRoot, 0)
    VELOR_ENTRY_ACCESSOR(int, is_share, isShare, 0)
    VELOR_ENTRY_ACCESSOR(uint64_t, creation_time, creationTime, 0)
    VELOR_ENTRY_ACCESSOR(uint64_t, update_time, updateTime, 0)
    VELOR_ENTRY_ACCESSOR(uint32_t, snapshot_id, snapshotId, 0)
    VELOR_ENTRY_ACCESSOR(uint32_t, unix_uid, unixUid, 0)
    VELOR_ENTRY_ACCESSOR(uint32_t, unix_gid, unixGid, 0)
    VELOR_ENTRY_ACCESSOR(uint32_t, unix_mode, unixMode, 0)
    VELOR_ENTRY_ACCESSOR(uint32_t, windows_attributes, windowsAttributes, 0)

#undef VELOR_ENTRY_ACCESSOR

    void velor_entry_destroy(velor_entry* entry)
    {
        delete entry;
    }
}
