// FileSystemActor: the settings it applies, the effective configuration of the mount and the apply status.

#include <limits>

#include "ConfigManager/ConfigManager.h"
#include "FileSystem/Client/Audit/AuditDirCryptoSettingParser.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/ReadOnly/FileSystemAccessModeHelper.h"
#include "Platform/Platform.h"

namespace
{
constexpr const char* MOUNT_POINT_SETTING = "MountPoint";
constexpr const char* FUSE_ALLOW_OTHER_SETTING = "FuseAllowOther";
constexpr const char* MOUNT_POINT_WINDOWS_LABEL_SETTING = "MountPointWindowsLabel";
// The keys of this client's platform: the mount point and the FUSE switch carry its suffix.
const std::string MOUNT_POINT_OSX_SETTING = std::string(MOUNT_POINT_SETTING) + "OSX";
const std::string MOUNT_POINT_LINUX_SETTING = std::string(MOUNT_POINT_SETTING) + "Linux";
const std::string MOUNT_POINT_WINDOWS_SETTING = std::string(MOUNT_POINT_SETTING) + "Windows";
const std::string FUSE_ALLOW_OTHER_OSX_SETTING = std::string(FUSE_ALLOW_OTHER_SETTING) + "OSX";
constexpr const char* FUSE_ALLOW_OTHER_LINUX_SETTING = "FuseAllowOtherLinux";
constexpr const char* MOUNT_FAILED_CODE = "Filesystem.Mount.Failed";

// A number setting, whichever width it is stored in.
uint64_t GetNumber(const Config::Setting& setting)
{
    if (setting.GetType() == Config::Setting::Uint32)
        return Config::GetUint32(setting);
    return Config::GetUint64(setting);
}

// The volume limits are signed: a configured limit above the largest signed value is that value (no limit
// in practice), never a negative number.
int64_t ClampLimit(uint64_t value)
{
    constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(value > largest ? largest : value);
}

std::string FullName(const std::string& key)
{
    return Config::Setting::ConstructFullName(FileSystemActor::CONFIG_TARGET, key);
}

Config::ConfigApplyStatus Pending()
{
    return Config::ConfigApplyStatus(Config::ConfigApplyStatus::Ok, "", "", true);
}
} // namespace

void FileSystemActor::SetConfig(const Config::SettingList& settings)
{
    if (!settings.empty())
        ApplySettings(settings);
}

void FileSystemActor::ApplySettings(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        const std::string& key = setting.GetSettingName();
        if (key == "LockingExtensions")
        {
            if (m_locking)
                m_lockingExtensions.SetLockingExtensions(Config::GetString(setting), FileLocking::Hint::Normal);
        }
        else if (key == "HighContentionLockingExtensions")
        {
            if (m_locking)
                m_lockingExtensions.SetLockingExtensions(Config::GetString(setting), FileLocking::Hint::HighContention);
        }
        else if (key == "IoTimeout")
            m_mountOptions.ioTimeoutMs = static_cast<uint64_t>(static_cast<uint32_t>(GetNumber(setting))) * 1000;
        else if (key == "WindowsPermissions")
            m_mountOptions.windowsPermissions = Config::GetBool(setting);
        else if (key == "FileLocking")
            m_mountOptions.fileLocking = Config::GetBool(setting);
        else if (key == "ReadAhead")
            m_mountOptions.readAhead = static_cast<uint32_t>(GetNumber(setting));
        else if (key == MOUNT_POINT_OSX_SETTING)
        {
            const std::string text = Config::GetString(setting);
            m_mountPointChanged = !Platform::IsSamePath(m_mountOptions.mountPoint, text);
            m_mountOptions.mountPoint = text;
        }
        else if (key == MOUNT_POINT_WINDOWS_LABEL_SETTING)
            m_mountOptions.windowsLabel = Config::GetString(setting);
        else if (key == "RootPoint")
            m_mountOptions.rootPoint = Config::GetString(setting);
        else if (key == "DriverDebugLogs")
            m_mountOptions.driverDebugLogs = Config::GetBool(setting);
        else if (key == "DefaultMountPointScheme")
            m_mountOptions.mountPointScheme = MountPointSchemeFromString(Config::GetString(setting));
        else if (key == "ForbidSpecialCharacters")
            m_helper->SetForbiddenCharacters(Config::GetBool(setting));
        else if (key == "MaxFsSize")
            m_helper->SetFsLimitsData(ClampLimit(GetNumber(setting)));
        else if (key == "MaxFsEntries")
            m_helper->SetFsLimitsEntries(ClampLimit(GetNumber(setting)));
        else if (key == "MaxStorageSize")
            m_helper->SetFsLimitsStorage(ClampLimit(GetNumber(setting)));
        else if (key == "MaxExternalFilesSize")
            m_helper->SetFsLimitExternalFilesSize(ClampLimit(GetNumber(setting)));
        else if (key == "MaxExternalFilesCount")
            m_helper->SetFsLimitExternalFilesCount(ClampLimit(GetNumber(setting)));
        else if (key == "AuditDirCryptoKey")
        {
            // The old keys are wiped as the new ones replace them (SecureString).
            m_auditKeys = AuditDirCryptoSettingParserFactory(m_params.version)->Parse(setting);
            // While running, the audit share goes in again with the new keys; the start installs it itself.
            const auto self = Self();
            if (self && self->GetState() == ActorState::RUNNING)
                OnAccessChanged(m_paths->GetShares());
        }
        else if (key == "ValidateExtendedAttributes")
            m_validateAttributes = Config::GetBool(setting);
        else if (key == "FileSystemAccessMode")
            m_accessMode->RequestFileSystemAccessMode(ToFileSystemAccessMode(setting));
        else if (key == FUSE_ALLOW_OTHER_OSX_SETTING)
            m_mountOptions.fuseAllowOther = Config::GetBool(setting);
        else if (key == "ExternalFilesEnabled")
            m_externalFilesEnabled = Config::GetOptionalBool(setting);
        else if (key == "MountType")
        {
            const MountOptions::MountType type = MountTypeFromString(setting.ToString());
            m_mountTypeChanged = m_mountOptions.mountType != type;
            m_mountOptions.mountType = type;
        }
    }
}

Config::EffectiveConfigMap FileSystemActor::GetVariableEffectiveConfig()
{
    Config::EffectiveConfigMap map;
    const std::string target = CONFIG_TARGET;
    if (m_mountedOptions)
    {
        const MountOptions& mounted = *m_mountedOptions;
        Config::ConfigManager::AddEffectiveConfig(&map, target, "IoTimeout", TupleElement(mounted.ioTimeoutMs / 1000),
                                                  {});
        Config::ConfigManager::AddEffectiveConfig(
            &map, target, "WindowsPermissions", TupleElement(static_cast<uint32_t>(mounted.windowsPermissions ? 1 : 0)),
            {});
        Config::ConfigManager::AddEffectiveConfig(&map, target, "FileLocking",
                                                  TupleElement(static_cast<uint32_t>(mounted.fileLocking ? 1 : 0)), {});
        Config::ConfigManager::AddEffectiveConfig(&map, target, "ReadAhead", TupleElement(mounted.readAhead), {});
        Config::ConfigManager::AddEffectiveConfig(&map, target, MOUNT_POINT_WINDOWS_LABEL_SETTING,
                                                  TupleElement(mounted.windowsLabel), {});
        Config::ConfigManager::AddEffectiveConfig(&map, target, "DefaultMountPointScheme",
                                                  TupleElement(MountPointSchemeToString(mounted.mountPointScheme)), {});
        Config::ConfigManager::AddEffectiveConfig(&map, target, "MountType",
                                                  TupleElement(MountTypeToString(mounted.mountType)), {});
        Config::ConfigManager::AddEffectiveConfig(&map, target, "RootPoint", TupleElement(mounted.rootPoint), {});
    }
    else
    {
        for (const char* name :
             {"IoTimeout", "WindowsPermissions", "FileLocking", "ReadAhead", MOUNT_POINT_WINDOWS_LABEL_SETTING,
              "DefaultMountPointScheme", "MountType", "RootPoint"})
            Config::ConfigManager::AddNullEffectiveConfig(&map, target, name);
    }
    for (const std::string& name : {MOUNT_POINT_LINUX_SETTING, MOUNT_POINT_WINDOWS_SETTING, MOUNT_POINT_OSX_SETTING,
                                    std::string(FUSE_ALLOW_OTHER_LINUX_SETTING)})
        Config::ConfigManager::AddNullEffectiveConfig(&map, target, name);
    Config::EffectiveConfig& mountPoint = map[FullName(MOUNT_POINT_OSX_SETTING)];
    mountPoint.evaluatedDefault = GetDefaultMountPoint(m_mountOptions.mountPointScheme, m_params.name);
    mountPoint.effectiveValue.reset();
    if (m_mountedOptions)
        mountPoint.effectiveValue =
            Config::Setting::Deserialize(target, MOUNT_POINT_OSX_SETTING, TupleElement(m_mountedOptions->mountPoint));
    return map;
}

Config::ConfigStatusList FileSystemActor::GetConfigStatus()
{
    Config::ConfigStatusList status;
    if (m_mountedOptions)
    {
        const MountOptions& configured = m_mountOptions;
        const MountOptions& atMount = m_optionsAtMount ? *m_optionsAtMount : *m_mountedOptions;
        if (!Platform::IsSamePath(configured.mountPoint, atMount.mountPoint))
            status.emplace_back(FullName(MOUNT_POINT_OSX_SETTING), Pending());
        if (configured.mountPointScheme != atMount.mountPointScheme)
            status.emplace_back(FullName("DefaultMountPointScheme"), Pending());
        if (configured.ioTimeoutMs != atMount.ioTimeoutMs)
            status.emplace_back(FullName("IoTimeout"), Pending());
        if (configured.mountType != atMount.mountType)
            status.emplace_back(FullName("MountType"), Pending());
        if (configured.rootPoint != atMount.rootPoint)
            status.emplace_back(FullName("RootPoint"), Pending());
        return status;
    }
    if (m_lastMountError)
    {
        const Config::ConfigApplyStatus failed(Config::ConfigApplyStatus::NotApplied, m_lastMountError->message,
                                               MOUNT_FAILED_CODE, false);
        if (m_lastMountError->code != 0)
            status.emplace_back(FullName(MOUNT_POINT_OSX_SETTING), m_mountPointChanged ? Pending() : failed);
        else
            status.emplace_back(FullName("MountType"), m_mountTypeChanged ? Pending() : failed);
    }
    return status;
}
