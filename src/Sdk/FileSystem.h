#pragma once
// VelorNativeSdk::FileSystem: the SDK's view of one linked volmark's files.
//
// Keeps the table of open files and hands the host plain 64-bit ids (from 1, never reused, 0 never an id)
// instead of engine handles; maps the host's mode and lock-type texts to the engine's access rights and
// lock types; adds a recursive directory delete. Everything else forwards to the engine.
//
// Modes:  "r" "rb" read | "r+" "r+b" "rb+" read/write | "w" "wb" read/write, created when absent and
//         truncated | "a" "ab" read/write, created when absent, every write goes to the end of the file.
// Locks at open: "shared" ConcurrentRead, "exclusive" Exclusive, "" "read" "write" none, else an error.
//
// Thread-safety: any number of threads; the table mutex guards only the map and the counter, engine calls
// run outside it (except in CloseOpenHandles, when no other call can be running).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FileSystem/Client/FileSystem.h"

namespace VelorNativeSdk
{
class FileSystem
{
public:
    explicit FileSystem(::FileSystem* engine);

    uint64_t Open(const std::string& path, const std::string& mode, const std::string& lockType);
    uint64_t Create(const std::string& path);
    uint64_t ReadInto(uint64_t id, void* data, int64_t size, uint64_t offset);
    size_t WriteFrom(uint64_t id, const void* data, size_t size, uint64_t offset);
    // Flushes and closes; the id is invalid from the start of the call. A failed flush still closes and
    // then reports the flush's error.
    void Close(uint64_t id);
    FileHandle GetFileHandle(uint64_t id) const;
    FileHandle RemoveHandle(uint64_t id);
    // Flushes and closes every open file, ignoring failures, and empties the table (tear-down).
    void CloseOpenHandles();

    void Delete(const std::string& path);
    void Move(const std::string& from, const std::string& to);
    bool FileExists(const std::string& path);
    FsEntry GetEntry(const std::string& path);
    int64_t GetSizeByHandle(uint64_t id);
    void SetEndOfFile(const std::string& path, uint64_t size);
    void SetEndOfFileByHandle(uint64_t id, uint64_t size);
    void CreateDir(const std::string& path);
    void DeleteDir(const std::string& path, bool recursive);
    std::vector<FsEntry> ReadDir(const std::string& path);
    bool DirExists(const std::string& path);
    void CreateSymlink(const std::string& target, const std::string& linkPath);
    std::string ReadSymlink(const std::string& path);
    bool LockByteRange(uint64_t id, uint64_t offset, uint64_t length, const std::string& lockType, bool wait);
    void UnlockByteRange(uint64_t id, uint64_t offset, uint64_t length);
    void UnlockAllByteRanges(uint64_t id);
    FsSize GetSize();
    FsStats GetStatistics();
    void SyncAll();
    std::string GetId() const;
    std::string GetName() const;

private:
    struct OpenFile
    {
        FileHandle handle;
        bool append = false;
    };

    OpenFile Find(uint64_t id) const;
    uint64_t Enter(const FileHandle& handle, bool append);

    ::FileSystem* m_engine;
    mutable std::mutex m_tableMutex;
    std::map<uint64_t, OpenFile> m_openFiles;
    uint64_t m_nextId = 1;
};
} // namespace VelorNativeSdk
