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
// The engine is the file system facade. The table marks each open file as read or written once a read,
// a write or a truncation through it succeeded; a close flushes only files opened for writing (a
// read-only volmark refuses flushes), then hands the marks to the facade's audit hooks (FileRead,
// FileWritten) and closes the file.
//
// Thread-safety: any number of threads; the table mutex guards only the map and the counter, engine calls
// run outside it (except in CloseOpenHandles, when no other call can be running).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemAudit.h"

namespace VelorNativeSdk
{
class FileSystem
{
public:
    // `audit` may be null: closes then raise no audit events.
    explicit FileSystem(::FileSystem* engine, FileSystemAudit* audit = nullptr);

    uint64_t Open(const std::string& path, const std::string& mode, const std::string& lockType);
    uint64_t Create(const std::string& path);
    uint64_t ReadInto(uint64_t id, void* data, int64_t size, uint64_t offset);
    size_t WriteFrom(uint64_t id, const void* data, size_t size, uint64_t offset);
    // Flushes (a file opened for writing), audits and closes; the id is invalid from the start of the call.
    // A failed flush still closes and then reports the flush's error.
    void Close(uint64_t id);
    FileHandle GetFileHandle(uint64_t id) const;
    FileHandle RemoveHandle(uint64_t id);
    // Flushes (files opened for writing), audits and closes every open file, ignoring failures, and empties
    // the table (tear-down).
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
        bool writable = false;
    };

    OpenFile Find(uint64_t id) const;
    OpenFile Take(uint64_t id);
    uint64_t Enter(const FileHandle& handle, bool append, bool writable);
    // Sets the read or written mark of an open file (none when it was closed meanwhile).
    void Mark(uint64_t id, bool FileHandle::*mark);
    // Flush when writable, the audit events of the marks, close; the first failure is thrown at the end.
    void Finish(const OpenFile& file);

    ::FileSystem* m_engine;
    FileSystemAudit* m_audit;
    mutable std::mutex m_tableMutex;
    std::map<uint64_t, OpenFile> m_openFiles;
    uint64_t m_nextId = 1;
};
} // namespace VelorNativeSdk
