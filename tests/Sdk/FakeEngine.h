#pragma once
// An in-memory engine behind the SDK's file table: files, directories and links by path, with a record of
// the calls that matter to the SDK (flushes, closes, locks).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "Metadata/MetadataExceptions.h"
#include "Sdk/FileSystem.h"
#include "TestSupport/NotImplementedFileSystem.h"

class FakeEngine : public NotImplementedFileSystem
{
public:
    std::map<std::string, std::string> files;
    std::set<std::string> dirs{""};
    std::map<std::string, std::string> links;
    std::map<uint64_t, std::string> openPaths;
    std::vector<std::string> calls;
    std::vector<LockFileParams> locks;
    std::vector<UnlockFileParams> unlocks;
    // Listed beside the real children of a directory, as a damaged or hostile listing would show them.
    std::map<std::string, std::vector<FsEntry>> extraEntries;
    bool failFlush = false;
    bool failClose = false;
    uint64_t nextHandle = 100;

    static std::string Parent(const std::string& path)
    {
        auto pos = path.rfind('/');
        return pos == std::string::npos ? "" : path.substr(0, pos);
    }

    FsEntry EntryOf(const std::string& path)
    {
        FsEntry e;
        e.name = path.substr(path.rfind('/') + 1);
        if (files.count(path))
        {
            e.type = FsEntry::File;
            e.size = files[path].size();
        }
        else if (dirs.count(path))
            e.type = FsEntry::Dir;
        else if (links.count(path))
            e.type = FsEntry::Link;
        else
            VELOR_THROW(InvalidPathException("The path is invalid."), path);
        return e;
    }

    const std::string& PathOf(const FileContext& c) { return openPaths.at(c.fileId.GetVersion().GetValue()); }

    FileHandle HandleFor(const std::string& path)
    {
        FileHandle h;
        h.handle = nextHandle++;
        h.fileId = FileId(Version(NodeId(), h.handle));
        openPaths[h.handle] = path;
        return h;
    }

    FsEntry GetEntry(const path& pathArg, GetFlags::Type) override
    {
        const std::string path = pathArg.string();
        return EntryOf(path);
    }
    FsEntry GetEntryById(const FileContext& c) override { return EntryOf(PathOf(c)); }
    FileHandle Open(const path& pathArg, DesiredAccess::Type, const LockingOptions& o, bool create) override
    {
        const std::string path = pathArg.string();
        calls.push_back("open " + path + " lock=" + std::to_string(static_cast<int>(o.lockType)));
        if (!files.count(path))
        {
            if (!create)
                VELOR_THROW(InvalidPathException("The path is invalid."), path);
            files[path];
        }
        return HandleFor(path);
    }
    FileHandle Create(const path& pathArg, const LockingOptions&) override
    {
        const std::string path = pathArg.string();
        if (files.count(path))
            VELOR_THROW(FileExistsException("There is a file already present."), path);
        files[path];
        return HandleFor(path);
    }
    size_t Read(const FileContext& c, BasicMutableBuffer* buffer, uint64_t offset) override
    {
        const std::string& data = files.at(PathOf(c));
        if (offset >= data.size())
            return 0;
        const size_t n = std::min<size_t>(buffer->Size(), data.size() - offset);
        std::copy_n(data.data() + offset, n, buffer->MutableData());
        return n;
    }
    void Write(const FileContext& c, MemRange data, uint64_t offset) override
    {
        std::string& file = files.at(PathOf(c));
        if (file.size() < offset + data.Size())
            file.resize(offset + data.Size());
        std::copy_n(data.Data(), data.Size(), file.data() + offset);
    }
    void Flush(const FileHandle& h) override
    {
        calls.push_back("flush " + std::to_string(h.handle));
        if (failFlush)
            VELOR_THROW(IoException("flush failed"));
    }
    void Close(const FileHandle& h) override
    {
        calls.push_back("close " + std::to_string(h.handle));
        if (failClose)
            VELOR_THROW(IoException("close failed"));
    }
    void SetEndOfFile(const path& pathArg, uint64_t size) override
    {
        const std::string path = pathArg.string();
        files.at(path).resize(size);
    }
    void SetEndOfFileById(const FileContext& c, uint64_t size) override { files.at(PathOf(c)).resize(size); }
    DeleteOutcome Delete(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        calls.push_back("delete " + path);
        if (!files.erase(path) && !links.erase(path))
            VELOR_THROW(InvalidPathException("The path is invalid."), path);
        return {};
    }
    MoveOutcome Move(const path& fromArg, const path& toArg, bool) override
    {
        const std::string from = fromArg.string();
        const std::string to = toArg.string();
        files[to] = files.at(from);
        files.erase(from);
        return {};
    }
    FileHandle CreateDir(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        dirs.insert(path);
        return {};
    }
    DeleteOutcome DeleteDir(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        calls.push_back("rmdir " + path);
        if (!dirs.count(path))
            VELOR_THROW(NotDirException("This is not a directory."), path);
        if (!ReadDir(path).empty())
            VELOR_THROW(DirNotEmptyException("The directory is not empty."), path);
        dirs.erase(path);
        return {};
    }
    std::vector<FsEntry> ReadDir(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        std::vector<FsEntry> out;
        for (const auto& d : dirs)
            if (!d.empty() && Parent(d) == path)
                out.push_back(EntryOf(d));
        for (const auto& [p, data] : files)
            if (Parent(p) == path)
                out.push_back(EntryOf(p));
        if (auto it = extraEntries.find(path); it != extraEntries.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
        return out;
    }
    bool FileExists(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        return files.count(path) > 0;
    }
    bool DirExists(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        return dirs.count(path) > 0;
    }
    FileHandle CreateLink(const path& targetArg, const path& linkPathArg) override
    {
        const std::string target = targetArg.string();
        const std::string linkPath = linkPathArg.string();
        links[linkPath] = target;
        return {};
    }
    path ReadLink(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        return links.at(path);
    }
    FsSize GetSize() override { return {3, 30, 40, 0, 0}; }
    FsStats GetStatistics() override { return {0, 0, 0, GetSize()}; }
    FileSystemParams GetParams() override
    {
        FileSystemParams params;
        params.name = "projects";
        params.id = ToUuid("5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d");
        return params;
    }
    void SyncAll() override { calls.push_back("sync"); }
    bool LockByteRange(const LockFileParams& p) override
    {
        locks.push_back(p);
        return true;
    }
    void UnlockByteRange(const UnlockFileParams& p) override { unlocks.push_back(p); }
    PreHydrationOutcome PreHydrate(const path& pathArg) override
    {
        const std::string path = pathArg.string();
        calls.push_back("PreHydrate " + path);
        return PreHydrationOutcome{};
    }
};
