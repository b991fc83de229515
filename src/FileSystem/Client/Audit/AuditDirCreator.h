#pragma once
// The audit directory's creation when an administrator switches auditing of file system events on, and
// the publication of its keys to every client:
//
//   ProcessAuditSettings(fs, settings)   settings without "Audit.FsEvents" true come back unchanged; else
//                                        the directory is made sure of (AuditDirCreator::Create) and the
//                                        setting "FileSystem.AuditDirCryptoKey" (key, then second key) is
//                                        appended to a copy of the list
//   AuditDirCreator::Create(fs)          status 2 (absent): create ".velor_audit" under the root and close
//                                        the handle; 0 (reserved id): nothing; 1 (another id): a warning and
//                                        InvalidAuditDirId "Directory .velor_audit has invalid id."
//
// The file system actor gives its id generator the reserved id for that name under the root, so the
// directory it creates gets that id. Each call to the actor is awaited inside a resumable actor and blocks
// elsewhere; its errors reach the caller. Temporary key copies are wiped.
//
// The calls of the audit trail these steps use (the switch test, the status, creation and closing through
// the file system actor) are declared here as the audit directory needs them.

#include <cstdint>

#include <boost/filesystem/path.hpp>

#include "Actors/ActorRefBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/FileSystem/FileHandle.h"
#include "Common/Logger/Logger.h"
#include "Settings/Setting.h"

VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(InvalidAuditDirId, std::runtime_error, "Directory .velor_audit has invalid id.");

// True when the list holds "Audit.FsEvents" set to true.
bool EnablesAuditFsEvents(const Config::SettingList& settings);
// 2 when ".velor_audit" is not a directory under the root, 0 when it has the reserved id, 1 otherwise.
uint32_t AwaitGetAuditDirStatus(const ActorRef& fileSystem);
FileHandle AwaitCreateDir(const ActorRef& fileSystem, const boost::filesystem::path& path);
void AwaitClose(const ActorRef& fileSystem, const FileHandle& handle);

class AuditDirCreator
{
public:
    AuditDirCreator() : m_logger("AuditDirCreator") {}
    void Create(const ActorRef& fileSystem) const;

private:
    Logger m_logger;
};

Config::SettingList ProcessAuditSettings(const ActorRef& fileSystem, const Config::SettingList& settings);
