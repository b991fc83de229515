#include "FileSystem/Client/ReadOnly/FileSystemAccessModeHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Platform/Termination.h"

void FileSystemAccessModeHelper::Interface::Validate() const
{
    if (!enableBackendWrites || !disableBackendWrites || !syncMetadata || logger == nullptr)
        VELOR_THROW(InvalidStateException("The current state is not valid for this operation."));
}

FileSystemAccessModeHelper::FileSystemAccessModeHelper(FileSystemAccessMode mode, const Interface& callbacks)
    : m_mode(mode), m_callbacks(callbacks)
{
    m_callbacks.Validate();
}

FileSystemAccessMode FileSystemAccessModeHelper::GetFileSystemAccessMode() const
{
    switch (m_mode)
    {
    case FileSystemAccessMode::ReadWrite:
    case FileSystemAccessMode::ForceReadWrite:
        return FileSystemAccessMode::ReadWrite;
    case FileSystemAccessMode::ReadOnly:
    case FileSystemAccessMode::ForceReadOnly:
        return FileSystemAccessMode::ReadOnly;
    }
    VELOR_THROW(InvalidStateException("Unknown FileSystemAccessMode"), static_cast<uint32_t>(m_mode));
}

void FileSystemAccessModeHelper::RequestFileSystemAccessMode(FileSystemAccessMode requested)
{
    const Logger& logger = *m_callbacks.logger;
    if (m_mode == FileSystemAccessMode::ForceReadOnly)
    {
        LOG_INFO(logger, "Ignoring access mode change to ", ToString(requested), " (ForceReadOnly mode)");
        return;
    }
    if (m_mode == FileSystemAccessMode::ForceReadWrite)
    {
        LOG_INFO(logger, "Ignoring access mode change to ", ToString(requested), " (ForceReadWrite mode)");
        return;
    }
    if (requested == m_mode)
        return;
    const std::string reason = std::string("FileSystemAccessMode") + " change: " + ToString(requested);
    LOG_INFO(logger, "Request for ", reason);
    ChangeBackendWriteMode(requested);
    // The running engine keeps its mode; the host restarts it, and the next start reads the new setting.
    RequestTermination(reason);
}

void FileSystemAccessModeHelper::ChangeBackendWriteMode(FileSystemAccessMode mode)
{
    const Logger& logger = *m_callbacks.logger;
    if (mode == FileSystemAccessMode::ReadWrite)
    {
        m_callbacks.enableBackendWrites();
        LOG_INFO(logger, "Enabled backend writes");
    }
    else if (mode == FileSystemAccessMode::ReadOnly)
    {
        m_callbacks.disableBackendWrites();
        m_callbacks.syncMetadata();
        LOG_INFO(logger, "Disabled backend writes; metadata synchronized");
    }
}
