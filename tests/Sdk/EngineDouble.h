#pragma once
// The volmark engine that the SDK tests link in place of the real one: this binary defines
// CreateFileSystemClient, so the library's "no engine in this build" definition is not linked.
//
// The engine serves its file system from FakeEngine (in memory), as the actor "FileSystem" behind a real
// file system facade whose audit events go to the actor "Auditor" (recorded in Script().auditEvents), and
// registers the actors the SDK looks up: "ClientConfigManager", "IdServiceActor", "KeyRangeLockingProxy",
// "GlobalKeystore" (an in-memory tuple store) and "RemoteKeystore" (the hub's linked-file listing over
// Script().linkedFiles). Script() says how the next engines behave and records what happened; ResetScript() before each
// test.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>

#include "Client/LinkToFileSystemParams.h"
#include "Common/FileId/FileId.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/RSACryptoBase.h"
#include "FakeEngine.h"
#include "KeyRangeLocking/KeyRangeLockingBase.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "MetaStore/MetaStore/ProcParams.h"
#include "Sdk/LinkContext.h"

struct EngineScript
{
    // Behaviour of the next engines.
    bool failStart = false;
    bool requestTerminationOnStart = false;
    bool noFileSystem = false;
    bool failStop = false;
    std::shared_ptr<RSACryptoBase> adminGroupCrypto; // null: the user is no administrator
    std::optional<std::string> hubRsaPublicKey;      // the stored "VolmarkInit.serverRSAPublic"
    uint32_t externalFilesEnabled = 0;               // 0 unset, 1 enabled, 2 disabled after enabled
    VolmarkVersion version = VolmarkV10;
    uint32_t nodeId = 7;
    bool grantLock = true;
    bool failTelemetry = false;
    // The hub's file index: files linked to each data store, in listing order.
    std::map<std::string, std::vector<FileId>> linkedFiles;
    std::string procError; // error text of the next listings, when not empty

    // What happened (guarded by mutex: actors record from their threads).
    std::mutex mutex;
    std::vector<std::string> events; // "start", "stop", "lock", "unlock", "commit", "proc <name>"
    std::vector<KeyRangeLocking::LockParams> locks;
    std::vector<ProcParams> procCalls;
    int lockHolders = 0;
    int maxLockHolders = 0;
    int enginesAlive = 0;
    std::vector<std::string> externalCalls;
    std::vector<std::string> fileCallsAtStop; // the engine file system's call record when it stopped
    std::vector<std::string> auditEvents;     // "<type> <path>[ -> <target>]", as posted

    void Record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    size_t Count(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count(events.begin(), events.end(), event);
    }
};

EngineScript& Script();
void ResetScript();
// The file system of the engine that is running now (the last one started).
FakeEngine& CurrentFileSystem();
// The metadata store of the running engine.
TupleMemKeyStore& CurrentMetadata();
// The audit events the running engine's facade posted from this thread so far, oldest first, and forgets
// them (waits until the auditor has taken them: posts of one thread keep their order).
std::vector<std::string> TakeAuditEvents();

// A link context linked over the engine double (configuration: a fresh layered configuration).
std::shared_ptr<VelorNativeSdk::LinkContext>
MakeLinkedContext(const std::string& volmarkId = "5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d",
                  const std::string& identifier = "projects");
std::shared_ptr<VelorNativeSdk::LinkContext>
MakeLinkContext(const std::string& volmarkId = "5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d",
                const std::string& identifier = "projects");
