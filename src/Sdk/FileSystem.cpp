#include "Sdk/FileSystem.h"

#include <stdexcept>

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemExceptions.h"

namespace VelorNativeSdk
{
namespace
{
using KeyRangeLocking::LockType;

struct ModeInfo
{
    DesiredAccess::Type access;
    bool createWhenAbsent;
    bool truncate;
    bool append;
};

ModeInfo MapMode(const std::string& mode)
{
    constexpr auto RW = DesiredAccess::READ | DesiredAccess::WRITE;
    if (mode == "r" || mode == "rb")
        return {DesiredAccess::READ, false, false, false};
    if (mode == "r+" || mode == "r+b" || mode == "rb+")
        return {RW, false, false, false};
    if (mode == "w" || mode == "wb")
        return {RW, true, true, false};
    if (mode == "a" || mode == "ab")
        return {RW, true, false, true};
    throw std::invalid_argument("Unsupported file mode: " + mode +
                                ". Use 'r', 'rb', 'r+', 'r+b', 'w', 'wb', 'a', or 'ab'.");
}

LockType MapOpenLock(const std::string& lockType)
{
    if (lockType == "shared")
        return LockType::ConcurrentRead;
    if (lockType == "exclusive")
        return LockType::Exclusive;
    if (lockType.empty() || lockType == "read" || lockType == "write")
        return LockType::Nil;
    throw std::invalid_argument("Invalid lock type: " + lockType + ". Use 'shared', 'exclusive', or none.");
}

LockType MapRangeLock(const std::string& lockType)
{
    if (lockType == "exclusive" || lockType == "write")
        return LockType::ProtectedWrite;
    if (lockType == "shared" || lockType == "read")
        return LockType::ProtectedRead;
    throw std::invalid_argument("Invalid lock type: " + lockType + ". Use 'exclusive', 'shared', 'read', or 'write'.");
}
} // namespace

FileSystem::FileSystem(::FileSystem* engine, FileSystemAudit* audit) : m_engine(engine), m_audit(audit)
{
    if (engine == nullptr)
        throw std::runtime_error("FileSystem pointer cannot be null");
}

uint64_t FileSystem::Enter(const FileHandle& handle, bool append, bool writable)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    const uint64_t id = m_nextId++;
    m_openFiles.emplace(id, OpenFile{handle, append, writable});
    return id;
}

void FileSystem::Mark(uint64_t id, bool FileHandle::*mark)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    auto it = m_openFiles.find(id);
    if (it != m_openFiles.end())
        it->second.handle.*mark = true;
}

FileSystem::OpenFile FileSystem::Find(uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    auto it = m_openFiles.find(id);
    if (it == m_openFiles.end())
        throw std::runtime_error("Invalid file handle ID: " + std::to_string(id));
    return it->second;
}

FileHandle FileSystem::GetFileHandle(uint64_t id) const
{
    return Find(id).handle;
}

FileSystem::OpenFile FileSystem::Take(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    auto it = m_openFiles.find(id);
    if (it == m_openFiles.end())
        throw std::runtime_error("Invalid file handle ID: " + std::to_string(id));
    OpenFile file = it->second;
    m_openFiles.erase(it);
    return file;
}

FileHandle FileSystem::RemoveHandle(uint64_t id)
{
    return Take(id).handle;
}

uint64_t FileSystem::Open(const std::string& path, const std::string& mode, const std::string& lockType)
{
    const LockType lock = MapOpenLock(lockType);
    const ModeInfo info = MapMode(mode);
    FileHandle handle = m_engine->Open(path, info.access, {lock, std::string(), true}, info.createWhenAbsent);
    if (info.truncate)
    {
        // "w" replaces the file's contents: without this, bytes past the new data would survive.
        try
        {
            m_engine->SetEndOfFileById(FileContext(handle), 0);
        }
        catch (...)
        {
            try
            {
                m_engine->Close(handle);
            }
            catch (...)
            {
            }
            throw;
        }
        handle.written = true;
    }
    return Enter(handle, info.append, (info.access & DesiredAccess::WRITE) != 0);
}

uint64_t FileSystem::Create(const std::string& path)
{
    const FileHandle handle = m_engine->Create(path, {LockType::Nil, std::string(), false});
    return Enter(handle, false, true);
}

uint64_t FileSystem::ReadInto(uint64_t id, void* data, int64_t size, uint64_t offset)
{
    if (data == nullptr || size <= 0)
        return 0;
    const FileHandle handle = GetFileHandle(id);
    BasicMutableBuffer buffer(static_cast<char*>(data), static_cast<size_t>(size));
    const uint64_t count = m_engine->Read(FileContext(handle), &buffer, offset);
    Mark(id, &FileHandle::read);
    return count;
}

size_t FileSystem::WriteFrom(uint64_t id, const void* data, size_t size, uint64_t offset)
{
    const OpenFile file = Find(id);
    const FileContext context(file.handle);
    if (file.append)
        offset = m_engine->GetEntryById(context).size;
    m_engine->Write(context, MemRange(static_cast<const char*>(data), size), offset);
    Mark(id, &FileHandle::written);
    return size;
}

void FileSystem::Finish(const OpenFile& file)
{
    std::exception_ptr flushError;
    // Written data reaches the engine before the file closes. A file opened only to read has nothing to
    // flush, and a read-only volmark refuses the flush, which would fail the close of every read.
    if (file.writable)
    {
        try
        {
            m_engine->Flush(file.handle);
        }
        catch (...)
        {
            flushError = std::current_exception();
        }
    }
    if (m_audit)
        m_audit->LogAuditEventOnClose(file.handle);
    m_engine->Close(file.handle);
    if (flushError)
        std::rethrow_exception(flushError);
}

void FileSystem::Close(uint64_t id)
{
    Finish(Take(id));
}

void FileSystem::CloseOpenHandles()
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    for (const auto& [id, file] : m_openFiles)
    {
        // Also on unlink.
        try
        {
            Finish(file);
        }
        catch (...)
        {
        }
    }
    m_openFiles.clear();
}

void FileSystem::Delete(const std::string& path)
{
    m_engine->Delete(path);
}

void FileSystem::Move(const std::string& from, const std::string& to)
{
    m_engine->Move(from, to, false);
}

bool FileSystem::FileExists(const std::string& path)
{
    return m_engine->FileExists(path);
}

FsEntry FileSystem::GetEntry(const std::string& path)
{
    return m_engine->GetEntry(path, ::FileSystem::GetFlags::None);
}

int64_t FileSystem::GetSizeByHandle(uint64_t id)
{
    return static_cast<int64_t>(m_engine->GetEntryById(FileContext(GetFileHandle(id))).size);
}

void FileSystem::SetEndOfFile(const std::string& path, uint64_t size)
{
    m_engine->SetEndOfFile(path, size);
}

void FileSystem::SetEndOfFileByHandle(uint64_t id, uint64_t size)
{
    m_engine->SetEndOfFileById(FileContext(GetFileHandle(id)), size);
    Mark(id, &FileHandle::written);
}

void FileSystem::CreateDir(const std::string& path)
{
    m_engine->CreateDir(path);
}

void FileSystem::DeleteDir(const std::string& path, bool recursive)
{
    if (!recursive)
    {
        m_engine->DeleteDir(path);
        return;
    }
    // Depth-first, children in listing order, each directory after its contents. The walk keeps its own
    // stack on the heap, so a deep tree cannot exhaust the thread's stack; `current` is the path of the
    // directory on top, and each frame remembers where its parent's path ends.
    struct Frame
    {
        size_t parentLength;
        std::vector<FsEntry> entries;
        size_t next = 0;
    };
    std::string current = path;
    std::vector<Frame> stack;
    const auto enter = [&](size_t parentLength)
    {
        std::vector<FsEntry> entries = m_engine->ReadDir(current);
        // A listed name is joined to the directory's path: one that is empty, "." or "..", or that holds a
        // separator, would name the directory itself, a parent or another directory.
        for (const auto& entry : entries)
            if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
                entry.name.find('/') != std::string::npos)
                VELOR_THROW(InvalidPathException("The directory lists an entry with an invalid name."), current,
                            "\"" + entry.name + "\"");
        stack.push_back({parentLength, std::move(entries)});
    };
    enter(0);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.next == top.entries.size())
        {
            m_engine->DeleteDir(current);
            current.resize(top.parentLength);
            stack.pop_back();
            continue;
        }
        const FsEntry& entry = top.entries[top.next++];
        const size_t parentLength = current.size();
        if (!current.empty() && current.back() != '/')
            current += '/';
        current += entry.name;
        if (entry.type == FsEntry::Dir)
        {
            enter(parentLength);
            continue;
        }
        m_engine->Delete(current);
        current.resize(parentLength);
    }
}

std::vector<FsEntry> FileSystem::ReadDir(const std::string& path)
{
    return m_engine->ReadDir(path);
}

bool FileSystem::DirExists(const std::string& path)
{
    return m_engine->DirExists(path);
}

void FileSystem::CreateSymlink(const std::string& target, const std::string& linkPath)
{
    m_engine->CreateLink(target, linkPath);
}

std::string FileSystem::ReadSymlink(const std::string& path)
{
    return m_engine->ReadLink(path).string();
}

bool FileSystem::LockByteRange(uint64_t id, uint64_t offset, uint64_t length, const std::string& lockType, bool wait)
{
    LockFileParams params{GetFileHandle(id), offset, length, !wait, LockType::Nil};
    params.lockType = MapRangeLock(lockType);
    return m_engine->LockByteRange(params);
}

void FileSystem::UnlockByteRange(uint64_t id, uint64_t offset, uint64_t length)
{
    m_engine->UnlockByteRange({GetFileHandle(id), UnlockFileParams::ByteRange{offset, length}});
}

void FileSystem::UnlockAllByteRanges(uint64_t id)
{
    m_engine->UnlockByteRange({GetFileHandle(id), std::nullopt});
}

FsSize FileSystem::GetSize()
{
    return m_engine->GetSize();
}

FsStats FileSystem::GetStatistics()
{
    return m_engine->GetStatistics();
}

void FileSystem::SyncAll()
{
    m_engine->SyncAll();
}

std::string FileSystem::GetId() const
{
    return ToString(m_engine->GetParams().id);
}

std::string FileSystem::GetName() const
{
    return m_engine->GetParams().name;
}
} // namespace VelorNativeSdk
