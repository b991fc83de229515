#include "FileSystem/Client/Audit/AuditDirCreator.h"

#include <openssl/crypto.h>

#include "Actors/ExternCall.h"
#include "Common/Path/FsConstants.h"
#include "FileSystem/Client/Audit/AuditDirCryptoKeys.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemControl.h"

bool EnablesAuditFsEvents(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        if (setting.GetTargetName() != "Audit" || setting.GetSettingName() != "FsEvents")
            continue;
        try
        {
            if (Config::GetBool(setting))
                return true;
        }
        catch (const InvalidArgumentException&)
        {
            // Not a boolean: does not switch auditing on.
        }
    }
    return false;
}

uint32_t AwaitGetAuditDirStatus(const ActorRef& fileSystem)
{
    const FileSystem::path path(AuditDir::NAME);
    if (!SmartAwait(MessagePriority::Normal, fileSystem, &FileSystem::DirExists, path))
        return 2;
    const FsEntry entry =
        SmartAwait(MessagePriority::Normal, fileSystem, &FileSystem::GetEntry, path, FileSystem::GetFlags::None);
    return entry.id == FsConstants::GetAuditDirId() ? 0 : 1;
}

FileHandle AwaitCreateDir(const ActorRef& fileSystem, const boost::filesystem::path& path)
{
    return SmartAwait(MessagePriority::Normal, fileSystem, &FileSystem::CreateDir, path);
}

void AwaitClose(const ActorRef& fileSystem, const FileHandle& handle)
{
    SmartAwait(MessagePriority::Normal, fileSystem, &FileSystem::Close, handle);
}

void AuditDirCreator::Create(const ActorRef& fileSystem) const
{
    switch (AwaitGetAuditDirStatus(fileSystem))
    {
    case 0:
        LOG_DEBUG(m_logger, "Audit directory already exists");
        return;
    case 1:
        LOG_WARNING(m_logger, "Reserved audit directory already exists. Cannot enable feature!");
        VELOR_THROW(InvalidAuditDirId());
    default:
        LOG_DEBUG(m_logger, "Creating audit directory");
        AwaitClose(fileSystem, AwaitCreateDir(fileSystem, AuditDir::NAME));
    }
}

Config::SettingList ProcessAuditSettings(const ActorRef& fileSystem, const Config::SettingList& settings)
{
    if (!EnablesAuditFsEvents(settings))
        return settings;
    AuditDirCreator().Create(fileSystem);
    Config::SettingList result = settings;
    ShareAccess::Access access = SmartAwait(MessagePriority::Normal, fileSystem, &FileSystemControl::GetAccessData,
                                            FsConstants::GetAuditDirId());
    SecureString value = access.fwdKey;
    if (access.bwdKey)
        value += *access.bwdKey;
    // The setting keeps its own copy of the text; the temporary is wiped when it goes.
    std::string text(value.data(), value.size());
    result.emplace_back(AuditDir::CRYPTO_KEY_SETTING, text);
    OPENSSL_cleanse(text.data(), text.size());
    return result;
}
