// The volmark engine of libvelor_stack.so, the library the C API's model run loads: the file system facade
// over the real file system actor of the actor tests (ClientTest::ActorStack, V11: the client metadata
// store in memory and the data-path double of the file store), with a recording auditor. This file
// defines CreateFileSystemClient, so the library's "no engine in this build" definition is not linked.

#include <memory>
#include <string>

#include "Client/LinkToFileSystemParams.h"
#include "Client/SystemContext.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "FileSystemClient/FacadeStack.h"

namespace
{
using namespace ClientTest;

class StackEngine : public FileSystemClientBase
{
public:
    StackEngine() = default;
    ~StackEngine() override { Stop(); }

    void Start(const LinkToFileSystemParams& params) override
    {
        StackOptions options{.version = VolmarkV11};
        // The link's volmark id, which the host's handle carries.
        options.id = ToUuid(params.credentials.volmarkId);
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
    NodeInfo GetNodeInfo() override { return NodeInfo{NodeId(7), "node"}; }
    VolmarkParams GetVolmarkParams() const override { return VolmarkParams{VolmarkV11}; }

private:
    FileSystemAspects* Facade() { return m_stack ? m_stack->facade.get() : nullptr; }

    std::unique_ptr<FacadeStack> m_stack;
};
} // namespace

std::unique_ptr<FileSystemClientBase> CreateFileSystemClient(const SystemContext&, const LinkToFileSystemParams&)
{
    return std::make_unique<StackEngine>();
}
