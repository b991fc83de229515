#include "ConfigManager/FsSettingsAccessor.h"

#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/Exception/CommonExceptions.h"

bool FsSettingsAccessor::GetOptional(const std::string& target, const std::string& name, Config::Setting* out) const
{
    return m_configManager->TryGetSetting(target, name, ConfigManagerBase::Global, out);
}

Config::Setting FsSettingsAccessor::GetRequired(const std::string& target, const std::string& name) const
{
    Config::Setting setting;
    if (!GetOptional(target, name, &setting))
        VELOR_THROW(InvalidKeyException("Invalid key " + target + "." + name));
    return setting;
}

VolmarkVersion FsSettingsAccessor::GetFsVersion() const
{
    Config::Setting setting;
    if (!GetOptional(Config::FS_INIT_TARGET, Config::ConfigKeys::VOLMARK_VERSION, &setting))
        return VolmarkV3;
    return boost::numeric_cast<VolmarkVersion>(Config::GetUint32(setting));
}

std::string FsSettingsAccessor::GetEncryptionMode() const
{
    Config::Setting setting;
    if (!GetOptional(Config::FS_INIT_TARGET, Config::ConfigKeys::VOLMARK_ENCRYPTION, &setting))
        return "encrypted";
    return Config::GetString(setting);
}

uint32_t FsSettingsAccessor::GetBlockSize() const
{
    const Config::Setting setting =
        m_configManager->GetTargetSetting(Config::FS_CONFIG_TARGET, Config::ConfigKeys::BLOCK_SIZE);
    // Multiplied in 64 bits: a stored size of 4 GiB or more must not wrap to a small block size.
    const uint64_t bytes = static_cast<uint64_t>(Config::GetUint32(setting)) * 1024u;
    if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max())
        VELOR_THROW(InvalidArgumentException("Invalid block size"), Config::GetUint32(setting));
    return static_cast<uint32_t>(bytes);
}
