#pragma once
// Node: this client as one node of a volmark, with an identity that survives restarts: a random UUID, the
// node index the hub hands out, the hash of this machine's identifier and the version that last wrote it,
// kept in "node.cfg" in the client's root folder. A plain object, not an actor: the constructor and
// GetNodeInfo do their file work on the calling thread.
//
// "node.cfg" is one JSON object, pretty-printed (four-space indent, no newline after the brace), members
// in this order:
//
//   "nodeUuid"         canonical 36-character lower-case UUID
//   "nodeIndex"        -1 without an index, else the index (0, stored or missing, also means none)
//   "versionMajor"     major version of the program that wrote it
//   "versionMinor"     minor version
//   "hashedMachineId"  MD5 of the machine id, upper-case hex pairs joined by "-"
//
// A save writes a temporary file beside it, flushes it to disk, renames it over "node.cfg" and flushes the
// folder, so a crash leaves the old content or the new, never a mixture.
//
// Start policies: LoadOrCreate (load, or create and save), CreateNew (create and save over any file),
// RequireExisting (load; a missing file is an error), NonPersistent (neither read nor write; a reserved
// node index). A file that is not JSON, not an object, has members of other types or an unreadable
// "nodeUuid" throws MetadataCorruptedException "The node config file is invalid." (the engine then starts
// again with CreateNew). A file written by a newer major.minor throws ClientVersionException.
//
// GetNodeInfo assigns a node index while the node has none: one blocking Increment("NodeIndex", 1) on the
// atomic counter actor (never call it on an actor's thread). A value outside 1..NodeId::Max()-1 is
// refused with InvalidStateException "Cannot assign node index, invalid value <n>" and nothing is saved.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Node/NodeInfo.h"

class ActorRefBase;
class Settings;

enum class NodeResourcePolicy : int32_t
{
    LoadOrCreate = 0,
    CreateNew = 1,
    RequireExisting = 2,
    NonPersistent = 3,
};

struct NodeParams
{
    std::string rootFolder;
    std::shared_ptr<ActorRefBase> atomicCounter; // serves AtomicCounterBase; may be empty
    std::vector<std::string> dataEndpoints;
    NodeResourcePolicy startPolicy = NodeResourcePolicy::LoadOrCreate;
    NodeId reservedNodeId = NodeId(NodeId::GetInvalidId());
    std::vector<std::string> restEndpoints;
    // Stand-ins for this build's version and the platform's machine identifier (tests and tools).
    std::optional<ExecutableVersion::SemVer> runningVersion;
    std::optional<std::string> machineId;

    // The setting "reservedNodeId", when set to a valid id, fixes the node index and makes the node
    // non-persistent. A null pointer changes nothing.
    void ApplySettings(const Settings* settings);
};

class NodeBase
{
public:
    virtual ~NodeBase() = default;
    virtual NodeInfo GetNodeInfo() = 0;
};

class Node : public NodeBase
{
public:
    static constexpr const char* CONFIG_FILE_NAME = "node.cfg";
    static constexpr const char* NODE_INDEX_COUNTER = "NodeIndex";

    // The identity as last read from "node.cfg" (for a non-persistent node: this start's identity); all zero
    // (and an empty hash) until a load fills it.
    struct PersistedNodeInfo
    {
        Uuid nodeUuid{};
        NodeId nodeIndex{};
        ExecutableVersion::SemVer version{};
        std::string hashedMachineId;
    };

    explicit Node(const NodeParams& params);

    NodeInfo GetNodeInfo() override;
    bool MachineIdMismatch() const { return m_machineIdMismatch; }
    const PersistedNodeInfo& GetPersistedNodeInfo() const { return m_persisted; }
    const std::string& GetConfigPath() const { return m_configPath; }

    // The machine hash form of "hashedMachineId" for a machine identifier.
    static std::string HashMachineId(const std::string& machineId);

private:
    void LoadDefaults(const NodeParams& params);
    void ApplyStartPolicy(NodeResourcePolicy policy);
    void Load();
    void CheckMachineHash(bool present, const std::string& stored);
    void Save();
    void AssignNodeIndex();
    void LogNode() const;

    std::shared_ptr<ActorRefBase> m_atomicCounter;
    NodeId m_defaultNodeIndex;
    std::vector<std::string> m_defaultRestEndpoints;
    std::string m_rootFolder;
    std::string m_configPath;
    bool m_needsSave = false;
    NodeInfo m_info;
    ExecutableVersion::SemVer m_runningVersion;
    std::string m_machineHash;
    PersistedNodeInfo m_persisted;
    bool m_machineIdMismatch = false;
};
