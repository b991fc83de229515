#include "Client/Client.h"

#include "Client/LinkToFileSystemParams.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "FileSystem/Client/FileSystemClientBase.h"

namespace
{
const Logger& ClientLogger()
{
    static const Logger logger("Client");
    return logger;
}
} // namespace

Client::Client(const SystemContext& context, MounterFactory mounterFactory)
    : m_context(context), m_mounterFactory(std::move(mounterFactory))
{
}

Client::~Client()
{
    if (m_engine)
    {
        try
        {
            m_engine->Stop();
        }
        catch (const std::exception& e)
        {
            LOG_ERROR(ClientLogger(), "Stopping the engine of a destroyed client failed: ", GetExceptionInnerWhat(e));
        }
    }
}

void Client::Link(const LinkToFileSystemParams& params)
{
    if (m_engine)
        VELOR_THROW(InvalidStateException("The client is linked already."));
    std::unique_ptr<FileSystemClientBase> engine = CreateFileSystemClient(m_context, params);
    if (!engine)
        VELOR_THROW(InitException("Initialization error."));
    try
    {
        engine->Start(params);
    }
    catch (...)
    {
        // The start may have brought up part of the engine: stop it before the error goes on.
        try
        {
            engine->Stop();
        }
        catch (const std::exception& e)
        {
            LOG_ERROR(ClientLogger(), "Stopping the engine after a failed start failed: ", GetExceptionInnerWhat(e));
        }
        throw;
    }
    m_engine = std::move(engine);
}

void Client::Unlink()
{
    m_mounter.reset();
    std::unique_ptr<FileSystemClientBase> engine = std::move(m_engine);
    if (engine)
        engine->Stop(); // the engine is destroyed on the way out, also when its stop throws
}

std::string Client::GetMountPoint() const
{
    return m_mounter ? m_mounter->GetMountPoint() : std::string();
}

void Client::Mount(MountParams params)
{
    if (!m_mounterFactory)
        VELOR_THROW(InvalidStateException("No mounter is available."));
    m_mounter = m_mounterFactory(&params, m_context.actorSystem, m_engine.get());
}
