#include "Node/Node.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "Actors/ExternCall.h"
#include "Common/Checksum/Md5Checksum.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/HostName.h"
#include "Common/Utils/Singleton.h"
#include "Node/AtomicCounterBase.h"
#include "Node/NodeConfigFile.h"
#include "Platform/Platform.h"
#include "Service/ServiceExceptions.h"
#include "Settings/Settings.h"

namespace
{
const char* const INVALID_FILE_TEXT = "The node config file is invalid.";

const Logger& NodeLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

std::string SystemError(int error)
{
    return std::string(std::strerror(error)) + " (" + std::to_string(error) + ")";
}

// Writes `text` as the whole new content of `path`: a temporary file beside it, flushed to disk, renamed
// over it, then the folder flushed so the rename itself survives a crash.
void WriteDurably(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        VELOR_THROW(IoException("Cannot write " + temporary + ": " + SystemError(errno)));
    size_t written = 0;
    while (written < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int error = errno;
            ::close(fd);
            VELOR_THROW(IoException("Cannot write " + temporary + ": " + SystemError(error)));
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
    {
        const int error = errno;
        ::close(fd);
        VELOR_THROW(IoException("Cannot flush " + temporary + ": " + SystemError(error)));
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        VELOR_THROW(IoException("Cannot replace " + path + ": " + SystemError(errno)));
    const std::string folder = boost::filesystem::path(path).parent_path().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
}

std::string NodeIndexText(NodeId index)
{
    return std::to_string(index.value);
}
} // namespace

void NodeParams::ApplySettings(const Settings* settings)
{
    if (settings == nullptr)
        return;
    const uint32_t invalid = NodeId::GetInvalidId();
    const Poco::Dynamic::Var value = settings->GetSetting("reservedNodeId", Poco::Dynamic::Var(invalid));
    const uint32_t reserved = value.convert<uint32_t>();
    if (reserved != invalid)
    {
        reservedNodeId = NodeId(reserved);
        startPolicy = NodeResourcePolicy::NonPersistent;
    }
}

std::string Node::HashMachineId(const std::string& machineId)
{
    return CalculateMD5Checksum(machineId.data(), machineId.size());
}

Node::Node(const NodeParams& params)
    : m_atomicCounter(params.atomicCounter), m_defaultNodeIndex(params.reservedNodeId),
      m_defaultRestEndpoints(params.restEndpoints)
{
    boost::filesystem::path root(params.rootFolder);
    if (!root.has_root_directory())
        root = boost::filesystem::absolute(root);
    m_rootFolder = root.string();
    m_configPath = (root / CONFIG_FILE_NAME).string();

    boost::system::error_code error;
    boost::filesystem::create_directories(root, error);
    if (error)
        VELOR_THROW(InitException("Failed to create the root folder"), "path", m_rootFolder, "error",
                    std::to_string(error.value()));

    m_runningVersion = params.runningVersion.value_or(ExecutableVersion::current.GetSemVer());
    m_machineHash = HashMachineId(params.machineId.value_or(Platform::GetMachineId()));
    LoadDefaults(params);
    ApplyStartPolicy(params.startPolicy);
    m_info.dataEndpoints = params.dataEndpoints;
    if (m_needsSave)
        Save();
    LogNode();
}

void Node::LoadDefaults(const NodeParams& params)
{
    m_info.nodeUuid = UuidGenerator().Generate();
    m_info.nodeIndex = m_defaultNodeIndex;
    m_info.hostName = GetHostName();
    if (m_info.hostName.empty())
        m_info.hostName = "unknown";
    m_info.version = m_runningVersion;
    m_info.hashedMachineId = m_machineHash;
    m_info.restEndpoints = params.restEndpoints;
}

void Node::ApplyStartPolicy(NodeResourcePolicy policy)
{
    switch (policy)
    {
    case NodeResourcePolicy::CreateNew:
        m_needsSave = true;
        return;
    case NodeResourcePolicy::NonPersistent:
        LOG_DEBUG(NodeLogger(), "Non persistent node ID: " + NodeIndexText(m_info.nodeIndex));
        // No file, yet the local stores still check this start's identity against what they recorded.
        m_persisted = PersistedNodeInfo{m_info.nodeUuid, m_info.nodeIndex,
                                        ExecutableVersion::SemVer(m_runningVersion.major, m_runningVersion.minor, 0),
                                        m_machineHash};
        return;
    default:
        break;
    }
    boost::system::error_code error;
    if (boost::filesystem::symlink_status(m_configPath, error).type() != boost::filesystem::file_not_found && !error)
        Load();
    else if (policy == NodeResourcePolicy::RequireExisting)
        VELOR_THROW(InvalidArgumentException(std::string("Presence of ") + CONFIG_FILE_NAME +
                                             " is required for this server node."));
    else
        m_needsSave = true;
}

void Node::Load()
{
    std::ifstream in(m_configPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    NodeConfigContent content;
    try
    {
        if (!in)
            VELOR_THROW(MetadataCorruptedException(INVALID_FILE_TEXT));
        content = ParseNodeConfig(text.str());
    }
    catch (const MetadataCorruptedException&)
    {
        LOG_ERROR(NodeLogger(), "The node config file is invalid: " + m_configPath);
        throw;
    }

    if (content.nodeUuid)
    {
        m_info.nodeUuid = *content.nodeUuid;
        if (content.memberCount == 1)
        {
            m_needsSave = true;
            return;
        }
    }

    const int64_t storedIndex = content.nodeIndex.value_or(0);
    // -1 is the written form of "no index"; 0 was never handed out, so it means none too.
    if (storedIndex == -1 || storedIndex == 0)
        m_info.nodeIndex = NodeId(NodeId::GetInvalidId());
    else
        m_info.nodeIndex = NodeId(static_cast<uint32_t>(storedIndex));
    const ExecutableVersion::SemVer fileVersion(static_cast<uint8_t>(content.versionMajor),
                                                static_cast<uint8_t>(content.versionMinor), 0);
    const int compare = fileVersion.SemanticCompare(m_runningVersion);

    CheckMachineHash(content.hashedMachineId.has_value(), content.hashedMachineId.value_or(std::string()));

    if (compare == 2)
    {
        LOG_DEBUG(NodeLogger(), "Found older version " + to_string(fileVersion) +
                                    " in config file. Rewriting to the newer " + to_string(m_runningVersion) +
                                    " since we are forward compatible!");
        m_needsSave = true;
    }
    else if (compare == 1)
    {
        LOG_ERROR(NodeLogger(), "Incompatible versions according to the config file! Current software version: " +
                                    to_string(m_runningVersion) + ", your version: " + to_string(fileVersion) + "!");
        VELOR_THROW(ClientVersionException("Incompatible client version."));
    }

    if (m_info.nodeIndex.value != NodeId::GetInvalidId() && m_info.nodeIndex.value >= NodeId::Max())
    {
        const std::string text = "Invalid node id: " + NodeIndexText(m_info.nodeIndex);
        LOG_FATAL(NodeLogger(), text);
        VELOR_THROW(InvalidStateException(text));
    }
    m_persisted.nodeUuid = m_info.nodeUuid;
    m_persisted.nodeIndex = m_info.nodeIndex;
    m_persisted.version = fileVersion;
}

void Node::CheckMachineHash(bool present, const std::string& stored)
{
    if (!present)
    {
        m_info.hashedMachineId = m_machineHash;
        Save();
        return;
    }
    m_info.hashedMachineId = stored;
    m_persisted.hashedMachineId = stored;
    if (stored == m_machineHash)
    {
        m_machineIdMismatch = false;
        return;
    }
    m_machineIdMismatch = true;
    LOG_WARNING(NodeLogger(),
                "The hash of the machine ID mismatches from config file - Machine ID value in config file: " + stored +
                    " - MachineId retrieved value: " + m_machineHash);
    m_info.hashedMachineId = m_machineHash;
    Save();
}

void Node::Save()
{
    WriteDurably(m_configPath,
                 FormatNodeConfig(m_info.nodeUuid, m_info.nodeIndex, m_runningVersion, m_info.hashedMachineId));
    m_needsSave = false;
}

NodeInfo Node::GetNodeInfo()
{
    if (m_info.nodeIndex.value == NodeId::GetInvalidId())
        AssignNodeIndex();
    return m_info;
}

void Node::AssignNodeIndex()
{
    if (!m_atomicCounter)
        VELOR_THROW(InvalidStateException("Cannot assign node index, no atomic counter"));
    try
    {
        const int64_t value = ExternCall(MessagePriority::Normal, m_atomicCounter, &AtomicCounterBase::Increment,
                                         std::string(NODE_INDEX_COUNTER), int64_t(1));
        // The hub's counter must hand out a usable index: 0 is "none" on disk, Max() and above are
        // reserved. Checked on the full value, before it is cut to the node id's width.
        if (value < 1 || value >= static_cast<int64_t>(NodeId::Max()))
            VELOR_THROW(InvalidStateException("Cannot assign node index, invalid value " + std::to_string(value)));
        const KeyStackVersion keyStack = CurrentKeyStackVersion();
        const NodeId index(keyStack < KeyStackV3 ? static_cast<uint32_t>(static_cast<uint16_t>(value))
                                                 : static_cast<uint32_t>(value));
        LOG_INFO(NodeLogger(), "New node index assigned: " + NodeIndexText(index));
        const NodeId previous = m_info.nodeIndex;
        m_info.nodeIndex = index;
        try
        {
            Save();
        }
        catch (...)
        {
            m_info.nodeIndex = previous;
            throw;
        }
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(NodeLogger(), "Failed to assign a node index: ", GetExceptionInnerWhat(e));
        throw;
    }
}

void Node::LogNode() const
{
    const Logger& log = NodeLogger();
    if (!log.IsEnabled(LogLevel::Info))
        return;
    log.LogUnconditional(LogLevel::Info, "Node name: " + m_info.hostName);
    log.LogUnconditional(LogLevel::Info, "Node UUID: " + ToString(m_info.nodeUuid));
    log.LogUnconditional(LogLevel::Info, "Node index: " + NodeIndexText(m_info.nodeIndex));
    log.LogUnconditional(LogLevel::Info, "Hashed Machine ID: " + m_info.hashedMachineId);
    log.LogUnconditional(LogLevel::Info, "Node version: " + to_string(m_info.version));
    log.LogUnconditional(LogLevel::Info, "Node data endpoints:");
    for (const auto& endpoint : m_info.dataEndpoints)
        log.LogUnconditional(LogLevel::Info, "    " + endpoint);
    if (!m_info.restEndpoints.empty())
    {
        log.LogUnconditional(LogLevel::Info, "Node rest endpoints:");
        for (const auto& endpoint : m_info.restEndpoints)
            log.LogUnconditional(LogLevel::Info, "    " + endpoint);
    }
}
