// The volmark engine of libvelor_stack.so, the library the C API's model run loads: the file system facade
// over the real file system actor of the actor tests (ClientTest::ActorStack, V11: the data-path double of
// the file store), with a recording auditor. This file defines CreateFileSystemClient, so the library's
// "no engine in this build" definition is not linked.
//
// Two volmarks of the web-service double, told apart by the id the link carries:
//
//   "projects" (and any other)  writable, the client metadata store in memory, empty at the link
//   "archive"                   read-only: made on LMDB in a temporary folder of its own, filled with the
//                               files of Seed through a writable stack, then opened again with the access
//                               mode ReadOnly, the actor's variant chosen by the engine's default builder
//
// The temporary folder goes with the engine, after its stack has stopped.

#include <memory>
#include <string>

#include "Client/LinkToFileSystemParams.h"
#include "Client/SystemContext.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "FileSystem/Client/Helpers/DefaultFileSystemActorBuilder.h"
#include "FileSystemClient/FacadeStack.h"
#include "TestSupport/TempDir.h"

namespace
{
using namespace ClientTest;

// The web-service double's "archive" volmark.
const char* const READ_ONLY_VOLMARK_ID = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

void WriteFile(FileSystemAspects& fs, const std::string& p, const std::string& bytes)
{
    const FileHandle handle = fs.Create(p, {});
    fs.Write(FileContext(handle), MemRange(bytes.data(), bytes.size()), 0);
    fs.Close(handle);
}

// What the read-only volmark holds (the host's test expects the same).
void Seed(FileSystemAspects& fs)
{
    fs.CreateDir("/docs");
    WriteFile(fs, "/docs/readme.txt", "archived bytes\n");
    WriteFile(fs, "/docs/empty", "");
    std::string pattern(3000, '\0');
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = char('a' + i % 26);
    WriteFile(fs, "/top.bin", pattern);
    fs.CreateLink("readme.txt", "/docs/link");
    fs.FlushAll();
}

class StackEngine : public FileSystemClientBase
{
public:
    StackEngine() = default;
    ~StackEngine() override { Stop(); }

    void Start(const LinkToFileSystemParams& params) override
    {
        StackOptions options;
        options.version = VolmarkV11;
        // The link's volmark id, which the host's handle carries.
        options.id = ToUuid(params.credentials.volmarkId);
        if (params.credentials.volmarkId == READ_ONLY_VOLMARK_ID)
        {
            m_dir = std::make_unique<TempDir>("velor-stack-read-only");
            options.dir = m_dir->Path();
            {
                FacadeStack seed(options);
                Seed(*seed.facade);
            }
            options.accessMode = FileSystemAccessMode::ReadOnly;
            options.build = [](const FileSystemContext& context, const FileSystemParams& fsParams,
                               const std::vector<ShareAccess>& shares, const Config::SettingList&)
            { return DefaultFileSystemActorBuilder(context, {}, fsParams, shares); };
        }
        m_stack = std::make_unique<FacadeStack>(options);
    }
    void Stop() override
    {
        if (m_stack)
            m_stack->Stop();
    }
    FileSystem* GetFileSystem() override { return Facade(); }
    FileSystemExtended* GetFileSystemExtended() override { return Facade(); }
    ExternalFiles* GetExternalFiles() override { return Facade(); }
    FileSystemAudit* GetFileSystemAudit() override { return Facade(); }
    NodeInfo GetNodeInfo() override
    {
        NodeInfo info;
        info.nodeIndex = NodeId(7);
        info.hostName = "node";
        return info;
    }
    VolmarkParams GetVolmarkParams() const override { return VolmarkParams{VolmarkV11}; }

private:
    FileSystemAspects* Facade() { return m_stack ? m_stack->facade.get() : nullptr; }

    // Declared first, so that it goes after the stack over it.
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<FacadeStack> m_stack;
};
} // namespace

std::unique_ptr<FileSystemClientBase> CreateFileSystemClient(const SystemContext&, const LinkToFileSystemParams&)
{
    return std::make_unique<StackEngine>();
}
