#include "Node/EpochManager.h"

#include <boost/filesystem.hpp>

#include "Actors/ExternCall.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/StartupExceptions.h"
#include "FileAccessor/FileAccessor.h"
#include "Node/EpochBase.h"
#include "Node/EpochFile.h"

EpochManager::EpochManager(EpochManagerParams&& params)
    : m_logger("EpochManager"), m_epochService(std::move(params.epochService)), m_nodeId(params.nodeId),
      m_path((boost::filesystem::path(params.rootFolder) / FILE_NAME).string()), m_file(MakeFileAccessor()),
      m_errorHandler(std::move(params.errorHandler))
{
    CheckFolderExists(params.rootFolder);
    CreateFileIfMissing();
    m_file->Open(m_path, FileAccessMode::ReadWrite, IoFlushPolicy::WriteThrough, IoDataPolicy::Cached);
}

EpochManager::~EpochManager()
{
    try
    {
        m_file->Close();
    }
    catch (...)
    {
        // Closing a file that was only ever written through cannot lose anything.
    }
}

void EpochManager::CheckFolderExists(const std::string& rootFolder) const
{
    boost::system::error_code error;
    if (!boost::filesystem::exists(boost::filesystem::symlink_status(rootFolder, error)))
        VELOR_THROW(InvalidArgumentException());
}

void EpochManager::CreateFileIfMissing() const
{
    boost::system::error_code error;
    if (!boost::filesystem::exists(boost::filesystem::symlink_status(m_path, error)))
        m_file->Create(m_path);
}

std::string EpochManager::EpochText(uint64_t epoch, bool acknowledged)
{
    return FormatEpochFile(epoch, acknowledged);
}

std::pair<uint64_t, bool> EpochManager::LoadEpoch() const
{
    boost::system::error_code error;
    if (!boost::filesystem::exists(m_path, error))
        return {0, true};
    const uint64_t size = m_file->GetSize();
    if (size == 0)
        return {0, true};
    std::string text(size, '\0');
    BasicMutableBuffer buffer(text.data(), text.size());
    m_file->Read(0, &buffer);

    std::pair<uint64_t, bool> loaded;
    try
    {
        loaded = ParseEpochFile(text);
    }
    catch (const MetadataCorruptedException&)
    {
        LOG_ERROR(m_logger, "Could not parse the epoch file: ", m_path);
        throw;
    }
    const auto [value, acknowledged] = loaded;
    LOG_DEBUG(m_logger, "Loaded info from epoch file: epoch=", value, ", acknowledged=", acknowledged ? 1 : 0);
    return {value, acknowledged};
}

void EpochManager::SaveEpoch(uint64_t epoch, bool acknowledged) const
{
    LOG_TRACE(m_logger, "SaveEpoch ", epoch, ", ack=", acknowledged ? 1 : 0);
    std::string text = EpochText(epoch, acknowledged);
    const uint64_t size = m_file->GetSize();
    if (size > text.size())
        text.append(size - text.size(), ' ');
    m_file->Write(0, Range<char>(text.data(), text.size()));
    m_file->Flush();
}

uint64_t EpochManager::IncrementIfAcknowledged() const
{
    auto [epoch, acknowledged] = LoadEpoch();
    if (acknowledged)
    {
        ++epoch;
        SaveEpoch(epoch, false);
    }
    return epoch;
}

void EpochManager::Acknowledge(uint64_t epoch) const
{
    SaveEpoch(epoch, true);
}

void EpochManager::RaiseEpochException(const std::string& text) const
{
    m_errorHandler(text);
}

void EpochManager::Handshake()
{
    const uint64_t start = LoadEpoch().first;
    LOG_DEBUG(m_logger, "Performing epoch handshake nodeId: ", m_nodeId.value, "startEpoch: ", start);
    m_currentConnection =
        SmartAwait(MessagePriority::Normal, m_epochService, &EpochBase::ConnectEpoch, m_nodeId, start);
    LOG_DEBUG(m_logger, "Got epoch connection ", m_currentConnection);
    SaveEpoch(start + 1, false);
    const uint64_t previous = SmartAwait(MessagePriority::Normal, m_epochService, &EpochBase::ReportEpoch, m_nodeId,
                                         start + 1, m_currentConnection);
    if (previous != start)
        m_errorHandler("Broken epoch chain detected while executing a handshake.");
    SaveEpoch(start + 1, true);
    LOG_DEBUG(m_logger, "Acknowledged epoch ", start + 1);
}
