#include "ConfigManager/LegacySettingsHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/CommonConfigKeyHelper.h"
#include "ConfigManager/Detail/TupleAccess.h"
#include "FileSystem/Common/ServerCryptoConfig.h"
#include "FileSystem/Common/UserCryptoConfig.h"

namespace Config {

namespace T = Detail::TupleAccess;

namespace {
const char* const fsConfigTargets[] = {"VolmarkConfig", "VolmarkInit", "ConfigBootstrap"};
} // namespace

int LegacyCryptoHelper::GetFsConfigEncryptionType(const SettingDefinition& definition) const
{
    if (m_keyStack > KeyStackV2)
        return 0;
    const std::string& name = definition.GetSettingName();
    if (name == "accessKeyId" || name == "secretKey")
        return 1;
    if (name == "serverAccessKeyId" || name == "serverSecretKey")
        return 2;
    return 0;
}

int LegacyCryptoHelper::GetEncryptionType(const SettingDefinition& definition) const
{
    if (definition.GetTargetName() == "VolmarkConfig")
        return GetFsConfigEncryptionType(definition);
    if (definition.GetTargetName() == CONFIG_BOOTSTRAP_TARGET && m_keyStack <= KeyStackV2)
    {
        if (definition.GetSettingName() == COMMON_CONFIG_KEY)
            return 1;
        if (definition.GetSettingName() == SERVER_COMMON_CONFIG_KEY)
            return 2;
    }
    return 0;
}

std::optional<std::string> LegacyCryptoHelper::TryEncrypt(const SettingDefinition& definition,
                                                          const TupleElement& element,
                                                          const UserCryptoConfig* userCrypto,
                                                          const ServerCryptoConfig* serverCrypto) const
{
    const int type = GetEncryptionType(definition);
    if (type == 0)
        return std::nullopt;
    const std::string text = T::Text(element);
    if (type == 1)
    {
        if (userCrypto == nullptr)
            VELOR_THROW(AssertionFailedException("Missing client crypto"));
        return userCrypto->EncryptFsConfig(text);
    }
    if (serverCrypto == nullptr)
        VELOR_THROW(AssertionFailedException("Missing server crypto"));
    return serverCrypto->Encrypt(text);
}

std::optional<std::string> LegacyCryptoHelper::TryDecrypt(const SettingDefinition& definition,
                                                          const TupleElement& element,
                                                          const UserCryptoConfig* userCrypto,
                                                          const ServerCryptoConfig* serverCrypto) const
{
    const int type = GetEncryptionType(definition);
    if (type == 0)
        return std::nullopt;
    const std::string text = T::Text(element);
    if (text.empty())
        return std::nullopt;
    if (type == 1 && userCrypto != nullptr)
        return userCrypto->DecryptFsConfig(text);
    if (type == 2 && serverCrypto != nullptr && serverCrypto->CanDecrypt())
        return serverCrypto->Decrypt(text);
    return std::string();
}

bool LegacySettingsHelper::IsLegacyTarget(const std::string& target)
{
    for (const char* candidate : fsConfigTargets)
        if (target == candidate)
            return true;
    return false;
}

TupleRange LegacySettingsHelper::GetConfigKeyRange() const
{
    if (m_keyStack < KeyStackV2)
    {
        Tuple prefix;
        T::Append(&prefix, static_cast<uint8_t>(1));
        return TupleRange::MakeEntireRange(prefix);
    }
    return TupleRange();
}

bool LegacySettingsHelper::IsFsConfigSetting(const std::string& target, const std::string& name) const
{
    if (!IsLegacyTarget(target))
        return false;
    if (m_builder->Has(target, name))
        return true;
    VELOR_THROW(InvalidKeyException("Invalid key " + SettingDefinition::ConstructFullName(target, name)));
}

bool LegacySettingsHelper::CheckFsConfigSettings(const std::vector<std::string>& fullNames) const
{
    if (fullNames.empty())
        VELOR_THROW(InvalidArgumentException("Invalid argument"));
    size_t legacy = 0;
    for (const auto& fullName : fullNames)
    {
        std::string target;
        std::string name;
        SettingDefinition::SplitFullName(fullName, &target, &name);
        if (IsFsConfigSetting(target, name))
            ++legacy;
    }
    if (legacy == 0)
        return false;
    if (legacy == fullNames.size())
        return true;
    VELOR_THROW(InvalidArgumentException("Invalid argument"), "Mixing legacy/non-legacy settings!");
}

bool LegacySettingsHelper::CheckFsConfigSettings(const SettingList& settings) const
{
    std::vector<std::string> names;
    names.reserve(settings.size());
    for (const auto& setting : settings)
        names.push_back(setting.GetFullName());
    return CheckFsConfigSettings(names);
}

bool LegacySettingsHelper::CheckLocal(const std::vector<std::string>& fullNames) const
{
    if (fullNames.empty())
        return true;
    if (CheckFsConfigSettings(fullNames))
        VELOR_THROW(InvalidArgumentException("Invalid argument"), "Legacy settings doesn't support local values!");
    return false;
}

void LegacySettingsHelper::RefuseKeyStack1() const
{
    VELOR_THROW(NotImplementedException("Legacy volmark settings of key stack 1 are not supported"));
}

bool LegacySettingsHelper::SetLocalConfig(const SettingList& settings) const
{
    std::vector<std::string> names;
    for (const auto& setting : settings)
        names.push_back(setting.GetFullName());
    return CheckLocal(names);
}

bool LegacySettingsHelper::DeleteLocalConfig(const std::vector<std::string>& fullNames) const
{
    return CheckLocal(fullNames);
}

bool LegacySettingsHelper::SetGlobalConfig(const SettingList& settings) const
{
    if (settings.empty())
        return true;
    if (!CheckFsConfigSettings(settings))
        return false;
    if (m_keyStack >= KeyStackV2)
        return false;
    RefuseKeyStack1();
}

bool LegacySettingsHelper::DeleteGlobalConfig(const std::vector<std::string>& fullNames) const
{
    if (fullNames.empty())
        return true;
    if (m_keyStack >= KeyStackV2)
        return false;
    if (!CheckFsConfigSettings(fullNames))
        return false;
    RefuseKeyStack1();
}

bool LegacySettingsHelper::TryGetSetting(const SettingDefinition& definition, Setting* /*out*/, bool* /*found*/) const
{
    if (m_keyStack != KeyStackV1 || !IsFsConfigSetting(definition.GetTargetName(), definition.GetSettingName()))
        return false;
    RefuseKeyStack1();
}

bool LegacySettingsHelper::GetTargetConfig(const std::string& target, SettingList* /*out*/) const
{
    if (m_keyStack != KeyStackV1 || !IsLegacyTarget(target))
        return false;
    RefuseKeyStack1();
}

} // namespace Config
