#pragma once
// EpochManager: the node's epoch and the file "epoch.cfg" that keeps it, and the start-up handshake with
// the hub's epoch service. Update requests to the hub's stores each run under an epoch that is
// acknowledged once the request has been made:
//
//   acknowledged N ──IncrementIfAcknowledged──> unacknowledged N+1 ──Acknowledge(N+1)──> acknowledged N+1
//                                              (IncrementIfAcknowledged again returns N+1, unchanged)
//
//   Handshake from stored E:  ConnectEpoch(node, E) -> connection;  save E+1 unacknowledged;
//                             ReportEpoch(node, E+1, connection) must answer E, else the error handler
//                             hears "Broken epoch chain detected while executing a handshake.";
//                             save E+1 acknowledged.
//
// "epoch.cfg" is a pretty-printed JSON object {"clientEpoch": N, "acknowledged": true|false}. It is never
// truncated: each save writes the text at offset 0 through a write-through accessor and flushes it, a text
// shorter than the file padded with spaces, so no older text shows behind the brace. A missing or empty
// file means epoch 0, acknowledged. A file that is not JSON, not an object, or whose "clientEpoch" is not
// an unsigned number throws MetadataCorruptedException "Could not parse the epoch file.".
//
// A plain object with no locks: the engine's start-up thread uses it, then the one store proxy that owns
// it. Service calls go through SmartAwait: awaited inside a resumable actor, blocking elsewhere.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Common/BasicTypes/Version.h"
#include "Common/Logger/Logger.h"

class ActorRefBase;
class FileAccessor;

struct EpochManagerParams
{
    std::string rootFolder;
    NodeId nodeId;
    std::shared_ptr<ActorRefBase> epochService; // serves EpochBase
    std::function<void(const std::string&)> errorHandler;
};

class EpochManager
{
public:
    static constexpr const char* FILE_NAME = "epoch.cfg";

    explicit EpochManager(EpochManagerParams&& params);
    ~EpochManager();

    void Handshake();
    uint64_t IncrementIfAcknowledged() const;
    void Acknowledge(uint64_t epoch) const;
    void RaiseEpochException(const std::string& text) const;
    NodeId GetNodeId() const { return m_nodeId; }
    uint64_t GetCurrentConnection() const { return m_currentConnection; }

    // The stored epoch and whether it is acknowledged.
    std::pair<uint64_t, bool> LoadEpoch() const;

    // The file's text for an epoch (unpadded).
    static std::string EpochText(uint64_t epoch, bool acknowledged);

private:
    void CheckFolderExists(const std::string& rootFolder) const;
    void CreateFileIfMissing() const;
    void SaveEpoch(uint64_t epoch, bool acknowledged) const;

    Logger m_logger;
    std::shared_ptr<ActorRefBase> m_epochService;
    NodeId m_nodeId;
    std::string m_path;
    std::unique_ptr<FileAccessor> m_file;
    std::function<void(const std::string&)> m_errorHandler;
    uint64_t m_currentConnection = 0;
};
